// The plug-in's decoder entry points forward to modshim, which the first
// decOpen loads from the host's installation:
// <folder above the host executable's folder>\plugins\moddll\modshim.dll.
//
// Threads: no lock is taken.  The cache of modshim is the only shared state;
// forwarding itself keeps none.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform.h"
#include "plugin_abi.h"

namespace decoder_bridge {

// How folder names are told apart in a path.
struct PathSyntax {
    char separator;              // '\\' (Windows) or '/'
    const char* alsoSeparators;  // ":" on Windows (the drive), "" on POSIX
    // True for the first byte of a double-byte character, whose second byte
    // is then never a separator.  Null: a single-byte code page.
    bool (*isLeadByte)(unsigned char byte);
};

inline constexpr PathSyntax kPosixPaths{'/', "", nullptr};
// Windows paths in the system's ANSI code page.
inline constexpr PathSyntax kWindowsPaths{'\\', ":", plat::IsDoubleByteLead};
// The syntax of the paths this platform's module file names use.
const PathSyntax& HostPaths();

// Length of the folder part of path[0, length): the text up to and including
// its last separator, less that separator when it is the primary one (`\`,
// `/`), is not the first character and does not directly follow another
// separator.  So a drive's root ("C:\") and a path's root ("\", "/") keep
// their separator, "C:\Player\bin" gives "C:\Player", and a path without a
// separator has an empty folder part.
size_t FolderPartLength(const char* path, size_t length, const PathSyntax& syntax);

// The host executable's path is read into a buffer of this size.
inline constexpr size_t kExecutablePathCapacity = 260;
// Appended to the folder two levels above the executable; each `\` is
// written as the syntax's separator.
inline constexpr char kModshimPlace[] = "\\plugins\\moddll\\modshim.dll";

struct ModshimPath {
    char text[kExecutablePathCapacity + sizeof kModshimPlace];  // 0-terminated
};

// modshim's full path for a host executable at path[0, length) (at most
// kExecutablePathCapacity bytes are looked at): the folder part of the folder
// part, then kModshimPlace.  Separators are not merged: an executable in a
// drive's root folder gives "C:\" + "\plugins\moddll\modshim.dll".
ModshimPath ModshimPathFor(const char* path, size_t length, const PathSyntax& syntax);

// The process-wide cache of modshim: its handle and its four decoder exports,
// written together by the first decOpen that loads it and never cleared.
// decOpen's address is published last, with release ordering, and alone says
// whether modshim is loaded; two first calls that race store the same
// values.  Constant-initialized: usable before any constructor has run.
class ModshimLibrary {
public:
    constexpr ModshimLibrary() = default;
    ModshimLibrary(const ModshimLibrary&) = delete;
    ModshimLibrary& operator=(const ModshimLibrary&) = delete;

    // modshim's decOpen, loading modshim first when needed; null when it
    // cannot be loaded or lacks one of its four exports: then nothing is
    // cached and the next call tries again.
    TEntryPoint Open();
    // The cached exports; null while modshim is not loaded.
    TEntryPoint Read() const { return read_.load(std::memory_order_acquire); }
    TEntryPoint Seek() const { return seek_.load(std::memory_order_acquire); }
    TEntryPoint Close() const { return close_.load(std::memory_order_acquire); }
    plat::LibraryHandle library() const { return library_.load(std::memory_order_acquire); }

private:
    TEntryPoint Load();

    std::atomic<plat::LibraryHandle> library_{nullptr};
    std::atomic<TEntryPoint> open_{nullptr};
    std::atomic<TEntryPoint> close_{nullptr};
    std::atomic<TEntryPoint> read_{nullptr};
    std::atomic<TEntryPoint> seek_{nullptr};
};

// The four entry points over a cache.  The record's address goes to modshim
// untouched and modshim's status comes back untouched.
TStatus ForwardOpen(ModshimLibrary& modshim, TDecOpenRec* rec);
TStatus ForwardRead(const ModshimLibrary& modshim, TDecReadRec* rec);
TStatus ForwardSeek(const ModshimLibrary& modshim, void* request);
TStatus ForwardClose(const ModshimLibrary& modshim, TDecCloseRec* rec);

}  // namespace decoder_bridge
