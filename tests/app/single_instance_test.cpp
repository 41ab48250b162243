// One window for many starts of the real program: Explorer starts it once per
// selected file, and every start after the first hands its file to the first
// window and ends, however close together they come. While the window is busy
// (a run, a message box, the replace question) the handed-over files wait and
// are added, together, once it is free.
#include <windows.h>
// windows.h first: commctrl.h, aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "engine/files/fsys.h"
#include "engine/files/winpath.h"
#include "gui/hand_over.h"
#include "program_process.h"
#include "support/programs.h"
#include "support/temp_dir.h"

using namespace apptest;
using single_instance::WindowRecord;
using sonarelo::UniqueKernelHandle;
using sonarelo::test::TempDir;
namespace winpath = sonarelo::winpath;

namespace {

// The rows of the window's file table (a control at any depth).
int rowsIn(HWND window) {
  HWND list = nullptr;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM found) -> BOOL {
        if (classOf(w) != WC_LISTVIEWW) return TRUE;
        *reinterpret_cast<HWND*>(found) = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list ? static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

TEST(SingleInstance, TwentyStartsEndInOneWindowAndOneDuringARunWaitsForItsEnd) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  const std::string music = tmp.dir("Música");
  // Measured at once; leveling takes a minute (the run is stopped long before).
  auto song = [&](int i) {
    return testsupport::fakeMediaFile(
        winpath::join(music, "canción " + std::to_string(i) + ".mp3"),
        {"analyze: measure -20 -10", "level: progress 60 1000", "level: encode"});
  };

  std::vector<std::unique_ptr<RunningProgram>> starts;
  for (int i = 0; i < 19; ++i) {
    starts.push_back(std::make_unique<RunningProgram>(exe, std::vector<std::string>{song(i)}));
  }
  // One start names its file relative to its own folder, as from a console.
  song(19);
  wchar_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  ASSERT_TRUE(SetCurrentDirectoryW(sonarelo::widen(music).c_str()));
  starts.push_back(
      std::make_unique<RunningProgram>(exe, std::vector<std::string>{"canción 19.mp3"}));
  SetCurrentDirectoryW(here);
  // Every start but one hands its file over and ends well.
  auto running = [&] {
    std::vector<RunningProgram*> left;
    for (auto& s : starts) {
      if (!s->ended(0)) left.push_back(s.get());
    }
    return left;
  };
  ASSERT_TRUE(waitUntil([&] { return running().size() == 1; }, 120)) << [&] {
    int windows = 0;
    for (RunningProgram* p : running()) windows += p->window() != nullptr;
    return std::to_string(running().size()) + " starts still running, " + std::to_string(windows) +
           " with a window";
  }();
  for (auto& s : starts) {
    if (s->ended(0)) {
      EXPECT_EQ(s->exitCode(), 0u);
    }
  }
  RunningProgram& first = *running().front();
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 20; }, 30)) << rowsIn(window) << " rows";
  EXPECT_NE(childWithText(window, L"20 archivo(s) en la lista"), nullptr);

  // A run keeps the list: a file handed over meanwhile waits for its end.
  ASSERT_TRUE(waitUntil([&] { return childWithText(window, L"NIVELAR TODO") != nullptr; }));
  PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
  HWND stop = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (stop = childWithText(window, L"DETENER")) != nullptr; }));
  RunningProgram late(exe, {song(20)});
  ASSERT_TRUE(late.ended(30000)) << "the late start did not hand over";
  EXPECT_EQ(late.exitCode(), 0u);
  // Whatever the late start queued is handled before this click: the run
  // ends with the list as it was.
  PostMessageW(stop, BM_CLICK, 0, 0);
  HWND summary = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (summary = messageBoxOf(first.pid())) != nullptr; }));
  EXPECT_EQ(rowsIn(window), 20);
  PostMessageW(GetDlgItem(summary, IDOK), BM_CLICK, 0, 0);
  // Then it is listed.
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 21; }, 30)) << rowsIn(window) << " rows";

  // With no file at all, a start still only brings the window back.
  RunningProgram again(exe, {});
  ASSERT_TRUE(again.ended(30000));
  EXPECT_EQ(again.exitCode(), 0u);
  EXPECT_EQ(rowsIn(window), 21);
}

// The user confirms replacing the files listed when "NIVELAR TODO" was
// pressed: a file handed over while the question is open is not replaced
// with them, and is listed once the run is over.
TEST(SingleInstance, AStartDuringTheReplaceQuestionIsNotReplaced) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  const std::string music = tmp.dir("Música");
  auto song = [&](const std::string& name) {
    return testsupport::fakeMediaFile(winpath::join(music, name),
                                      {"analyze: measure -20 -10", "level: encode"});
  };
  const std::string a = song("a.mp3"), b = song("b.mp3");
  const std::string aBefore = sonarelo::fsys::readFile(a).bytes;
  const std::string bBefore = sonarelo::fsys::readFile(b).bytes;

  RunningProgram first(exe, {a});
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 1; }, 30));
  HWND replace = childWithText(window, L"Reemplazar archivos originales");
  ASSERT_NE(replace, nullptr);
  SendMessageW(replace, BM_CLICK, 0, 0);
  ASSERT_EQ(SendMessageW(replace, BM_GETCHECK, 0, 0), BST_CHECKED);
  PostMessageW(childWithText(window, L"NIVELAR TODO"), BM_CLICK, 0, 0);
  HWND question = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (question = messageBoxOf(first.pid())) != nullptr; }));
  EXPECT_EQ(messageTextOf(question),
            L"Se van a REEMPLAZAR los archivos originales.\n¿Deseas continuar?");

  RunningProgram late(exe, {b});
  ASSERT_TRUE(late.ended(30000)) << "the late start did not hand over";
  EXPECT_EQ(late.exitCode(), 0u);
  // Whatever the hand-over queued runs inside the question's loop before this click.
  PostMessageW(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
  HWND summary = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    summary = messageBoxOf(first.pid());
    return summary && messageTextOf(summary).starts_with(L"Proceso terminado.");
  }));
  EXPECT_TRUE(messageTextOf(summary).starts_with(L"Proceso terminado.\n\nNivelados: 1\n"))
      << sonarelo::narrow(messageTextOf(summary));
  EXPECT_EQ(sonarelo::fsys::readFile(b).bytes, bBefore) << "b.mp3 was not confirmed";
  EXPECT_NE(sonarelo::fsys::readFile(a).bytes, aBefore) << "a.mp3 was";
  PostMessageW(GetDlgItem(summary, IDOK), BM_CLICK, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 2; }, 30)) << rowsIn(window) << " rows";
  EXPECT_EQ(sonarelo::fsys::readFile(b).bytes, bBefore);
}

// Each start of a burst (Explorer starts one per selected item) hands over a
// path that holds no media. The window shows one message box at a time, never
// one inside another, each naming ten paths at most; those that arrive while
// a box is open are told together in the next one; and the window lives on.
TEST(SingleInstance, ABurstOfStartsWithNothingToAddShowsOneMessageAtATime) {
  TempDir tmp;
  const std::string exe = programCopy(tmp, true);
  constexpr int kStarts = 300;
  auto missing = [&](int i) { return tmp.full("falta " + std::to_string(i) + ".mp3"); };

  RunningProgram first(exe, {});
  HWND window = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (window = first.window()) != nullptr; }));
  size_t mostBoxes = 0;
  auto countBoxes = [&] {
    const std::vector<HWND> boxes = messageBoxesOf(first.pid());
    mostBoxes = std::max(mostBoxes, boxes.size());
    return boxes;
  };
  // A few starts at once, as many as the machine runs well; each waits its
  // turn for the one window anyway.
  const size_t atOnce = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
  std::vector<std::unique_ptr<RunningProgram>> running;
  int started = 0, ended = 0;
  bool allWell = true;
  ASSERT_TRUE(waitUntil(
      [&] {
        countBoxes();
        std::erase_if(running, [&](const std::unique_ptr<RunningProgram>& p) {
          if (!p->ended(0)) return false;
          allWell = allWell && p->exitCode() == 0;
          ++ended;
          return true;
        });
        while (running.size() < atOnce && started < kStarts) {
          running.push_back(
              std::make_unique<RunningProgram>(exe, std::vector<std::string>{missing(started++)}));
        }
        return ended == kStarts || mostBoxes > 1;
      },
      300))
      << ended << " of " << kStarts << " starts ended";
  ASSERT_EQ(mostBoxes, 1u) << "a box inside another, after " << ended << " starts";
  EXPECT_TRUE(allWell) << "every start hands over and ends well";
  ASSERT_TRUE(waitUntil([&] { return !countBoxes().empty(); }));
  EXPECT_EQ(countBoxes().size(), 1u) << "the first hand-over's message, and no other";

  // Each box is answered as it comes; a last hand-over, of a file, shows the
  // window has handled everything before it. The test hands it over itself,
  // as a start does: its answer says the window took it.
  const std::string song =
      testsupport::fakeMediaFile(tmp.full("canción.mp3"), {"analyze: measure -20 -10"});
  std::future<bool> handedOver;
  std::vector<std::wstring> texts;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (HWND box : countBoxes()) {
          texts.push_back(messageTextOf(box));
          SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        }
        if (!handedOver.valid() && !texts.empty()) {
          handedOver = std::async(std::launch::async,
                                  [window, song] { return gui::handOverPaths(window, {song}); });
        }
        return rowsIn(window) == 1;
      },
      120))
      << texts.size() << " messages; the last hand-over "
      << (!handedOver.valid() ? "never made"
          : handedOver.wait_for(std::chrono::seconds(0)) != std::future_status::ready
              ? "unanswered"
          : handedOver.get() ? "taken"
                             : "refused")
      << "; " << rowsIn(window) << " rows";
  EXPECT_EQ(mostBoxes, 1u) << "never one box inside another";
  EXPECT_LE(texts.size(), 2u) << "the first hand-over's, then one for all the others";
  for (const std::wstring& text : texts) {
    EXPECT_TRUE(text.starts_with(L"No exist")) << sonarelo::narrow(text);
    EXPECT_LE(std::count(text.begin(), text.end(), L'\n'), 11) << sonarelo::narrow(text);
  }
  ASSERT_TRUE(handedOver.valid());
  EXPECT_TRUE(handedOver.get()) << "the window took the last hand-over";
  EXPECT_FALSE(first.ended(0)) << "the window lives";
}

// A window of another program (this test's, of a class of its own), on a
// thread of its own so that it takes whatever it is handed.
class OtherProgramsWindow {
 public:
  OtherProgramsWindow() {
    std::promise<HWND> made;
    auto window = made.get_future();
    thread_ = std::thread([this, &made] {
      WNDCLASSW info{};
      info.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_COPYDATA) return DefWindowProcW(w, message, wParam, lParam);
        auto* self = reinterpret_cast<OtherProgramsWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        ++self->handedOver_;
        return TRUE;
      };
      info.hInstance = GetModuleHandleW(nullptr);
      info.lpszClassName = L"Prueba.OtroPrograma";
      RegisterClassW(&info);
      HWND w = CreateWindowExW(0, info.lpszClassName, L"Sonarelo MP3 MP4  -  otro", WS_POPUP, 0, 0,
                               10, 10, nullptr, nullptr, info.hInstance, nullptr);
      SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      threadId_ = GetCurrentThreadId();
      made.set_value(w);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(w);
    });
    window_ = window.get();
  }
  ~OtherProgramsWindow() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }
  // The hand-overs it took.
  int handedOver() const { return handedOver_; }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
  std::atomic<int> handedOver_ = 0;
};

// A record of the program's made first under its name, as another program
// could; it stays as long as the test holds it.
class PlantedRecord {
 public:
  PlantedRecord(const std::string& exe, const WindowRecord& record)
      : mapping_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(WindowRecord),
                                    single_instance::recordName(sonarelo::widen(exe), 0).c_str())) {
    EXPECT_TRUE(mapping_) << GetLastError();
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    write(record);
  }
  WindowRecord read() const {
    WindowRecord record{};
    if (const auto* view = static_cast<const WindowRecord*>(
            MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, sizeof(WindowRecord)))) {
      record = *view;
      UnmapViewOfFile(view);
    }
    return record;
  }

 private:
  void write(const WindowRecord& record) {
    if (auto* view = static_cast<WindowRecord*>(
            MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, sizeof(WindowRecord)))) {
      *view = record;
      UnmapViewOfFile(view);
    }
  }
  UniqueKernelHandle mapping_;
};

std::string sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "(no SID)";
  const sonarelo::UniqueLocalMemory<LPWSTR> owned(text);
  return sonarelo::narrow(text);
}

// Who may open the object: "protected: allowed S-…" when only that user may.
std::string accessTo(HANDLE object) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return "(unreadable)";
  }
  const sonarelo::UniqueLocalMemory<PSECURITY_DESCRIPTOR> owned(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  std::string text = (control & SE_DACL_PROTECTED) ? "protected:" : "inherited:";
  if (!dacl) return text + " anyone";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return text + " (unreadable)";
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    text += allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? " allowed " : " other ";
    text += sidText(const_cast<DWORD*>(&allowed->SidStart));
  }
  return text;
}

std::string userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  const UniqueKernelHandle owned(token);
  unsigned char buffer[256] = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return "(no user)";
  return sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// The names the starts share, made first by another program (as any program
// of the user can make them), never take a start's files away nor keep it
// from a window of its own; later starts still join that window.
TEST(SingleInstance, NamesAnotherProgramTookFirstNeitherTakeTheFilesNorHoldTheWindowBack) {
  enum class Taken { RecordOfItsWindow, RecordOfAnotherCopysWindow, RecordOfNoWindow, Lock };
  const struct {
    const char* what;
    Taken taken;
  } cases[] = {
      {"a record of another program's window", Taken::RecordOfItsWindow},
      // Its class is the program's: only the file it runs tells it apart.
      {"a record of the window of another copy of the program", Taken::RecordOfAnotherCopysWindow},
      {"a record made before the first start, of no window", Taken::RecordOfNoWindow},
      {"the start-up lock, held", Taken::Lock},
  };
  const std::string userAlone = "protected: allowed " + userSid();
  // A case that fails ends there; the next one still runs.
  auto check = [&](const auto& c) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    TempDir otherTmp;
    const std::string exe = programCopy(tmp, true);
    auto song = [&](const std::string& name) {
      return testsupport::fakeMediaFile(tmp.full(name), {"analyze: measure -20 -10"});
    };
    OtherProgramsWindow other;
    std::unique_ptr<RunningProgram> otherCopy;
    std::unique_ptr<PlantedRecord> record;
    UniqueKernelHandle lock;
    WindowRecord planted{};
    switch (c.taken) {
      case Taken::RecordOfItsWindow:
        planted = {reinterpret_cast<std::uintptr_t>(other.window()), GetCurrentProcessId()};
        break;
      case Taken::RecordOfAnotherCopysWindow: {
        otherCopy = std::make_unique<RunningProgram>(otherTmp, true, std::vector<std::string>{});
        HWND w = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (w = otherCopy->window()) != nullptr; }));
        planted = {reinterpret_cast<std::uintptr_t>(w), otherCopy->pid()};
        break;
      }
      case Taken::RecordOfNoWindow:
        break;
      case Taken::Lock:
        lock.reset(
            CreateMutexW(nullptr, TRUE, single_instance::lockName(sonarelo::widen(exe)).c_str()));
        ASSERT_TRUE(lock);
        break;
    }
    if (c.taken != Taken::Lock) record = std::make_unique<PlantedRecord>(exe, planted);

    // The first start opens a window of its own within seconds, its file listed.
    RunningProgram first(exe, {song("uno.mp3")});
    HWND window = nullptr;
    waitUntil([&] { return (window = first.window()) != nullptr || first.ended(0); }, 60);
    ASSERT_NE(window, nullptr) << (first.ended(0) ? "the start ended, status " +
                                                        std::to_string(first.exitCode())
                                                  : std::string("no window yet"))
                               << "; hand-overs to the other program: " << other.handedOver();
    ASSERT_TRUE(waitUntil([&] { return rowsIn(window) == 1; }, 30)) << rowsIn(window) << " rows";

    // A later start still joins it.
    RunningProgram second(exe, {song("dos.mp3")});
    ASSERT_TRUE(second.ended(30000)) << "the second start did not hand over";
    EXPECT_EQ(second.exitCode(), 0u);
    EXPECT_TRUE(waitUntil([&] { return rowsIn(window) == 2; }, 30)) << rowsIn(window) << " rows";

    EXPECT_EQ(other.handedOver(), 0);
    if (otherCopy) {
      EXPECT_EQ(rowsIn(otherCopy->window()), 0);
    }
    // What was planted is never written into: whoever made it could change it.
    if (record) {
      EXPECT_EQ(record->read().window, planted.window);
      EXPECT_EQ(record->read().process, planted.process);
    }
    // What the program made is open to this user alone.
    std::string recordAccess = "(no record of the window found)";
    for (int place = 0; place < single_instance::kRecordPlaces; ++place) {
      const UniqueKernelHandle mapping(
          OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE,
                           single_instance::recordName(sonarelo::widen(exe), place).c_str()));
      const auto* view = mapping ? static_cast<const WindowRecord*>(MapViewOfFile(
                                       mapping.get(), FILE_MAP_READ, 0, 0, sizeof(WindowRecord)))
                                 : nullptr;
      if (!view) continue;
      const bool ours = view->window == reinterpret_cast<std::uintptr_t>(window);
      UnmapViewOfFile(view);
      if (ours) recordAccess = accessTo(mapping.get());
    }
    EXPECT_EQ(recordAccess, userAlone);
    if (!lock) {
      const UniqueKernelHandle mutex(
          OpenMutexW(READ_CONTROL, FALSE, single_instance::lockName(sonarelo::widen(exe)).c_str()));
      EXPECT_EQ(mutex ? accessTo(mutex.get()) : "(no lock)", userAlone);
    }
    if (lock) ReleaseMutex(lock.get());
  };
  for (const auto& c : cases) check(c);
}

}  // namespace
