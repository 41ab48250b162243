#pragma once
// Message boxes of the program: always titled "Sonarelo MP3 MP4".
#include <string_view>

#include "gui/main_window.h"

inline constexpr std::string_view kAppTitle = "Sonarelo MP3 MP4";

// Shows text with the given MB_ style, owned by owner (none when null); returns the answer.
int showMessage(gui::MainWindow* owner, std::string_view text, unsigned style);
