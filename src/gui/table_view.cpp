/*
 * Shows a TableModel in a Windows list view that stores no cells: the list asks for each text
 * through LVN_GETDISPINFOW, and onNotify answers from the model. create() attaches the view, after
 * which the model's notifications arrive in rowsChanged, rowsReset and modelGone. Selection and
 * focus live in the control and are read and set by messages. Mouse messages move a single tool
 * tip from cell to cell; model changes refresh it too, so tipRow_, tipColumn_ and tipText_ must
 * stay in step with it.
 */
#include "gui/table_view.h"

#include <windowsx.h>

#include <algorithm>

#include "gui/elide.h"
#include "gui/host.h"
#include "gui/table_model.h"
#include "gui/text.h"

namespace gui {
namespace {

int ColumnFormat(Align align) {
  switch (align) {
    case Align::Center:
      return LVCFMT_CENTER;
    case Align::Right:
      return LVCFMT_RIGHT;
    case Align::Left:
      break;
  }
  return LVCFMT_LEFT;
}

// Together with the list's window this identifies the tool; create() and updateCellTip() must use
// the same id.
constexpr UINT_PTR kCellTool = 1;
// Room the list keeps around a cell's text (both sides together), in units.
constexpr int kCellPadding = 16;

// Averages each channel separately: 0 and 255 give 127.
COLORREF Mix(COLORREF a, COLORREF b) {
  return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
             (GetBValue(a) + GetBValue(b)) / 2);
}

}  // namespace

TableView::TableView(Host& parent, TableModel& model) : Widget(parent), model_(&model) {}

// model_ is null if the model was destroyed first. Detaching a view that never attached, because
// create() failed, does nothing.
TableView::~TableView() {
  if (model_) model_->detach(*this);
}

Result<void> TableView::create() {
  auto created = createControl(WC_LISTVIEWW, L"",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                                   LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                               WS_EX_CLIENTEDGE);
  if (!created) return created;
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  SendMessageW(hwnd(), LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  // Attached only once the list exists, since the notifications send messages to it.
  model_->attach(*this);
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(model_->RowCount()), 0);

  // One tool for the cell under the mouse; its rectangle and text follow the mouse.
  cellTip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr));
  // Without a tool tip window the table still works, so this failure is not returned as an error.
  if (cellTip_) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd();
    tool.uId = kCellTool;
    tool.lpszText = tipText_.data();
    SendMessageW(cellTip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Setting a maximum width also lets the tip wrap onto several lines.
    SendMessageW(cellTip_.get(), TTM_SETMAXTIPWIDTH, 0, toPixels(600));
  }
  return {};
}

COLORREF TableView::InactiveSelectionColor() {
  // The selection's hue, lighter: unlike the grey of the shaded rows, and the text
  // stays in the window's text colour.
  return Mix(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_WINDOW));
}

// The control gets the width in pixels, while columns_ keeps it in layout units for naturalHints.
// A column is added to columns_ only after the control accepted it, so columnCount() is the next
// column's index and both stay in the same order.
Result<void> TableView::addColumn(std::string_view title, int width, Align align, Cut cut) {
  Column column{Widen(title), width, align, cut};
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  info.fmt = ColumnFormat(align);
  info.cx = toPixels(width);
  info.pszText = column.title.data();
  info.iSubItem = columnCount();
  const auto index = SendMessageW(hwnd(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(columnCount()),
                                  reinterpret_cast<LPARAM>(&info));
  if (index < 0) return sonarelo::fail("LVM_INSERTCOLUMNW failed for " + std::string(title));
  columns_.push_back(std::move(column));
  requestLayout();
  return {};
}

int TableView::rowCount() const {
  return static_cast<int>(SendMessageW(hwnd(), LVM_GETITEMCOUNT, 0, 0));
}

std::vector<int> TableView::selectedRows() const {
  std::vector<int> rows;
  int row = -1;
  // The search starts after the given row, so -1 includes row 0 and the rows come out in ascending
  // order.
  while ((row = static_cast<int>(SendMessageW(hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                              LVNI_SELECTED))) >= 0) {
    rows.push_back(row);
  }
  return rows;
}

// Row -1 addresses every row at once; selectAll and clearSelection rely on this.
void TableView::selectRow(int row, bool selected) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = selected ? LVIS_SELECTED : 0;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void TableView::setSelectedRows(const std::vector<int>& rows) {
  clearSelection();
  for (const int row : rows) {
    // A negative row is skipped, because -1 would select the whole table.
    if (row >= 0) selectRow(row);
  }
}

void TableView::selectAll() {
  selectRow(-1, true);
}

void TableView::clearSelection() {
  selectRow(-1, false);
}

int TableView::currentRow() const {
  return static_cast<int>(
      SendMessageW(hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void TableView::setCurrentRow(int row) {
  // A negative row takes the focus off every row (index -1 means all of them).
  const int index = row < 0 ? -1 : row;
  LVITEMW item{};
  item.stateMask = LVIS_FOCUSED;
  item.state = row < 0 ? 0 : LVIS_FOCUSED;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
  // The selection mark is where a Shift+click range starts; it is separate from the focus and has
  // to be moved along with it.
  SendMessageW(hwnd(), LVM_SETSELECTIONMARK, 0, index);
}

void TableView::rowsChanged(int first, int last) {
  // Only rows on the page are drawn; the others are asked for when they come into view.
  const auto top = static_cast<int>(SendMessageW(hwnd(), LVM_GETTOPINDEX, 0, 0));
  const auto perPage = static_cast<int>(SendMessageW(hwnd(), LVM_GETCOUNTPERPAGE, 0, 0));
  const int from = std::max(first, top);
  // The count per page covers only fully visible rows, so top + perPage is the partly visible row
  // below them. With top 10, 20 per page and a change of rows 5 to 100, rows 10 to 30 are redrawn
  // if they exist.
  const int to = std::min({last, top + perPage, rowCount() - 1});
  if (from <= to) {
    SendMessageW(hwnd(), LVM_REDRAWITEMS, static_cast<WPARAM>(from), to);
  }
  // The cell under the mouse may hold another text now.
  if (tipRow_ >= first && tipRow_ <= last) updateCellTip();
}

// Selection and focus are cleared before the new count is set, while the old row numbers still
// apply.
void TableView::rowsReset() {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  SendMessageW(hwnd(), LVM_SETSELECTIONMARK, 0, -1);
  // LVSICF_NOSCROLL keeps the list from scrolling when the count changes.
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, model_ ? static_cast<WPARAM>(model_->RowCount()) : 0,
               LVSICF_NOSCROLL);
  InvalidateRect(hwnd(), nullptr, TRUE);
  // The cell under the mouse may hold another text now, or be gone.
  updateCellTip();
}

void TableView::modelGone() {
  // Cleared before the reset, which then sets a count of 0 and empties the tool tip without asking
  // the model.
  model_ = nullptr;
  rowsReset();
}

SizeHints TableView::naturalHints() {
  int columns = 0;
  // Uses the widths given to addColumn, not those the user dragged. At one pixel per unit, columns
  // of 150 and 100 ask for 274; anything below 200 is raised to 200.
  for (const Column& column : columns_) columns += toPixels(column.width);
  return SizeHints{{toPixels(100), toPixels(100)},
                   {std::max(columns + toPixels(24), toPixels(200)), toPixels(200)},
                   {kUnlimited, kUnlimited}};
}

void TableView::dpiChanged(int oldDpi, int newDpi) {
  // Keep widths the user dragged, in proportion.
  for (int i = 0; i < columnCount(); ++i) {
    const int width =
        static_cast<int>(SendMessageW(hwnd(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
    // A 100-pixel column going from 96 to 144 DPI becomes 150 pixels wide.
    SendMessageW(hwnd(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MulDiv(width, newDpi, oldDpi));
  }
}

// Chooses the row colours. A selected row in a focused list, and an unselected even row, keep the
// list's own.
LRESULT TableView::customDraw(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the list would not send the per-row stage handled below.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const auto row = static_cast<WPARAM>(draw.nmcd.dwItemSpec);
      // The list's own idea of the selection; uItemState is not reliable for this.
      const bool selected =
          SendMessageW(hwnd(), LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED;
      if (selected && GetFocus() != hwnd()) {
        // Without the focus the list would draw the selection in the shaded rows' grey.
        draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
        draw.clrTextBk = InactiveSelectionColor();
        draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
      } else if (row % 2 == 1 && !selected) {
        // Rows count from 0, so the second, fourth and so on are shaded.
        draw.clrTextBk = GetSysColor(COLOR_3DFACE);
        draw.clrText = GetSysColor(COLOR_BTNTEXT);
      }
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// Handles what the list reports to its parent; std::nullopt marks a notification not handled here.
std::optional<LRESULT> TableView::onNotify(NMHDR& header) {
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
      // The list asks according to the count it was last given, so the row is checked against the
      // model's present count.
      if ((item.mask & LVIF_TEXT) && model_ && item.iItem >= 0 && item.iItem < model_->RowCount()) {
        cell_ = Widen(model_->Value(item.iItem, item.iSubItem));
        const auto column = static_cast<size_t>(item.iSubItem);
        if (column < columns_.size() && columns_[column].cut == Cut::Middle) {
          const RECT rect = cellRect(item.iItem, item.iSubItem);
          // A 200-pixel cell leaves 184 pixels for the path at one pixel per unit.
          cell_ = ElidePath(cell_, rect.right - rect.left - toPixels(kCellPadding),
                            [this](std::wstring_view part) { return textWidth(part); });
        }
        // The list reads the text after this handler returns, so it must point into a member, not
        // a local string.
        item.pszText = cell_.data();
      }
      return 0;
    }
    case NM_CUSTOMDRAW:
      return customDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN&>(header).wVKey;
      // A negative key state means that Ctrl is down. The key still goes on to onKeyDown.
      if (key == 'A' && GetKeyState(VK_CONTROL) < 0) selectAll();
      if (onKeyDown) onKeyDown(key);
      return 0;
    }
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
      // The exclusive or keeps only state bits that differ, so a move of the focus alone raises
      // nothing. Changes made by selectRow arrive here too, so one setSelectedRows call can raise
      // onSelectionChanged several times.
      if ((change.uChanged & LVIF_STATE) &&
          ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) && onSelectionChanged) {
        onSelectionChanged();
      }
      return 0;
    }
    // A list without stored items reports a range selected in one go, as by Shift+click, with this
    // notification instead of one per row.
    case LVN_ODSTATECHANGED: {
      const auto& change = reinterpret_cast<NMLVODSTATECHANGE&>(header);
      if (((change.uOldState ^ change.uNewState) & LVIS_SELECTED) && onSelectionChanged) {
        onSelectionChanged();
      }
      return 0;
    }
    default:
      return std::nullopt;
  }
}

// Mouse messages are only observed for the tool tip; they still go on to the base class.
LRESULT TableView::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (cellTip_) {
        // The tool must already cover the new cell when the tip window sees the message, so
        // tracking comes before relaying.
        if (message == WM_MOUSEMOVE) trackCell(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        MSG relayed{hwnd(), message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
        SendMessageW(cellTip_.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
      }
      break;
    default:
      break;
  }
  return Widget::onMessage(message, wParam, lParam);
}

RECT TableView::cellRect(int row, int column) const {
  RECT rect{};
  // LVM_GETSUBITEMRECT takes its input in the rectangle: the column in top, the wanted part in
  // left. LVIR_LABEL matters for column 0, where LVIR_BOUNDS would give the whole row.
  rect.top = column;
  rect.left = LVIR_LABEL;
  SendMessageW(hwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&rect));
  return rect;
}

int TableView::textWidth(std::wstring_view text) const {
  // The message needs a null-terminated string, which a view does not guarantee.
  const std::wstring whole(text);
  return static_cast<int>(
      SendMessageW(hwnd(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(whole.c_str())));
}

void TableView::trackCell(POINT point) {
  LVHITTESTINFO hit{};
  hit.pt = point;
  SendMessageW(hwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  // Off any cell both indexes become -1, which makes updateCellTip empty the tip.
  const bool onCell = hit.iItem >= 0 && (hit.flags & LVHT_ONITEM) && hit.iSubItem >= 0;
  const int row = onCell ? hit.iItem : -1;
  const int column = onCell ? hit.iSubItem : -1;
  // The same cell may have moved (scrolling, column widths) or its tip may tell
  // something else now (a tip may depend on more than the row): it is looked at again.
  tipRow_ = row;
  tipColumn_ = column;
  updateCellTip();
}

// Brings the tool's rectangle and text in line with the cell in tipRow_ and tipColumn_, preferring
// the model's tip over the cell's value. A cell that no longer exists resets both to -1 and leaves
// an empty rectangle and text.
void TableView::updateCellTip() {
  if (!cellTip_) return;
  RECT rect{};
  std::wstring text;
  if (tipRow_ >= 0 && model_ && tipRow_ < model_->RowCount() && tipColumn_ < columnCount()) {
    rect = cellRect(tipRow_, tipColumn_);
    text = Widen(model_->Tip(tipRow_, tipColumn_));
    if (text.empty()) {
      text = Widen(model_->Value(tipRow_, tipColumn_));
      // Only a cut-off cell needs its text shown again.
      if (textWidth(text) + toPixels(kCellPadding) <= rect.right - rect.left) text.clear();
    }
  } else {
    tipRow_ = tipColumn_ = -1;
  }
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd();
  tool.uId = kCellTool;
  tool.rect = rect;
  // Done before the text is compared, because a neighbouring cell with the same text still needs
  // its own rectangle.
  SendMessageW(cellTip_.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  // This runs on every mouse move; stopping here keeps an unchanged tip from being hidden each
  // time.
  if (text == tipText_) return;
  // A tip showing the old text goes; the new one shows after the usual delay.
  SendMessageW(cellTip_.get(), TTM_POP, 0, 0);
  tipText_ = std::move(text);
  tool.lpszText = tipText_.data();
  SendMessageW(cellTip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace gui
