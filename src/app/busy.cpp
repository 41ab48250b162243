#include "app/busy.h"

#include <utility>

#include "app/widgets.h"
#include "gui/check_box.h"
#include "gui/number_edit.h"
#include "gui/push_button.h"
#include "gui/slider.h"
#include "gui/synchronize.h"

bool busy = false;

namespace {

int modalDepth = 0;
std::function<void()> onFree;

// The window is free again: onFree runs from the message loop, once the code
// that ended the wait has returned.
void becameFree() {
  gui::Synchronize([] {
    if (onFree) onFree();
  });
}

}  // namespace

void setBusy(bool b) {
  busy = b;
  // The table keeps its selection.
  for (gui::Widget* w : std::initializer_list<gui::Widget*>{
           addFilesButton, removeButton, clearButton, volumeSlider, volumeEdit, replaceCheck,
           limitCheck, losslessCheck, albumCheck, outDirButton, addFolderButton}) {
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
  if (!b) becameFree();
}

void setOnFree(std::function<void()> then) {
  onFree = std::move(then);
}

ModalScope::ModalScope() {
  ++modalDepth;
}

ModalScope::~ModalScope() {
  if (--modalDepth == 0) becameFree();
}

bool occupied() {
  return busy || modalDepth > 0;
}
