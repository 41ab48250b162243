#include "support/gui_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "gui/application.h"
#include "gui/handles.h"

namespace gui_test {
namespace {

class GuiEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    auto started = gui::Application::Start();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    application_.emplace(std::move(*started));
  }
  void TearDown() override { application_.reset(); }

 private:
  std::optional<gui::Application> application_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

std::unique_ptr<gui::MainWindow> MakeWindow(gui::WindowOptions options) {
  if (options.title.empty()) options.title = "prueba";
  auto made = gui::MainWindow::Create(options);
  if (!made) throw std::runtime_error("could not make the window: " + made.error().message);
  return std::move(*made);
}

void PumpMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool PumpUntil(const std::function<bool()>& done) {
  // Generous: only a hang should ever reach it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    PumpMessages();
  }
  return true;
}

int Capture::count(uint32_t rgb) const {
  int n = 0;
  for (uint32_t pixel : pixels) n += pixel == rgb ? 1 : 0;
  return n;
}

Capture CaptureClient(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  Capture capture;
  capture.width = client.right;
  capture.height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width;
  info.bmiHeader.biHeight = -capture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  gui::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  gui::UniqueBitmap bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return capture;
  {
    gui::SelectedObject selected(dc.get(), bitmap.get());
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.get()),
                 PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
  }
  const auto* pixels = static_cast<const uint32_t*>(bits);
  capture.pixels.assign(pixels, pixels + static_cast<size_t>(capture.width) * capture.height);
  for (uint32_t& pixel : capture.pixels) pixel &= 0x00FFFFFF;
  return capture;
}

uint32_t Rgb(COLORREF color) {
  return (uint32_t{GetRValue(color)} << 16) | (uint32_t{GetGValue(color)} << 8) | GetBValue(color);
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return Rgb(RGB(r, g, b));
}

void Activate(HWND window) {
  SetActiveWindow(window);
}

namespace {

HWND VisibleDialog() {
  HWND dialog = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialog));
  return dialog;
}

}  // namespace

DialogUser::DialogUser(std::function<void(HWND)> act, std::function<bool(HWND)> ready)
    : act_(std::move(act)), ready_(std::move(ready)) {
  current_ = this;
  timer_ = SetTimer(nullptr, 0, 100, &DialogUser::Tick);
}

DialogUser::~DialogUser() {
  KillTimer(nullptr, timer_);
  current_ = nullptr;
}

void CALLBACK DialogUser::Tick(HWND, UINT, UINT_PTR, DWORD) {
  DialogUser* self = current_;
  if (!self) return;
  HWND dialog = VisibleDialog();
  if (!dialog) return;  // not shown yet, or all closed
  if (!self->acted_) {
    // A minute at most: a dialog that never settles still gets its answer (a
    // loaded machine has taken over ten seconds to fill a folder tree).
    if (self->ready_ && !self->ready_(dialog) && ++self->ticksWaiting_ < 600) return;
    self->acted_ = true;
    self->act_(dialog);
  } else if (++self->ticksAfter_ > 5) {
    ++self->leftOpen_;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

RECT ChildRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace gui_test
