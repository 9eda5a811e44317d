// An MPP.DLL that loads but has no MPP_GetModAPI, for the bridge's tests.
#include <cstdint>

#include "plugin_abi.h"

extern "C" PLUGIN_EXPORT int32_t scriptedHasNoFactory() { return 1; }
