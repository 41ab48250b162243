#include "gui/main_window.h"

#include <shellapi.h>

#include <algorithm>

#include "gui/application.h"
#include "gui/box.h"
#include "gui/hand_over.h"
#include "gui/synchronize.h"
#include "gui/text.h"

namespace gui {
namespace {

constexpr UINT kWakeMessage = WM_APP + 0x47;    // gui::Synchronize has closures waiting
constexpr UINT kLayoutMessage = WM_APP + 0x48;  // a layout change is waiting
constexpr UINT kCopyGlobalData = 0x0049;        // carries dropped files across integrity levels

// Ends a drop however the handler returns.
class DropScope {
 public:
  explicit DropScope(HDROP drop) : drop_(drop) {}
  DropScope(const DropScope&) = delete;
  DropScope& operator=(const DropScope&) = delete;
  ~DropScope() { DragFinish(drop_); }

 private:
  HDROP drop_;
};

}  // namespace

MainWindow::MainWindow(const WindowOptions& options)
    : Host(options.orientation), options_(options) {
  window_ = this;
}

MainWindow::~MainWindow() {
  if (hwnd()) internal::ClearSynchronizeTarget(hwnd());
  // Widgets first: they unregister their tool tips from the window's tool-tip control.
  destroyChildren();
}

Result<std::unique_ptr<MainWindow>> MainWindow::Create(const WindowOptions& options) {
  std::unique_ptr<MainWindow> window(new MainWindow(options));
  if (auto created = window->create(); !created) return std::unexpected(created.error());
  return window;
}

Result<void> MainWindow::create() {
  const DWORD exStyle = WS_EX_CONTROLPARENT | (options_.acceptDroppedFiles ? WS_EX_ACCEPTFILES : 0);
  if (auto created = createOwnWindow(L"gui.MainWindow", Widen(options_.title),
                                     WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, exStyle, nullptr);
      !created) {
    return created;
  }
  dpi_ = DpiForWindow(hwnd());
  auto made = CreateFontForDpi(options_.font, dpi_);
  if (!made) return std::unexpected(made.error());
  ownFont_ = options_.font;
  font_ = std::move(*made);
  SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);

  if (options_.acceptDroppedFiles) {
    // Explorer may run at a lower integrity level than an elevated program.
    ChangeWindowMessageFilterEx(hwnd(), WM_DROPFILES, MSGFLT_ALLOW, nullptr);
    ChangeWindowMessageFilterEx(hwnd(), kCopyGlobalData, MSGFLT_ALLOW, nullptr);
  }

  // Centred on the work area of its monitor, at the wanted size as far as the work area
  // allows, never below the minimum (itself kept inside the work area).
  const RECT work = workArea();
  const Size smallest = smallestSize();
  const int width = std::max(
      std::min<int>(ScaleToDpi(options_.size.width, dpi_), work.right - work.left), smallest.width);
  const int height =
      std::max(std::min<int>(ScaleToDpi(options_.size.height, dpi_), work.bottom - work.top),
               smallest.height);
  const int x = std::max<int>(work.left, work.left + (work.right - work.left - width) / 2);
  const int y = std::max<int>(work.top, work.top + (work.bottom - work.top - height) / 2);
  SetWindowPos(hwnd(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  internal::SetSynchronizeTarget(hwnd(), kWakeMessage);
  return {};
}

void MainWindow::setTitle(std::string_view title) {
  options_.title = std::string(title);
  if (hwnd()) SetWindowTextW(hwnd(), Widen(title).c_str());
}

std::string MainWindow::title() const {
  return options_.title;
}

Result<void> MainWindow::setIcon(const Image& image) {
  iconImage_ = image;
  return makeIcons();
}

Result<void> MainWindow::makeIcons() {
  if (!iconImage_ || !hwnd()) return {};
  auto big = CreateIconFromImage(*iconImage_, SystemMetricForDpi(SM_CXICON, dpi_));
  if (!big) return std::unexpected(big.error());
  auto small = CreateIconFromImage(*iconImage_, SystemMetricForDpi(SM_CXSMICON, dpi_));
  if (!small) return std::unexpected(small.error());
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big->get()));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->get()));
  // The window no longer shows the old icons; they go now.
  bigIcon_ = std::move(*big);
  smallIcon_ = std::move(*small);
  return {};
}

void MainWindow::show(int showCommand) {
  if (!hwnd()) return;
  layoutNow();
  ShowWindow(hwnd(), showCommand);
  UpdateWindow(hwnd());
}

int MainWindow::run() {
  // Closed before its loop began (while a message box of the start-up was
  // open): its quit message went to that box's loop, so there is nothing to run.
  if (!hwnd() || !IsWindow(hwnd())) return 0;
  show();
  running_ = true;
  const int code = RunMessageLoop(hwnd());
  running_ = false;
  return code;
}

void MainWindow::close() {
  if (hwnd()) SendMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void MainWindow::flash() {
  if (!hwnd()) return;
  FLASHWINFO info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd();
  info.dwFlags = FLASHW_ALL;
  info.uCount = 3;
  FlashWindowEx(&info);
}

void MainWindow::setFocus(Widget& widget) {
  focused_ = widget.hwnd();
  if (GetActiveWindow() == hwnd()) SetFocus(widget.hwnd());
}

void MainWindow::restoreFocus() {
  const auto usable = [this](HWND control) {
    return control && IsWindow(control) && IsChild(hwnd(), control) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
  };
  HWND target = focused_;
  if (!usable(target)) {
    const Widget* preferred = defaultFocus ? defaultFocus() : nullptr;
    target = preferred ? preferred->hwnd() : nullptr;
  }
  if (!usable(target)) target = GetNextDlgTabItem(hwnd(), nullptr, FALSE);
  if (usable(target)) SetFocus(target);
}

void MainWindow::scheduleLayout() {
  if (!hwnd() || layoutPending_) return;
  layoutPending_ = PostMessageW(hwnd(), kLayoutMessage, 0, 0) != FALSE;
}

void MainWindow::layoutNow() {
  layoutPending_ = false;
  if (!hwnd() || IsIconic(hwnd())) return;
  arrange();
  // Contents that grew may need more room than the window has, as far as the work area
  // allows.
  const Size minimum = smallestSize();
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (!IsZoomed(hwnd()) && (width < minimum.width || height < minimum.height)) {
    SetWindowPos(hwnd(), nullptr, 0, 0, std::max(width, minimum.width),
                 std::max(height, minimum.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

RECT MainWindow::workArea() const {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

Size MainWindow::smallestSize() {
  const Size minimum = minimumOuterSize();
  const RECT work = workArea();
  return Size{std::min<int>(minimum.width, work.right - work.left),
              std::min<int>(minimum.height, work.bottom - work.top)};
}

Size MainWindow::minimumOuterSize() {
  const SizeHints hints = sizeHints();
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_EXSTYLE));
  const SIZE outer =
      OuterSizeForClient(SIZE{hints.min.width, hints.min.height}, style, exStyle, dpi_);
  return Size{std::max<int>(outer.cx, ScaleToDpi(options_.minimumSize.width, dpi_)),
              std::max<int>(outer.cy, ScaleToDpi(options_.minimumSize.height, dpi_))};
}

void MainWindow::changeDpi(int newDpi, const RECT& suggested) {
  const int oldDpi = dpi_;
  dpi_ = newDpi;
  std::vector<UniqueFont> retired;
  rebuildFontsForDpi(newDpi, retired);
  notifyDpiChanged(oldDpi, newDpi);
  // Icons that cannot be made at the new size leave the old ones in place.
  (void)makeIcons();
  if (toolTip_) SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(400, dpi_));
  if (onDpiChanged) onDpiChanged(newDpi);
  // The suggested rectangle, inside the work area of the monitor it lies on.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = std::min<int>(suggested.right - suggested.left, work.right - work.left);
  const int height = std::min<int>(suggested.bottom - suggested.top, work.bottom - work.top);
  const int x = std::clamp<int>(suggested.left, work.left, work.right - width);
  const int y = std::clamp<int>(suggested.top, work.top, work.bottom - height);
  SetWindowPos(hwnd(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  layoutNow();
}

void MainWindow::dropFiles(HDROP drop) {
  std::vector<std::string> paths;
  {
    DropScope scope(drop);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
      if (!path.empty()) paths.push_back(Narrow(path));
    }
  }
  if (onFilesDropped && !paths.empty()) onFilesDropped(paths);
}

HWND MainWindow::toolTip() {
  if (!toolTip_ && hwnd()) {
    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (toolTip_) SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, ScaleToDpi(400, dpi_));
  }
  return toolTip_;
}

LRESULT MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const Size minimum = smallestSize();
      auto& info = *reinterpret_cast<MINMAXINFO*>(lParam);
      info.ptMinTrackSize = POINT{minimum.width, minimum.height};
      return 0;
    }
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) arrange();
      return 0;
    case WM_DPICHANGED:
      changeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_DROPFILES:
      dropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_COPYDATA: {
      std::optional<std::vector<std::string>> paths =
          handedOverPaths(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      if (!paths) break;
      // Later: the sender waits for the answer, and taking the paths may show a message.
      if (onPathsHandedOver && !paths->empty()) {
        Synchronize([this, p = std::move(*paths)] {
          if (onPathsHandedOver) onPathsHandedOver(p);
        });
      }
      return TRUE;
    }
    case WM_ACTIVATE:
      // Not the window itself, as DefWindowProc would: the control that had the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        restoreFocus();
        return 0;
      }
      break;
    case WM_SETFOCUS:
      restoreFocus();
      return 0;
    case WM_ENABLE:
      // A message box that never became the active window (another program
      // held the foreground) gives no activation back when it ends: the
      // window, active all along, takes up its control again here.
      if (wParam && GetActiveWindow() == hwnd() && (!GetFocus() || GetFocus() == hwnd())) {
        restoreFocus();
      }
      return 0;
    case WM_COMMAND:
      // Enter, as the dialog manager (IsDialogMessage) reports it when no default button
      // took it: for the focused control.
      if (LOWORD(wParam) == IDOK && lParam == 0) {
        if (Widget* focused = FromHwnd(GetFocus()); focused && IsChild(hwnd(), focused->hwnd())) {
          focused->onEnterKey();
        }
        return 0;
      }
      break;
    case WM_CLOSE:
      if (onCloseRequested && !onCloseRequested()) return 0;
      break;
    case WM_DESTROY:
      internal::ClearSynchronizeTarget(hwnd());
      toolTip_ = nullptr;  // an owned window: destroyed with this one
      if (running_) PostQuitMessage(0);
      return 0;
    case kWakeMessage:
      internal::RunSynchronized();
      return 0;
    case kLayoutMessage:
      if (layoutPending_) layoutNow();
      return 0;
    default:
      break;
  }
  return Host::onMessage(message, wParam, lParam);
}

}  // namespace gui
