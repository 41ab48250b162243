#pragma once
// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/image.h"

// Decodes a PNG held in memory; nothing when it cannot be decoded.
std::optional<gui::Image> decodePNG(const unsigned char* data, size_t size);

// The program's start-up up to its message loop: the look for FFmpeg, the
// stored volume, the window with its pictures, the FFmpeg warning and the
// paths of the command line. False when the window could not be built (the
// user has been told). windowBuilt, when given, is called as soon as the
// window exists (before the FFmpeg warning and the paths).
bool startProgram(const std::vector<std::string>& args,
                  const std::function<void(HWND)>& windowBuilt = {});

// The entry point's work: start-up, then the message loop until the window
// closes. A start that finds the window of an earlier one (single_instance.h)
// hands it the paths, brings it to the front and ends instead.
int runProgram(const std::vector<std::string>& args);
