// The table view over a model of 100,000 rows: only drawn cells are asked for, the
// selection and the current row, rows-changed and rows-reset, shading of odd rows,
// columns.
#include "gui/table_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "gui/box.h"
#include "gui/table_model.h"
#include "gui/text.h"
#include "support/gui_test.h"

namespace {

using gui_test::Made;

// Records what the view asks for: how many cells, the highest row and the set of rows. The records
// are mutable because Value() is const. Changing rows or prefix tells the view nothing; the test
// has to publish the change.
class CountingModel : public gui::TableModel {
 public:
  int rows = 100000;
  std::string prefix = "fila ñ ";
  mutable int calls = 0;
  // -1 means that no row has been asked for.
  mutable int highestRow = -1;
  mutable std::set<int> asked;

  int RowCount() const override { return rows; }
  std::string Value(int row, int col) const override {
    ++calls;
    highestRow = std::max(highestRow, row);
    asked.insert(row);
    return prefix + std::to_string(row) + "/" + std::to_string(col);
  }
};

// A shown window with a three-column table over the counting model. model_ is declared before
// window_ and so destroyed after it, which keeps the model alive for as long as the view.
class TableViewTest : public testing::Test {
 protected:
  void SetUp() override {
    window_ = gui_test::MakeWindow();
    table_ = &Made(window_->layout().addTableView(model_));
    ASSERT_TRUE(table_->addColumn("Archivo", 200));
    ASSERT_TRUE(table_->addColumn("Estado", 100, gui::Align::Center));
    ASSERT_TRUE(table_->addColumn("Ganancia", 80, gui::Align::Right));
    window_->show();
    // Handles the messages left from showing the window before a test starts to count.
    gui_test::PumpMessages();
  }
  RECT rowRect(int row) const {
    RECT rect{};
    // The message reads the left field as a request for which part of the row is wanted, then
    // overwrites the whole rectangle with client coordinates of the list.
    rect.left = LVIR_BOUNDS;
    SendMessageW(table_->hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  // The user clicks a row, holding Ctrl or Shift (MK_CONTROL, MK_SHIFT) or not.
  void click(int row, WPARAM keys = 0) const {
    // A click carries Ctrl and Shift twice, in the message and in the thread's key state. Both are
    // set, so the list sees the same keys whichever it reads. The high bit, 0x80, means the key is
    // down.
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = (keys & MK_CONTROL) ? BYTE{0x80} : BYTE{0};
    state[VK_SHIFT] = (keys & MK_SHIFT) ? BYTE{0x80} : BYTE{0};
    SetKeyboardState(state);
    const RECT rect = rowRect(row);
    // 20 pixels in from the left edge and halfway down the row.
    const LPARAM at = MAKELPARAM(rect.left + 20, (rect.top + rect.bottom) / 2);
    SendMessageW(table_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageW(table_->hwnd(), WM_LBUTTONUP, keys, at);
    // Releases both keys again, or later clicks would still extend the selection.
    state[VK_CONTROL] = state[VK_SHIFT] = 0;
    SetKeyboardState(state);
  }
  int topRow() const {
    return static_cast<int>(SendMessageW(table_->hwnd(), LVM_GETTOPINDEX, 0, 0));
  }
  // The row from which a Shift+click starts its range, or -1 when there is none.
  int selectionMark() const {
    return static_cast<int>(SendMessageW(table_->hwnd(), LVM_GETSELECTIONMARK, 0, 0));
  }

  CountingModel model_;
  std::unique_ptr<gui::MainWindow> window_;
  gui::TableView* table_ = nullptr;
};

TEST_F(TableViewTest, AsksOnlyForTheCellsItDraws) {
  EXPECT_EQ(table_->rowCount(), 100000);
  // Clears the counts from the first drawing, so that what follows measures one full repaint.
  model_.calls = 0;
  model_.highestRow = -1;
  InvalidateRect(table_->hwnd(), nullptr, TRUE);
  // Paints at once instead of waiting for the message loop.
  UpdateWindow(table_->hwnd());
  const auto perPage = static_cast<int>(SendMessageW(table_->hwnd(), LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(perPage, 0);
  EXPECT_GT(model_.calls, 0) << "the visible rows were drawn";
  // Scrolled to the top, the whole rows are 0 to perPage - 1; one cut-off row and one to spare are
  // allowed.
  EXPECT_LE(model_.highestRow, perPage + 1);
  // Up to four requests for each cell on the page. With 20 rows a page that is 4 * 22 * 3 = 264
  // requests, against 300,000 cells in the model.
  EXPECT_LE(model_.calls, 4 * (perPage + 2) * table_->columnCount());

  // A cell far down, through the list's own request.
  wchar_t text[64] = {};
  LVITEMW item{};
  item.iSubItem = 2;
  item.pszText = text;
  item.cchTextMax = 64;
  // The row goes in wParam and the column in iSubItem, and the list must fetch the text from the
  // model although the row is far out of view.
  SendMessageW(table_->hwnd(), LVM_GETITEMTEXTW, 98765, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(gui::Narrow(text), "fila ñ 98765/2");
}

TEST_F(TableViewTest, SelectedRowsComeInAscendingOrderAndResetDropsThem) {
  int changes = 0;
  table_->onSelectionChanged = [&] { ++changes; };
  // Each call adds to the selection; the rows are given out of order to show that selectedRows()
  // sorts them. 99999 is the last row.
  table_->selectRow(5);
  table_->selectRow(2);
  table_->selectRow(99999);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{2, 5, 99999}));
  // Only that changes were reported: the test does not fix how many notifications a call gives.
  EXPECT_GT(changes, 0);
  table_->selectRow(5, false);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{2, 99999}));

  // The user: a click, then a click with Shift held, selects the range.
  const RECT third = rowRect(3);
  const RECT sixth = rowRect(6);
  // Unlike the fixture's click(), this one leaves the key state alone; the test sets and clears
  // Shift around the second click.
  const auto click = [&](const RECT& row, WPARAM keys) {
    const LPARAM at = MAKELPARAM(row.left + 20, (row.top + row.bottom) / 2);
    SendMessageW(table_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageW(table_->hwnd(), WM_LBUTTONUP, keys, at);
  };
  // A plain click drops rows 2 and 99999 and makes row 3 the start of the range, so Shift on row 6
  // gives 3 to 6.
  click(third, 0);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  click(sixth, MK_SHIFT);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{3, 4, 5, 6}));

  changes = 0;
  // The view still counts 100,000 rows until the reset is published on the next line.
  model_.rows = 10;
  model_.PublishRowsReset();
  EXPECT_EQ(table_->rowCount(), 10);
  EXPECT_TRUE(table_->selectedRows().empty());
  EXPECT_EQ(SendMessageW(table_->hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED),
            -1)
      << "no current row";
  // The start of a Shift range is forgotten too, otherwise the next Shift+click would range from a
  // row of the old contents.
  EXPECT_EQ(SendMessageW(table_->hwnd(), LVM_GETSELECTIONMARK, 0, 0), -1);
  EXPECT_GT(changes, 0);
}

// Values written in the background: the changed rows are drawn again with their new
// text, and what the user chose stays as it was.
TEST_F(TableViewTest, RowsChangedRedrawsThoseRowsAndKeepsSelectionCurrentRowAndScroll) {
  // Scrolls away from the top, so that a list jumping back to row 0 would be noticed.
  SendMessageW(table_->hwnd(), LVM_ENSUREVISIBLE, 500, FALSE);
  const int top = topRow();
  ASSERT_GT(top, 0);
  // The test clicks as far as top + 6 and looks at top + 10, so these rows must be on the page.
  ASSERT_GT(SendMessageW(table_->hwnd(), LVM_GETCOUNTPERPAGE, 0, 0), 10);
  click(top + 2);
  click(top + 4, MK_CONTROL);
  const std::vector<int> chosen = {top + 2, top + 4};
  ASSERT_EQ(table_->selectedRows(), chosen);
  ASSERT_EQ(table_->currentRow(), top + 4);
  int changes = 0;
  table_->onSelectionChanged = [&] { ++changes; };

  // The first call draws whatever is pending. After the record is cleared, the second must ask for
  // nothing; only then can later requests be put down to the published change.
  UpdateWindow(table_->hwnd());
  model_.asked.clear();
  UpdateWindow(table_->hwnd());
  ASSERT_TRUE(model_.asked.empty()) << "nothing was waiting to be drawn";

  model_.prefix = "medida ";
  // Both ends belong to the range: rows top + 3 and top + 4 are redrawn.
  model_.PublishRowsChanged(top + 3, top + 4);
  UpdateWindow(table_->hwnd());
  EXPECT_TRUE(model_.asked.contains(top + 3) && model_.asked.contains(top + 4))
      << "the changed rows were drawn with their new text";
  EXPECT_FALSE(model_.asked.contains(top + 10)) << "rows that did not change stay as drawn";
  EXPECT_EQ(table_->selectedRows(), chosen);
  EXPECT_EQ(table_->currentRow(), top + 4);
  EXPECT_EQ(selectionMark(), top + 4);
  EXPECT_EQ(topRow(), top);
  // New text is not a new selection, so the program hears nothing.
  EXPECT_EQ(changes, 0);

  // Rows below the page are drawn when they come into view; the call itself is cheap.
  model_.calls = 0;
  // Publishes all 100,000 rows, yet the requests stay within the same bound as one repaint of the
  // page.
  model_.PublishRowsChanged(0, model_.rows - 1);
  UpdateWindow(table_->hwnd());
  const auto perPage = static_cast<int>(SendMessageW(table_->hwnd(), LVM_GETCOUNTPERPAGE, 0, 0));
  EXPECT_GT(model_.calls, 0);
  EXPECT_LE(model_.calls, 4 * (perPage + 2) * table_->columnCount());
  EXPECT_EQ(table_->selectedRows(), chosen);
  EXPECT_EQ(topRow(), top);

  // A Shift+click still starts the range from the row the user chose.
  click(top + 6, MK_SHIFT);
  // The range starts at top + 4, the last row clicked with Ctrl, and replaces the earlier
  // selection, so top + 2 drops out.
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{top + 4, top + 5, top + 6}));
}

// After a reset the caller re-selects the rows that are still the same: exactly those
// rows are selected and the current row is where it put it, as if the user had chosen
// them; the list stays where it was scrolled to.
TEST_F(TableViewTest, AResetThenAReselectionKeepsExactlyThoseRows) {
  model_.rows = 200;
  model_.PublishRowsReset();
  SendMessageW(table_->hwnd(), LVM_ENSUREVISIBLE, 150, FALSE);
  const int top = topRow();
  ASSERT_GT(top, 0);
  ASSERT_GT(SendMessageW(table_->hwnd(), LVM_GETCOUNTPERPAGE, 0, 0), 10);
  click(top + 2);
  click(top + 5, MK_CONTROL);
  click(top + 7, MK_CONTROL);
  ASSERT_EQ(table_->currentRow(), top + 7);

  // The first row goes and rows come at the end: the chosen rows are one row up.
  model_.rows = 220;
  // The reset clears the selection and the current row but leaves the scroll position, which the
  // checks below take one by one.
  model_.PublishRowsReset();
  EXPECT_EQ(table_->rowCount(), 220);
  EXPECT_TRUE(table_->selectedRows().empty());
  EXPECT_EQ(table_->currentRow(), -1);
  EXPECT_EQ(topRow(), top);
  // The old rows top + 2, top + 5 and top + 7, each one lower. The order given does not matter;
  // they are read back ascending.
  table_->setSelectedRows({top + 6, top + 1, top + 4});
  table_->setCurrentRow(top + 6);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{top + 1, top + 4, top + 6}));
  EXPECT_EQ(table_->currentRow(), top + 6);
  // setCurrentRow() moves the start of Shift ranges as well, so the click below selects from top +
  // 6 to top + 8.
  EXPECT_EQ(selectionMark(), top + 6);
  click(top + 8, MK_SHIFT);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{top + 6, top + 7, top + 8}))
      << "a Shift+click ranges from the current row";

  // Each call replaces the whole selection: duplicates count once, and an empty list clears it.
  const struct {
    std::vector<int> rows;
    std::vector<int> selected;
  } cases[] = {{{3}, {3}}, {{9, 0, 9}, {0, 9}}, {{}, {}}};
  for (const auto& c : cases) {
    table_->setSelectedRows(c.rows);
    EXPECT_EQ(table_->selectedRows(), c.selected) << c.rows.size() << " rows";
  }
  // -1 removes the current row together with the start of Shift ranges.
  table_->setCurrentRow(-1);
  EXPECT_EQ(table_->currentRow(), -1);
  EXPECT_EQ(selectionMark(), -1);
}

TEST_F(TableViewTest, ShadesOddRowsAndShowsTheSelectionWithoutTheFocus) {
  SetFocus(nullptr);  // the window gave the table the focus when it was shown
  table_->selectRow(3);
  table_->selectRow(4);
  // A colour that stands for "not changed": plain rows must give it back as it was.
  const COLORREF untouched = RGB(1, 2, 3);
  const COLORREF selection = gui::TableView::InactiveSelectionColor();
  // The values are also the indexes into the back and text arrays below, so the order of all three
  // must match.
  enum Look { Plain, Shaded, Selected };
  const struct {
    int row;
    Look look;
  } cases[] = {{0, Plain}, {1, Shaded}, {2, Plain}, {3, Selected}, {4, Selected}, {5, Shaded}};
  for (const auto& c : cases) {
    // Plays the notification the list sends before it paints a row, so the colours can be checked
    // without reading pixels.
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = table_->hwnd();
    draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(table_->hwnd()));
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(c.row);
    draw.nmcd.uItemState = c.look == Selected ? CDIS_SELECTED : 0;
    draw.clrText = untouched;
    draw.clrTextBk = untouched;
    const LRESULT result = SendMessageW(window_->hwnd(), WM_NOTIFY, draw.nmcd.hdr.idFrom,
                                        reinterpret_cast<LPARAM>(&draw));
    // The list goes on to draw the row itself, with the colours left in the structure.
    EXPECT_EQ(result, CDRF_DODEFAULT) << c.row;
    const COLORREF back[] = {untouched, GetSysColor(COLOR_3DFACE), selection};
    const COLORREF text[] = {untouched, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_WINDOWTEXT)};
    EXPECT_EQ(draw.clrTextBk, back[c.look]) << c.row;
    EXPECT_EQ(draw.clrText, text[c.look]) << c.row;
    // With the selected flag cleared the list uses the given colours; left set, it would paint its
    // own selection over them.
    EXPECT_EQ(draw.nmcd.uItemState & CDIS_SELECTED, 0u)
        << c.row << ": the list must not paint its own unfocused selection";
  }

  // On screen: the background right of the text. Without the focus the selection has
  // a colour of its own, neither the window's nor the shaded rows'.
  EXPECT_NE(gui_test::Rgb(selection), gui_test::Rgb(GetSysColor(COLOR_3DFACE)));
  EXPECT_NE(gui_test::Rgb(selection), gui_test::Rgb(GetSysColor(COLOR_WINDOW)));
  const auto backgroundOf = [&](const gui_test::Capture& capture, int row) {
    const RECT rect = rowRect(row);
    // 190 units lies within the first column, 200 wide, and to the right of its short text, so the
    // pixel is pure background.
    return capture.at(window_->toPixels(190), (rect.top + rect.bottom) / 2);
  };
  ASSERT_NE(GetFocus(), table_->hwnd());
  const gui_test::Capture unfocused = gui_test::CaptureClient(table_->hwnd());
  const struct {
    int row;
    COLORREF background;
  } rows[] = {{0, GetSysColor(COLOR_WINDOW)},
              {1, GetSysColor(COLOR_3DFACE)},
              {3, selection},
              {4, selection}};
  for (const auto& r : rows) {
    EXPECT_EQ(backgroundOf(unfocused, r.row), gui_test::Rgb(r.background)) << r.row;
  }
  // With the focus, the list's own highlight.
  SetFocus(table_->hwnd());
  ASSERT_EQ(GetFocus(), table_->hwnd());
  // The first picture was taken without the focus, so a second one is needed. Row 3 now has the
  // system's highlight, while the shading of row 1 stays.
  const gui_test::Capture focused = gui_test::CaptureClient(table_->hwnd());
  EXPECT_EQ(backgroundOf(focused, 3), gui_test::Rgb(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(backgroundOf(focused, 1), gui_test::Rgb(GetSysColor(COLOR_3DFACE)));
}

TEST_F(TableViewTest, CtrlASelectsEveryRowAndKeysReachTheProgram) {
  model_.rows = 7;
  model_.PublishRowsReset();
  std::vector<WORD> keys;
  table_->onKeyDown = [&](WORD key) { keys.push_back(key); };
  SetFocus(table_->hwnd());
  // WM_KEYDOWN does not say whether Ctrl is held, so the key state is set around the message and
  // cleared afterwards.
  const auto press = [&](WORD key, bool control) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(state);
    SendMessageW(table_->hwnd(), WM_KEYDOWN, key, 0);
    SendMessageW(table_->hwnd(), WM_KEYUP, key, 0);
    state[VK_CONTROL] = 0;
    SetKeyboardState(state);
  };
  press('A', false);
  EXPECT_TRUE(table_->selectedRows().empty()) << "A alone selects nothing";
  press('A', true);
  EXPECT_EQ(table_->selectedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  press(VK_DELETE, false);
  // Each key reaches the program, including the Ctrl+A that the table acts on itself.
  EXPECT_EQ(keys, (std::vector<WORD>{'A', 'A', VK_DELETE}));
  EXPECT_EQ(table_->selectedRows().size(), 7u) << "the list itself deletes nothing";
}

// The whole text of a cell too narrow for it, as the tool tip of that cell.
class TipModel : public gui::TableModel {
 public:
  // Shown only in row 1, column 1. Tests change it and then publish, to see whether the tip
  // follows.
  std::string status = "Nivelado a 120 (máx. sin saturar: 77) en 3 s  >  Nivelados";
  int RowCount() const override { return 3; }
  std::string Value(int row, int col) const override {
    if (col == 1) return row == 1 ? status : "Listo";
    return "fila " + std::to_string(row);
  }
};

// The tool-tip control that serves the list's cells, and the text it holds now.
std::string CellTip(HWND list, RECT* rect = nullptr) {
  // Carries the list in and the tool tip found out through the single LPARAM of the enumeration.
  struct Search {
    HWND list;
    HWND tip = nullptr;
  } search{list};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM found) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(found);
        wchar_t name[64] = {};
        GetClassNameW(candidate, name, 64);
        // The class name alone is not enough, as a thread can have several tool-tip controls. The
        // right one knows a tool registered for this list with id 1; the view has to use that same
        // id.
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = s.list;
        tool.uId = 1;
        if (std::wstring(name) == TOOLTIPS_CLASSW &&
            SendMessageW(candidate, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) {
          s.tip = candidate;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  // Keeps a missing control apart from a tip whose text is empty, which is what a cell without a
  // tip gives.
  if (!search.tip) return "<no tool tip>";
  wchar_t text[256] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list;
  tool.uId = 1;
  tool.lpszText = text;
  // wParam is the size of the buffer in characters, here 256.
  SendMessageW(search.tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
  if (rect) {
    // The same request that found the control also fills in the area the tool covers.
    SendMessageW(search.tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
    *rect = tool.rect;
  }
  return gui::Narrow(text);
}

TEST(TableView, CutOffCellsShowTheirWholeTextAsToolTip) {
  auto window = gui_test::MakeWindow();
  TipModel model;
  auto& table = Made(window->layout().addTableView(model));
  ASSERT_TRUE(table.addColumn("Archivo", 120));
  ASSERT_TRUE(table.addColumn("Estado", 150));
  window->show();
  gui_test::PumpMessages();
  const auto cell = [&](int row, int col) {
    RECT rect{};
    // The rectangle carries the question in: top is the column and left the part wanted. The
    // message then replaces it with the cell's bounds.
    rect.top = col;
    rect.left = LVIR_LABEL;
    SendMessageW(table.hwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&rect));
    return rect;
  };
  // Moves the mouse to the middle of the cell with no button held, which is what makes the view
  // choose the tip.
  const auto hover = [&](int row, int col) {
    const RECT rect = cell(row, col);
    SendMessageW(table.hwnd(), WM_MOUSEMOVE, 0,
                 MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
  };
  // The order matters: the long text must give way to an empty tip and then come back, so nothing
  // may linger from the cell before.
  const struct {
    const char* name;
    int row;
    int col;
    std::string tip;
  } cases[] = {
      {"a long status", 1, 1, model.status},
      {"a status that fits", 0, 1, ""},
      {"a name that fits", 2, 0, ""},
      {"the long status again", 1, 1, model.status},
  };
  for (const auto& c : cases) {
    hover(c.row, c.col);
    RECT rect{};
    EXPECT_EQ(CellTip(table.hwnd(), &rect), c.tip) << c.name;
    const RECT expected = cell(c.row, c.col);
    // The tool covers exactly that cell, so the tip ends when the mouse leaves it.
    EXPECT_TRUE(EqualRect(&rect, &expected)) << c.name << ": the tip belongs to that cell";
  }
  // The row changes under the mouse: the tip follows the new text.
  model.status = "Error: FFmpeg no pudo leer el archivo porque está dañado o incompleto";
  // No mouse move follows: publishing alone has to renew the tip under the pointer.
  model.PublishRowsReset();
  EXPECT_EQ(CellTip(table.hwnd()), model.status);
  model.status = "Nivelado a 150 (máx. sin saturar: 121) en 12 s, reemplazado";
  model.PublishRowsChanged(1, 1);
  EXPECT_EQ(CellTip(table.hwnd()), model.status) << "a changed row";
  // A column wide enough: nothing to show.
  SendMessageW(table.hwnd(), LVM_SETCOLUMNWIDTH, 1, window->toPixels(900));
  // After the column has been widened, the mouse moves again so that the view judges the fit anew.
  hover(1, 1);
  EXPECT_EQ(CellTip(table.hwnd()), "");
}

// A model's own tips, shown whatever the width; a column of folders cut in the middle.
class FolderModel : public gui::TableModel {
 public:
  std::string folder = "C:\\Usuarios\\Ana\\Música\\Colecciones\\Rock en español\\Álbum final";
  std::string tip = "-27.7 LUFS · pico -18.4 dBTP · al nivelar a 100: +13.7 dB";
  int RowCount() const override { return 2; }
  std::string Value(int row, int col) const override {
    if (col == 1) return row == 0 ? folder : "C:\\";
    return "73";
  }
  // Only the first cell has a tip of its own. For the others the empty string leaves the view to
  // show the whole text if it was cut, as the folder column does.
  std::string Tip(int row, int col) const override { return row == 0 && col == 0 ? tip : ""; }
};

TEST(TableView, ModelTipsAndFoldersShortenedInTheMiddle) {
  auto window = gui_test::MakeWindow();
  FolderModel model;
  auto& table = Made(window->layout().addTableView(model));
  ASSERT_TRUE(table.addColumn("Volumen actual", 105, gui::Align::Center));
  ASSERT_TRUE(table.addColumn("Carpeta", 180, gui::Align::Left, gui::TableView::Cut::Middle));
  window->show();
  gui_test::PumpMessages();
  // Reads the text the list would display, so a folder shortened in the middle arrives here
  // already shortened.
  const auto shown = [&](int row, int col) {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = col;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(table.hwnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return gui::Narrow(text);
  };
  // dx shifts the pointer within the cell, which lets a test move the mouse without leaving it.
  const auto hover = [&](int row, int col, int dx = 0) {
    RECT rect{};
    rect.top = col;
    rect.left = LVIR_LABEL;
    SendMessageW(table.hwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&rect));
    SendMessageW(table.hwnd(), WM_MOUSEMOVE, 0,
                 MAKELPARAM((rect.left + rect.right) / 2 + dx, (rect.top + rect.bottom) / 2));
  };

  // The folder keeps its drive and first folders and its last one whole.
  const std::string cut = shown(0, 1);
  // A find result of 0 means that the text starts with these folders.
  EXPECT_EQ(cut.rfind("C:\\Usuarios\\", 0), 0u) << cut;
  EXPECT_NE(cut.find("…\\Álbum final"), std::string::npos) << cut;
  // Lengths are in UTF-8 bytes, in which the ellipsis counts as three.
  EXPECT_LT(cut.size(), model.folder.size());
  EXPECT_EQ(shown(1, 1), "C:\\") << "a folder that fits is shown whole";
  hover(0, 1);
  EXPECT_EQ(CellTip(table.hwnd()), model.folder) << "the whole folder in the tip";
  SendMessageW(table.hwnd(), LVM_SETCOLUMNWIDTH, 1, window->toPixels(900));
  EXPECT_EQ(shown(0, 1), model.folder) << "room enough: the whole folder";

  // The model's tip shows over a cell its text fits, and follows what the model says
  // when the mouse moves on over the same cell.
  hover(0, 0);
  EXPECT_EQ(CellTip(table.hwnd()), model.tip);
  model.tip = "-27.7 LUFS · pico -18.4 dBTP · al nivelar a 80: +11.8 dB";
  // One pixel further in the same cell. The view has to ask the model again instead of keeping the
  // tip because the cell is the same.
  hover(0, 0, 1);
  EXPECT_EQ(CellTip(table.hwnd()), model.tip);
  hover(1, 0);
  EXPECT_EQ(CellTip(table.hwnd()), "") << "no tip of its own and a text that fits";
}

TEST_F(TableViewTest, ColumnsTakeTheirWidthInUnitsAndTheirAlignment) {
  const struct {
    int index;
    int width;
    int format;
  } cases[] = {{0, 200, LVCFMT_LEFT}, {1, 100, LVCFMT_CENTER}, {2, 80, LVCFMT_RIGHT}};
  for (const auto& c : cases) {
    LVCOLUMNW column{};
    // Names the fields the list should fill in; the others are left alone.
    column.mask = LVCF_FMT | LVCF_WIDTH;
    SendMessageW(table_->hwnd(), LVM_GETCOLUMNW, static_cast<WPARAM>(c.index),
                 reinterpret_cast<LPARAM>(&column));
    // Widths are given in layout units, while the list holds pixels: 200 units are 300 pixels at
    // 144 DPI.
    EXPECT_EQ(column.cx, window_->toPixels(c.width)) << c.index;
    // The mask removes the other format bits and leaves the alignment.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, c.format) << c.index;
  }
}

TEST(TableView, AModelDestroyedFirstLeavesAnEmptyView) {
  auto window = gui_test::MakeWindow();
  // Held by pointer so that it can be destroyed while the window and its table live on.
  auto model = std::make_unique<CountingModel>();
  auto& table = Made(window->layout().addTableView(*model));
  ASSERT_TRUE(table.addColumn("A", 50));
  window->show();
  model.reset();
  // The view must have let go of the model by now. The repaint and the pumping below then have to
  // pass without a request to the destroyed object.
  EXPECT_EQ(table.rowCount(), 0);
  UpdateWindow(table.hwnd());
  gui_test::PumpMessages();
}

}  // namespace
