#include "app/busy.h"

#include "app/widgets.h"
#include "gui/check_box.h"
#include "gui/number_edit.h"
#include "gui/push_button.h"
#include "gui/slider.h"

bool busy = false;

void setBusy(bool b) {
  busy = b;
  // The table keeps its selection.
  for (gui::Widget* w : std::initializer_list<gui::Widget*>{
           addFilesButton, removeButton, clearButton, volumeSlider, volumeEdit, replaceCheck,
           limitCheck, losslessCheck, outDirButton, addFolderButton}) {
    if (w) w->setEnabled(!b);
  }
  // A run keeps the target it read when it started: the presets would only
  // make the window show another one.
  for (gui::PushButton* p : presetButtons) {
    if (p) p->setEnabled(!b);
  }
  // During a run the big button stops it.
  if (levelButton) {
    levelButton->setText(b ? "DETENER" : "NIVELAR TODO");
    levelButton->setEnabled(true);
  }
}
