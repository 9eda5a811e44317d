// Test-only window probing, for checking the About box in a real window.
// Linked into test programs only, never into the system's libraries.  It
// sits in the platform folder because it is the operating system's part.
#pragma once

#include <string>

namespace plat::testing {

// A visible top-level window owned by the calling thread, for use as an
// owner window; null on failure.  DestroyWindowForTest ends it.
void* CreateOwnerWindowForTest();
void DestroyWindowForTest(void* window);

// Waits up to timeoutMs for a top-level window with this caption, pumping
// the calling thread's messages meanwhile (an owned box may need them).
void* WaitForWindow(const char* caption, int timeoutMs);
// The owner of a window, or null.
void* WindowOwner(void* window);
// The message text of a system message box.
std::string MessageBoxText(void* box);
// Presses the box's OK button.
void PressOk(void* box);
// Handles the calling thread's pending messages.
void PumpMessages();

}  // namespace plat::testing
