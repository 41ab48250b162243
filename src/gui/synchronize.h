#pragma once
// Runs closures on the GUI thread, from any thread. Synchronize() never blocks: it queues
// the closure and wakes the main window with one posted message; the GUI thread then runs
// what is queued, in order. Closures queued while no main window exists (or while posting
// fails) wait for the next window or wake-up. A closure must not throw.
#include <windows.h>

#include <functional>

namespace gui {

void Synchronize(std::function<void()> task);

namespace internal {
// The main window registers itself as the target of wake-up messages.
void SetSynchronizeTarget(HWND window, UINT message);
void ClearSynchronizeTarget(HWND window);
// Runs the closures queued so far (GUI thread, on the wake-up message).
void RunSynchronized();
}  // namespace internal

}  // namespace gui
