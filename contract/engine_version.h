// MPP.DLL over libopenmpt reports which engine it is, for tools that show
// what a player's installation holds (modhost --version).  A second export
// beside the factory, looked up by name: the engine object and its method
// table stay as the bridge knows them, and an MPP.DLL without the export is
// simply an engine that does not say.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

// Writes the engine's name and version ("libopenmpt 0.6.9") into `text` as a
// zero-terminated string, cut to fit `size` bytes (nothing is written when
// `text` is null or `size` is 0), and returns the length of the whole text
// without its terminator.
using EngineVersionFunction = uint32_t(PLUGIN_CALL*)(char* text, uint32_t size);
inline constexpr char kEngineVersionExport[] = "MPP_GetEngineVersion";
