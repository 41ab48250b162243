#include "app/dialogs.h"

#include "app/busy.h"
#include "gui/message_box.h"

int showMessage(gui::MainWindow* owner, std::string_view text, unsigned style) {
  const ModalScope open;
  return gui::MessageBox(owner ? owner->hwnd() : nullptr, kAppTitle, text, style);
}
