#if !defined(_WIN32)

#include "ui_probe.h"

// POSIX has no windows: the About box writes to standard error instead, and
// tests read that.
namespace plat::testing {

void* CreateOwnerWindowForTest() { return nullptr; }
void DestroyWindowForTest(void*) {}
void* WaitForWindow(const char*, int) { return nullptr; }
void* WindowOwner(void*) { return nullptr; }
std::string MessageBoxText(void*) { return {}; }
void PressOk(void*) {}
void PumpMessages() {}

}  // namespace plat::testing

#endif
