#pragma once
// The maker's web addresses in the window: opened in the user's browser.
#include <functional>
#include <string>

#include "gui/widget.h"

// Opens address with the shell ("open"); the result is not looked at.
void openURL(const std::string& address);
// The mouse-up handler of a link label: opens address whatever the button.
std::function<void(const gui::MouseEvent&)> webLink(const std::string& address);
