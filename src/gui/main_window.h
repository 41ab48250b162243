#pragma once
// The top-level window: title, font, icon, a box layout filling its client area, the
// minimum size its contents need, files dropped from Explorer, per-monitor DPI, and the
// message loop. It is also where gui::Synchronize delivers its closures.
// clang-format off
#include <windows.h>  // first: the other Win32 headers build on it
#include <shellapi.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dpi.h"
#include "gui/host.h"
#include "gui/image.h"

namespace gui {

struct WindowOptions {
  std::string title;
  FontSpec font;
  Size size{920, 700};         // outer size, layout units; kept inside the monitor's work area
  Size minimumSize{700, 520};  // outer size, layout units; raised to what the contents need
  bool acceptDroppedFiles = false;
  Orientation orientation = Orientation::Vertical;
};

class MainWindow : public Host {
 public:
  // Made hidden; show() or run() shows it.
  [[nodiscard]] static Result<std::unique_ptr<MainWindow>> Create(const WindowOptions& options);
  ~MainWindow() override;

  void setTitle(std::string_view title);
  std::string title() const;
  // Big and small icons made from the image for the window's DPI (and remade on change).
  [[nodiscard]] Result<void> setIcon(const Image& image);

  // Full paths of the files and folders dropped on the window, in the order given.
  std::function<void(const std::vector<std::string>&)> onFilesDropped;
  // Paths another start of the program handed over (gui/hand_over.h), called
  // once the message that brought them has been answered.
  std::function<void(const std::vector<std::string>&)> onPathsHandedOver;
  // Asked when the user closes the window; false keeps it open.
  std::function<bool()> onCloseRequested;
  // The window moved to a screen of another DPI (fonts and sizes already follow); for
  // pictures the program may want to make again for the new DPI.
  std::function<void(int dpi)> onDpiChanged;

  void show(int showCommand = SW_SHOWNORMAL);
  // Shows the window and runs the message loop until it is closed; returns the exit code.
  int run();
  // As if the user closed the window.
  void close();
  // Flashes the window and its taskbar button a few times: something it was
  // asked could not be done now.
  void flash();
  // False once the window has been closed (also before its loop ran).
  bool isOpen() const { return hwnd() && IsWindow(hwnd()); }

  // Keyboard focus as in a dialog: the window gives the focus back to the control that
  // had it last whenever the window is activated again (after a message box or another
  // program). With no such control (none yet, or it is now hidden or disabled) the focus
  // goes to defaultFocus's answer, or else to the first control that takes the focus.
  // Enter presses the focused push button.
  std::function<Widget*()> defaultFocus;
  // Gives `widget` the focus now, or when the window is activated next.
  void setFocus(Widget& widget);

  // Layout changes are applied together shortly after; this applies them now.
  void layoutNow();
  // Smallest outer size in pixels: the contents' minimum, never below the given minimum.
  Size minimumOuterSize();
  // The work area of the monitor the window is on (screen pixels). The window is never
  // made larger than it, nor is its minimum: on a small screen the contents get less
  // room than they ask for rather than the window leaving the screen.
  RECT workArea() const;

 protected:
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class Widget;
  explicit MainWindow(const WindowOptions& options);
  Result<void> create() override;

  // minimumOuterSize(), kept inside the work area.
  Size smallestSize();
  void scheduleLayout();
  void restoreFocus();
  void changeDpi(int newDpi, const RECT& suggested);
  void dropFiles(HDROP drop);
  [[nodiscard]] Result<void> makeIcons();
  HWND toolTip();

  WindowOptions options_;
  int dpi_ = kBaseDpi;
  bool layoutPending_ = false;
  bool running_ = false;
  std::optional<Image> iconImage_;
  UniqueIcon bigIcon_;
  UniqueIcon smallIcon_;
  HWND toolTip_ = nullptr;  // owned by the window; destroyed with it
  HWND focused_ = nullptr;  // the control that had the focus last
};

}  // namespace gui
