#pragma once
// Creation of windows and resources can fail; callers get the error value of
// every layer (base/error.h), its message saying why.
#include <windows.h>

#include <string_view>

#include "base/error.h"

namespace gui {

using sonarelo::Error;
using sonarelo::Result;

// The error "<what> failed (error N: system message)" for the calling thread's last error.
Error LastErrorText(std::string_view what, DWORD error = GetLastError());

// The same for a COM result.
Error HresultText(std::string_view what, HRESULT hr);

}  // namespace gui
