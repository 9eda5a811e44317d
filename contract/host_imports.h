// What the plug-in imports from the host: the host's allocator, exported by
// the host's engine library (hostcore.dll on Windows) under the plain C names
// "_malloc" and "_mfree".  Blocks the host hands to the plug-in, or takes
// from it, come from here.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_IMPORT_CALL __cdecl
#else
#define HOST_IMPORT_CALL
#endif

// The library that implements the imports defines HOST_IMPORTS_IMPLEMENTATION
// and exports them; everyone else imports them.
#if defined(HOST_IMPORTS_IMPLEMENTATION)
#define HOST_IMPORT_API PLUGIN_EXPORT
#elif defined(_WIN32)
#define HOST_IMPORT_API __declspec(dllimport)
#else
#define HOST_IMPORT_API
#endif

extern "C" {
// A block of `size` bytes, or null when none can be had.
HOST_IMPORT_API void* HOST_IMPORT_CALL _malloc(uint32_t size);
// Gives a block from _malloc back; null is ignored.
HOST_IMPORT_API void HOST_IMPORT_CALL _mfree(void* block);
}
