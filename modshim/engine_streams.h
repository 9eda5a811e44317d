// The bridge's streams: the engine library MPP.DLL, loaded once from the
// bridge's own folder, and one engine object per stream.
//
// Threads: calls for different streams may run at the same time; calls for
// one stream must not overlap (nothing guards an engine object).  The engine
// library cache is the only shared state and takes no lock.
#pragma once

#include <cstdint>

#include "library_cache.h"
#include "modapi.h"
#include "platform.h"
#include "plugin_abi.h"

namespace modshim {

// The bridge asks for its own file name into a buffer of this size.
inline constexpr uint32_t kOwnNameCapacity = 512;

// Turns the bridge's own file name, as the platform wrote it into `name`
// (`length` bytes, the count ModuleFileName returned), into the path of
// "MPP.DLL" in the same folder, in place.  false, and no usable path, when
// the name is empty, was cut by the buffer (length >= capacity), has no
// separator, or leaves no room for "MPP.DLL" after its last separator.
bool EnginePathFromOwnName(char* name, uint32_t capacity, uint32_t length, char separator);

// The process-wide cache of MPP.DLL: its handle and the address of
// MPP_GetModAPI (plat::LibraryCache).
class EngineLibrary {
public:
    constexpr EngineLibrary() = default;

    // MPP_GetModAPI, loading MPP.DLL the first time; null when the library
    // cannot be loaded or has no factory.  Then nothing is cached and the
    // next call tries again.
    ModApiFactory Factory();
    plat::LibraryHandle library() const { return cache_.library(); }

private:
    static constexpr const char* kExportNames[1] = {"MPP_GetModAPI"};

    ModApiFactory Load();

    plat::LibraryCache<1> cache_;
};

// decOpen: rcOK with LengthMs, Handle and OpenAux written; rcOpenFailed or
// rcNoLibrary with the record untouched.
TStatus OpenStream(EngineLibrary& engine, TDecOpenRec* rec);
// decRead: rcOK, or rcEndOfStream when the engine wrote 0 bytes; all five
// out fields written either way.
TStatus ReadStream(TDecReadRec* rec);
// decSeek: rcOK; the position does not move.
TStatus SeekStream(void* request);
// decClose: releases the stream's engine object; rcOK.
TStatus CloseStream(TDecCloseRec* rec);

}  // namespace modshim
