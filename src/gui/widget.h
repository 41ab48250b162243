#pragma once
// The base of every widget: one window (a common control or one of our own classes),
// its place in the tree, its font (own or inherited from the nearest ancestor) and its
// size limits in layout units. Widgets are made by a Box and owned by the host window
// that holds that box; the program keeps plain pointers to them.
// clang-format off
#include <windows.h>  // first: the other Win32 headers build on it
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/font.h"
#include "gui/handles.h"
#include "gui/layout.h"
#include "gui/result.h"

namespace gui {

class Box;
class Host;
class MainWindow;

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
inline COLORREF ToColorRef(Color c) {
  return RGB(c.r, c.g, c.b);
}

enum class Align { Left, Center, Right };

enum class MouseButton { Left, Right, Middle };

// Position in the widget's client pixels.
struct MouseEvent {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::Left;
};

class Widget {
 public:
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;
  virtual ~Widget();

  HWND hwnd() const { return hwnd_; }
  Host* parent() const { return parent_; }
  MainWindow& window() const { return *window_; }

  // The DPI of the top-level window, and layout units in its pixels.
  int dpi() const;
  int toPixels(int units) const;
  int toPixels(double units) const;

  // A widget without a font of its own shows its nearest ancestor's.
  [[nodiscard]] Result<void> setFont(const FontSpec& wanted);
  void clearFont();
  const std::optional<FontSpec>& ownFont() const { return ownFont_; }
  HFONT font() const;

  // Limits in layout units; they override what the widget would choose itself.
  void setMinimumSize(int width, int height);
  void setMinimumWidth(int width);
  void setMinimumHeight(int height);
  void setMaximumSize(int width, int height);
  void setMaximumWidth(int width);
  void setMaximumHeight(int height);
  void setFixedSize(int width, int height);
  void setFixedWidth(int width);
  void setFixedHeight(int height);

  // Minimum, preferred and maximum size in pixels, the limits above applied.
  SizeHints sizeHints();

  // Hidden widgets take no room in their box.
  void setVisible(bool visible);
  bool isVisible() const { return visible_; }
  void setEnabled(bool enabled);
  bool isEnabled() const;

  void setToolTip(std::string_view text);

  // The widget that owns a window, found from the window itself.
  static Widget* FromHwnd(HWND window);

 protected:
  explicit Widget(Host& parent);
  Widget();  // the top-level window

  // Creates the window; Box calls it right after construction.
  [[nodiscard]] virtual Result<void> create() = 0;
  // What the widget would choose, in pixels at dpi().
  virtual SizeHints naturalHints() = 0;

  // A common control as a child of the parent host, subclassed to reach this object.
  [[nodiscard]] Result<void> createControl(const wchar_t* className, std::wstring_view text,
                                           DWORD style, DWORD exStyle = 0);
  // A window of one of our own classes (registered on first use).
  [[nodiscard]] Result<void> createOwnWindow(const wchar_t* className, std::wstring_view text,
                                             DWORD style, DWORD exStyle, HWND parent,
                                             UINT classStyle = 0);

  virtual LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT defaultProcedure(UINT message, WPARAM wParam, LPARAM lParam);

  // Notifications that the parent receives about this widget, forwarded to it.
  virtual void onCommand(UINT /*code*/) {}
  virtual std::optional<LRESULT> onNotify(NMHDR& /*header*/) { return std::nullopt; }
  virtual void onScroll(UINT /*code*/) {}
  // Text colour for WM_CTLCOLORSTATIC/BTN; none keeps the system colour.
  virtual std::optional<Color> textColor() const { return std::nullopt; }
  // After the window moved to another DPI; fonts are already rebuilt and applied.
  virtual void dpiChanged(int /*oldDpi*/, int /*newDpi*/) {}
  // After the effective font changed.
  virtual void onFontChanged() {}
  // Places the window (client coordinates of the parent, pixels).
  virtual void setBounds(Rect bounds);
  // Enter was pressed while this widget had the focus and did not take the key itself.
  virtual void onEnterKey() {}

  void requestLayout();
  // Size of text drawn with DrawText(format) in the widget's font.
  Size measureText(std::wstring_view text, UINT format = 0) const;
  int lineHeight() const;

 private:
  friend class Box;
  friend class Host;
  friend class MainWindow;

  static LRESULT CALLBACK OwnWindowProcedure(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK SubclassProcedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void applyFontToTree();
  // Remakes own fonts for the DPI and applies every font again; old handles go to
  // `retired` so none is deleted while a window may still use it.
  void rebuildFontsForDpi(int dpi, std::vector<UniqueFont>& retired);
  void notifyDpiChanged(int oldDpi, int newDpi);

  Host* parent_ = nullptr;
  MainWindow* window_ = nullptr;
  HWND hwnd_ = nullptr;
  bool subclassed_ = false;
  std::optional<FontSpec> ownFont_;
  UniqueFont font_;
  int minWidth_ = -1;
  int minHeight_ = -1;
  int maxWidth_ = -1;
  int maxHeight_ = -1;
  bool visible_ = true;
  Rect bounds_{-1, -1, -1, -1};
  bool hasToolTip_ = false;
  std::wstring toolTip_;
};

}  // namespace gui
