#include "app/window.h"

#include <windows.h>

#include <cmath>
#include <memory>

#include "app/adding.h"
#include "app/busy.h"
#include "app/choosers.h"
#include "app/file_list.h"
#include "app/leveling.h"
#include "app/links.h"
#include "app/sites.h"
#include "app/stored_options.h"
#include "app/volume_controls.h"
#include "app/widgets.h"
#include "gui/box.h"
#include "gui/check_box.h"
#include "gui/container.h"
#include "gui/group_box.h"
#include "gui/image_view.h"
#include "gui/label.h"
#include "gui/main_window.h"
#include "gui/number_edit.h"
#include "gui/progress_bar.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/table_view.h"
#include "sonarelo/version.h"

gui::MainWindow* mainWindow = nullptr;
gui::ImageView* logoView = nullptr;
gui::ImageView* stripView = nullptr;
gui::TableView* tableView = nullptr;
gui::PushButton* addFilesButton = nullptr;
gui::PushButton* addFolderButton = nullptr;
gui::PushButton* removeButton = nullptr;
gui::PushButton* clearButton = nullptr;
gui::Label* countLabel = nullptr;
gui::Slider* volumeSlider = nullptr;
gui::NumberEdit* volumeEdit = nullptr;
gui::Label* lufsLabel = nullptr;
gui::CheckBox* limitCheck = nullptr;
gui::CheckBox* losslessCheck = nullptr;
gui::CheckBox* albumCheck = nullptr;
gui::CheckBox* replaceCheck = nullptr;
gui::PushButton* outDirButton = nullptr;
gui::Label* outLabel = nullptr;
gui::ProgressBar* progressBar = nullptr;
gui::PushButton* levelButton = nullptr;
std::array<gui::PushButton*, 6> presetButtons{};

namespace {

using gui::Color;
using gui::FontSpec;

constexpr Color kNavy{11, 27, 58};
constexpr Color kLinkBlue{0, 98, 226};

FontSpec segoe(double points, bool bold = false, bool underline = false) {
  FontSpec f;
  f.family = "Segoe UI";
  f.points = points;
  f.bold = bold;
  f.underline = underline;
  return f;
}

// The window lives as long as the process.
std::unique_ptr<gui::MainWindow> ownedWindow;

// Unwraps a widget made by a box, or leaves the builder with the failure.
#define MAKE(var, expr)                                        \
  auto var##_made = (expr);                                    \
  if (!var##_made) return std::unexpected(var##_made.error()); \
  auto* var = *var##_made

gui::Result<gui::Label*> addLabel(gui::Box& box, std::string_view text, const FontSpec& font,
                                  std::optional<Color> color = std::nullopt,
                                  gui::Align align = gui::Align::Left) {
  MAKE(label, box.addLabel(text));
  if (auto r = label->setFont(font); !r) return std::unexpected(r.error());
  label->setTextColor(color);
  label->setAlignment(align);
  return label;
}

// A link to one of the maker's sites: underlined blue text that opens the
// site when any mouse button is released over it.
gui::Result<gui::Label*> addLink(gui::Box& box, const Site& site, std::string_view caption) {
  MAKE(link, addLabel(box, std::string(caption) + " ", segoe(9, false, true), kLinkBlue,
                      gui::Align::Right));
  link->setToolTip("Abrir " + std::string(site.url));
  link->onMouseUp = webLink(std::string(site.url));
  return link;
}

gui::Result<gui::Container*> addRow(gui::Box& box, gui::Orientation o, int spacing,
                                    int stretch = 0) {
  MAKE(row, box.addContainer(o, stretch));
  row->layout().setMargins(0, 0, 0, 0);
  row->layout().setSpacing(spacing);
  return row;
}

gui::Result<void> buildHeader(gui::Box& root) {
  MAKE(header, root.addContainer(gui::Orientation::Horizontal));
  header->setBackground(Color{255, 255, 255});
  gui::Box& h = header->layout();
  h.setMargins(14, 8, 18, 6);
  h.setSpacing(16);

  MAKE(logo, h.addImageView());
  logoView = logo;
  logo->setBackground(Color{255, 255, 255});
  logo->setFixedSize(126, 96);
  logo->setScaleMode(gui::ScaleMode::Zoom);

  MAKE(titles, addRow(h, gui::Orientation::Vertical, 2));
  gui::Box& t = titles->layout();
  t.addSpace();
  MAKE(title, addLabel(t, "Nivelador de volumen MP3 \u00b7 MP4", segoe(17, true), kNavy));
  MAKE(subtitle, addLabel(t, "Sube o baja el volumen de tu música y videos, sin procesar el sonido",
                          segoe(10), Color{95, 105, 125}));
  t.addSpace();
  (void)title, (void)subtitle;

  h.addSpace();

  MAKE(credits, addRow(h, gui::Orientation::Vertical, 1));
  gui::Box& c = credits->layout();
  c.addSpace();
  MAKE(maker, addLabel(c, "Una creación de Valtrena", segoe(9, true), kNavy, gui::Align::Right));
  (void)maker;
  for (const Site& s : sites) {
    MAKE(link, addLink(c, s, s.longCaption));
    (void)link;
  }
  c.addSpace();
  return {};
}

gui::Result<void> buildVolumeGroup(gui::Box& body) {
  MAKE(group, body.addGroupBox("Volumen deseado (0 a 200)", gui::Orientation::Vertical));
  if (auto r = group->setFont(segoe(9, true)); !r) return std::unexpected(r.error());
  gui::Box& g = group->layout();
  g.setMargins(9, 9, 9, 9);
  g.setSpacing(6);

  MAKE(sliderRow, addRow(g, gui::Orientation::Horizontal, 6));
  gui::Box& s = sliderRow->layout();
  MAKE(zero, addLabel(s, "0", segoe(9)));
  zero->setMaximumWidth(20);
  MAKE(slider, s.addSlider(10));
  volumeSlider = slider;
  slider->setRange(0, 200);
  slider->setMinimumWidth(420);
  slider->onValueChanged = [](int p) { onSliderChanged(p); };
  MAKE(top, addLabel(s, "200", segoe(9)));
  top->setMaximumWidth(30);
  MAKE(edit, s.addNumberEdit());
  volumeEdit = edit;
  edit->setFixedWidth(80);
  if (auto r = edit->setFont(segoe(12, true)); !r) return std::unexpected(r.error());
  edit->setRange(0, 200);
  edit->setDecimals(0);
  edit->setStep(1);
  edit->onValueChanged = [](double v) { onVolumeEditChanged(v); };
  edit->onEditingFinished = [] { onVolumeEditFinished(); };

  MAKE(presetRow, addRow(g, gui::Orientation::Horizontal, 6));
  gui::Box& p = presetRow->layout();
  constexpr int kPresets[6] = {80, 90, 100, 110, 120, 150};
  for (size_t i = 0; i < 6; ++i) {
    MAKE(b, p.addButton(std::to_string(kPresets[i])));
    presetButtons[i] = b;
    if (auto r = b->setFont(segoe(9)); !r) return std::unexpected(r.error());
    b->setMaximumWidth(50);
    const int n = kPresets[i];
    b->onClicked = [n] { onPreset(n); };
  }
  p.addSpace();
  MAKE(lufs, p.addLabel(""));
  lufsLabel = lufs;
  lufs->setTextColor(Color{90, 90, 90});
  return {};
}

gui::Result<void> buildBody(gui::Box& root) {
  MAKE(bodyBox, root.addContainer(gui::Orientation::Vertical, 1));
  gui::Box& b = bodyBox->layout();
  b.setMargins(12, 4, 12, 0);
  b.setSpacing(6);

  MAKE(hint, addLabel(b, "Arrastra aquí tus archivos o carpetas MP3 / MP4", segoe(12, true)));
  (void)hint;

  MAKE(table, b.addTableView(model, 1));
  tableView = table;
  // Delete does what "Quitar seleccionados" does, and not while that button is disabled.
  table->onKeyDown = [](WORD key) {
    if (key == VK_DELETE && !busy) removeSelected();
  };
  // The table gives up height first on a short screen: the header and two rows stay.
  table->setMinimumHeight(64);
  struct Col {
    const char* title;
    int width;
    gui::Align align;
    gui::TableView::Cut cut = gui::TableView::Cut::End;
  };
  // The folders are shortened in the middle, so that their last folder stays readable.
  for (const Col& c :
       {Col{"Archivo", 330, gui::Align::Left}, Col{"Volumen actual", 105, gui::Align::Center},
        Col{"Estado", 240, gui::Align::Left},
        Col{"Carpeta", 180, gui::Align::Left, gui::TableView::Cut::Middle}}) {
    if (auto r = table->addColumn(c.title, c.width, c.align, c.cut); !r) {
      return std::unexpected(r.error());
    }
  }

  MAKE(fileRow, addRow(b, gui::Orientation::Horizontal, 6));
  gui::Box& f = fileRow->layout();
  MAKE(addFilesB, f.addButton("Agregar archivos..."));
  addFilesButton = addFilesB;
  addFilesB->onClicked = [] { chooseFiles(); };
  MAKE(addFolderB, f.addButton("Agregar carpeta..."));
  addFolderButton = addFolderB;
  addFolderB->onClicked = [] {
    if (!busy) chooseFolderToAdd();
  };
  MAKE(removeB, f.addButton("Quitar seleccionados"));
  removeButton = removeB;
  removeB->onClicked = [] { removeSelected(); };
  MAKE(clearB, f.addButton("Limpiar lista"));
  clearButton = clearB;
  clearB->onClicked = [] { clearList(); };
  f.addSpace();
  MAKE(count, f.addLabel("0 archivo(s) en la lista"));
  countLabel = count;

  if (auto r = buildVolumeGroup(b); !r) return r;

  MAKE(limit, b.addCheckBox(
                  "Evitar saturación: no subir más de lo que aguanta cada archivo (recomendado)"));
  limitCheck = limit;
  MAKE(lossless, b.addCheckBox("MP3 y MP4 sin recodificar (ajuste exacto en pasos de 1,5 dB)"));
  losslessCheck = lossless;
  MAKE(album, b.addCheckBox("Nivelar por álbum (cada carpeta conserva sus diferencias)"));
  albumCheck = album;
  // Each click remembers both boxes as they stand.
  auto remember = [](bool) { saveOptions({losslessCheck->isChecked(), albumCheck->isChecked()}); };
  lossless->onCheckedChanged = remember;
  album->onCheckedChanged = remember;

  MAKE(outRow, addRow(b, gui::Orientation::Horizontal, 6));
  gui::Box& o = outRow->layout();
  MAKE(replace, o.addCheckBox("Reemplazar archivos originales"));
  replaceCheck = replace;
  replace->onCheckedChanged = [](bool) { onReplaceChanged(); };
  MAKE(outB, o.addButton("Elegir carpeta de salida..."));
  outDirButton = outB;
  outB->onClicked = [] { onOutDirButton(); };
  MAKE(outL, o.addLabel(""));
  outLabel = outL;
  // A long folder is shortened to the room there is; the window never grows for it.
  outL->setPathEllipsis(true);
  o.addSpace();

  MAKE(progress, b.addProgressBar());
  progressBar = progress;
  progress->setMinimumHeight(18);
  progress->setRange(0, 1);

  MAKE(level, b.addButton("NIVELAR TODO"));
  levelButton = level;
  if (auto r = level->setFont(segoe(12, true)); !r) return std::unexpected(r.error());
  level->setMinimumHeight(44);
  level->onClicked = [] { onLevelButton(); };

  MAKE(footer, addRow(b, gui::Orientation::Horizontal, 6));
  gui::Box& ft = footer->layout();
  ft.addSpace();
  const std::string credits =
      std::string("Sonarelo MP3 MP4 v") + sonarelo::kVersion + "  \u2014  Valtrena:";
  MAKE(credit, addLabel(ft, credits, segoe(9), Color{80, 80, 80}));
  (void)credit;
  for (size_t i = 0; i < sites.size(); ++i) {
    if (i > 0) {
      MAKE(dot, addLabel(ft, "\u00b7", segoe(9), Color{120, 120, 120}));
      (void)dot;
    }
    MAKE(link, addLink(ft, sites[i], sites[i].shortCaption));
    (void)link;
  }
  ft.addSpace();
  return {};
}

}  // namespace

gui::Widget* startFocus() {
  if (model.items.empty()) return addFilesButton;
  return tableView;
}

gui::Result<void> buildWindow(double v, const StoredOptions& stored) {
  gui::WindowOptions options;
  options.title = "Sonarelo MP3 MP4  -  Valtrena";
  options.font = segoe(9);
  options.size = {920, 700};
  options.minimumSize = {700, 520};
  options.acceptDroppedFiles = true;
  options.orientation = gui::Orientation::Vertical;
  auto made = gui::MainWindow::Create(options);
  if (!made) return std::unexpected(made.error());
  ownedWindow = std::move(*made);
  mainWindow = ownedWindow.get();
  mainWindow->onFilesDropped = [](const std::vector<std::string>& paths) { addFiles(paths); };
  // Paths of a later start of the program: added as a drop is, or gathered
  // while the window is busy and added when it is free.
  mainWindow->onPathsHandedOver = [](const std::vector<std::string>& paths) {
    handOverPaths(paths);
  };
  mainWindow->defaultFocus = [] { return startFocus(); };
  // What was handed over while the window was busy is added once it is free.
  setOnFree([] { addHandedOverPaths(); });

  gui::Box& root = mainWindow->layout();
  root.setMargins(0, 0, 0, 8);
  root.setSpacing(6);
  if (auto r = buildHeader(root); !r) return r;
  MAKE(strip, root.addImageView());
  stripView = strip;
  strip->setFixedHeight(4);
  strip->setMinimumWidth(0);
  strip->setScaleMode(gui::ScaleMode::Stretch);
  if (auto r = buildBody(root); !r) return r;

  // Initial values, once every widget exists: handlers that they raise find
  // the whole window.
  limitCheck->setChecked(true);
  if (stored.exactSteps) losslessCheck->setChecked(true);
  if (stored.byAlbum) albumCheck->setChecked(true);
  outLabel->setText(sonarelo::Destination().label());
  const int position = static_cast<int>(std::trunc(v));
  if (position != volumeSlider->position()) volumeSlider->setPosition(position);
  if (position != volumeEdit->value()) volumeEdit->setValue(position);
  lufsLabel->setText("");
  mainWindow->show();
  return {};
}
