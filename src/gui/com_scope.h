#pragma once
// COM for the calling thread for the life of a scope. A thread that already
// chose another apartment keeps it (the dialogs and WIC work in both).
#include <objbase.h>

namespace gui {

class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

}  // namespace gui
