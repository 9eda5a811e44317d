// Stand-in for the host's engine library hostcore: the allocator that the
// plug-in imports, and a count of live blocks for the tests.  Not part of the
// system; the real host ships its own.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

#if defined(HOSTCORE_BUILD)
#define HOSTCORE_API PLUGIN_EXPORT
#elif defined(_WIN32)
#define HOSTCORE_API __declspec(dllimport)
#else
#define HOSTCORE_API
#endif

extern "C" {
// A block of `size` bytes, or null when none can be had.
HOSTCORE_API void* HOSTCORE_CALL _malloc(uint32_t size);
// Gives a block from _malloc back; null is ignored.
HOSTCORE_API void HOSTCORE_CALL _mfree(void* block);

// Test hooks: blocks handed out and not yet given back, and a switch that
// makes the next `count` calls of _malloc fail.
HOSTCORE_API int32_t HOSTCORE_CALL hostcoreLiveBlocks(void);
HOSTCORE_API void HOSTCORE_CALL hostcoreFailNextAllocations(int32_t count);
}
