#include "app/handlers.h"

// Handlers whose features arrive with the dialogs and the leveling run; the
// buttons are in place and do nothing yet.
void chooseFiles() {}
void chooseFolderToAdd() {}
void onOutDirButton() {}
void onReplaceChanged() {}
void startProcess() {}
