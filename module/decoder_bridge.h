// The plug-in's decoder entry points forward to modshim, which the first
// decOpen loads from the host's installation:
// <folder above the host executable's folder>\plugins\moddll\modshim.dll.
//
// Threads: no lock is taken.  The cache of modshim is the only shared state;
// forwarding itself keeps none.
#pragma once

#include <cstddef>

#include "library_cache.h"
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

// The process-wide cache of modshim: its handle and its four decoder exports
// (plat::LibraryCache), decOpen's address the one that says "loaded".
class ModshimLibrary {
public:
    constexpr ModshimLibrary() = default;

    // modshim's decOpen, loading modshim first when needed; null when it
    // cannot be loaded or lacks one of its four exports: then nothing is
    // cached and the next call tries again.
    TEntryPoint Open();
    // The cached exports; null while modshim is not loaded.
    TEntryPoint Read() const { return Entry(kRead); }
    TEntryPoint Seek() const { return Entry(kSeek); }
    TEntryPoint Close() const { return Entry(kClose); }
    plat::LibraryHandle library() const { return cache_.library(); }

private:
    enum : size_t { kOpen, kClose, kRead, kSeek, kExportCount };
    static constexpr const char* kExportNames[kExportCount] = {"decOpen", "decClose", "decRead", "decSeek"};

    TEntryPoint Entry(size_t i) const { return reinterpret_cast<TEntryPoint>(cache_.Export(i)); }
    TEntryPoint Load();

    plat::LibraryCache<kExportCount> cache_;
};

// The four entry points over a cache.  The record's address goes to modshim
// untouched and modshim's status comes back untouched.
TStatus ForwardOpen(ModshimLibrary& modshim, TDecOpenRec* rec);
TStatus ForwardRead(const ModshimLibrary& modshim, TDecReadRec* rec);
TStatus ForwardSeek(const ModshimLibrary& modshim, void* request);
TStatus ForwardClose(const ModshimLibrary& modshim, TDecCloseRec* rec);

}  // namespace decoder_bridge
