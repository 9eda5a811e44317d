// Test hooks of the hostcore stand-in, beside the allocator it implements
// (host_imports.h): blocks handed out and not yet given back, the largest
// block asked for since the last reset, and a switch that makes the next
// `count` calls of _malloc fail.  Not part of the system;
// the real host ships its own allocator and no such hooks.
#pragma once

#include <cstdint>

#include "host_imports.h"

extern "C" {
HOST_IMPORT_API int32_t HOST_IMPORT_CALL hostcoreLiveBlocks(void);
HOST_IMPORT_API void HOST_IMPORT_CALL hostcoreFailNextAllocations(int32_t count);
// The largest size any _malloc asked for since the last call (0: none); the
// call starts the count anew.
HOST_IMPORT_API uint32_t HOST_IMPORT_CALL hostcoreTakeLargestRequest(void);
}
