// The one place that knows the operating system.
//
// Exactly what the plug-in, the bridge and the stand-ins ask of the platform:
// positioned reads of a file opened with full sharing, a read-only view of a
// whole file, loading a library by path and looking up its exports, module
// file names, a message box and localized strings.  platform_win32.cpp calls
// the Windows functions themselves; platform_posix.cpp is our own.
//
// The operations on files, views and libraries are reached through one
// table of function pointers (Calls), so a test can swap a single entry to
// make its Nth call fail or to stand in for the system.  The few plain
// functions after the table give constants of the system or show something
// to a person (path syntax, thread notifications, a message box, localized
// strings): nothing a test needs to fail.  No operation throws; failure is a
// value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;  // _lopen's HFILE_ERROR

using MappingHandle = void*;  // null: no mapping
using LibraryHandle = void*;  // null: not loaded

struct View {
    const void* data = nullptr;  // null: no view
    size_t length = 0;           // bytes mapped
};

// A view under watch while code of another party reads it (the slot of a
// fixed registry); kNoWatch: none.
using ViewWatch = int32_t;
inline constexpr ViewWatch kNoWatch = -1;

// What became of a view under watch, as endWatch leaves it; a view never
// watched is kWhole.
enum class ViewState : uint32_t {
    kWhole,   // its pages are the file's
    kMended,  // a fault was mended: memory of the platform's own holds its place
    kLost,    // a mend failed: the platform let go of the address (another may
              // hold it by now) or could not tell; it is never touched again
};

struct Calls {
    // Opens an existing file for reading, denying other processes nothing.
    // Only files of a disk are opened, and a name of anything else never
    // blocks.  POSIX: a name that is not a regular file (a FIFO, a device, a
    // socket, a directory, or a link to one) is refused before it is opened,
    // and what was opened is asked again (the name may have been swapped
    // meanwhile).  Windows: a reserved device name (NamesDosDevice) is
    // refused before it is opened, and what _lopen opened is refused at
    // once, before any read, unless it is a disk file.
    FileHandle (*openForReading)(const char* path);
    // Reads up to n bytes at the read position (0 right after the open); the
    // count read, 0 on failure.
    int32_t (*read)(FileHandle file, void* buffer, int32_t n);
    // Reads up to n bytes at a byte offset from the start of the file; the
    // count read, 0 on failure (a negative offset fails).  Fewer than n only
    // at the end of the file or on failure.  Leaves the read position
    // unspecified.  POSIX: one pread.  Windows: _llseek, then _lread.
    int32_t (*readAt)(FileHandle file, int32_t offset, void* buffer, int32_t n);
    // Reads up to n bytes at a byte offset from the start of the file, but
    // only what the system holds in memory already: it never waits for the
    // device.  The count read, which may be fewer than n anywhere in the file
    // (the rest is not at hand), and 0 when the first byte is not at hand,
    // is past the end or the read failed.  -1 when the system cannot tell
    // what it holds (nothing was done).  The read position stays where it
    // was.  POSIX: one preadv2 with RWF_NOWAIT (-1 where the file system does
    // not take the flag).  Windows: always -1.
    int32_t (*readCachedAt)(FileHandle file, int32_t offset, void* buffer, int32_t n);
    void (*close)(FileHandle file);
    // Low 32 bits of the file's size.
    uint32_t (*fileSize)(FileHandle file);
    // Unnamed read-only mapping of the whole file; null on failure, which is
    // always the case for an empty file.
    MappingHandle (*createReadOnlyMapping)(FileHandle file);
    View (*mapReadOnlyView)(MappingHandle mapping);
    // Lets a view go as its watch left it: a whole view is unmapped, the
    // memory a mend put in its place is released, and a lost view's address
    // is left alone (at worst a range stays reserved, never is another's
    // memory freed).
    void (*unmapView)(View view, ViewState state);
    void (*closeMapping)(MappingHandle mapping);

    // Watches a view of `file` while code that is not ours reads it.  Others
    // may shorten the file meanwhile, or its pages may become unreadable (a
    // network share gone, a medium removed); a read of such a page faults.
    // A read fault inside a watched view is mended in place and the read
    // runs again over memory that is there: POSIX puts zero pages over the
    // view from the faulted page to its end; Windows puts private memory at
    // the view's address holding what the file still has, zeros after it.
    // Any other fault goes on to the handler the process had before, as if
    // the platform had none.  The handler is installed by the first watch
    // and stays.  kNoWatch when every slot is taken (more views read at once
    // than the registry holds) or no handler could be installed.
    ViewWatch (*watchView)(View view, FileHandle file);
    // True once a fault inside the watched view was met (mended, or a mend
    // that failed): from some page on, the view no longer holds the file.
    bool (*viewMended)(ViewWatch watch);
    // Ends the watch; what became of the view under it, for unmapView.  The
    // watch must end before the view goes: WatchedView (owned.h) is the one
    // owner of both and does it in that order.
    ViewState (*endWatch)(ViewWatch watch);

    // Loads a library by full path; null on failure.  Never unloaded.
    LibraryHandle (*loadLibrary)(const char* path);
    void* (*findExport)(LibraryHandle library, const char* name);
    // The library (or program) whose code is running: the one that holds
    // this table's code, found by an address of its own code, never by its
    // file name (another library of the same file name may be loaded from
    // another folder, and may have been loaded first).  The platform layer
    // is linked into each library, so this is the caller's own module.  Null
    // when the system cannot tell.
    LibraryHandle (*ownLibrary)();
    // Full file name of a loaded module, or of the host executable when
    // `module` is null, written into buffer.  Returns the bytes written
    // without a 0 byte; when the name fills the buffer the text is cut and
    // may lack its 0 byte, as with GetModuleFileNameA.  0 on failure.
    uint32_t (*moduleFileName)(LibraryHandle module, char* buffer, uint32_t capacity);
};

// The live table.  Tests may overwrite single entries and restore them.
Calls& SystemCalls();
// The table as the platform first set it.
const Calls& DefaultCalls();

inline FileHandle OpenForReading(const char* path) { return SystemCalls().openForReading(path); }
inline int32_t ReadFile(FileHandle f, void* buffer, int32_t n) { return SystemCalls().read(f, buffer, n); }
inline int32_t ReadFileAt(FileHandle f, int32_t offset, void* buffer, int32_t n) {
    return SystemCalls().readAt(f, offset, buffer, n);
}
inline int32_t ReadCachedFileAt(FileHandle f, int32_t offset, void* buffer, int32_t n) {
    return SystemCalls().readCachedAt(f, offset, buffer, n);
}
inline void CloseFile(FileHandle f) { SystemCalls().close(f); }
inline uint32_t FileSize(FileHandle f) { return SystemCalls().fileSize(f); }
inline MappingHandle CreateReadOnlyMapping(FileHandle f) { return SystemCalls().createReadOnlyMapping(f); }
inline View MapReadOnlyView(MappingHandle m) { return SystemCalls().mapReadOnlyView(m); }
inline void UnmapView(View v, ViewState state) { SystemCalls().unmapView(v, state); }
inline void CloseMapping(MappingHandle m) { SystemCalls().closeMapping(m); }
inline ViewWatch WatchView(View v, FileHandle f) { return SystemCalls().watchView(v, f); }
inline bool ViewMended(ViewWatch w) { return SystemCalls().viewMended(w); }
inline ViewState EndWatch(ViewWatch w) { return SystemCalls().endWatch(w); }
inline LibraryHandle LoadLibraryFromPath(const char* path) { return SystemCalls().loadLibrary(path); }
inline void* FindExport(LibraryHandle lib, const char* name) { return SystemCalls().findExport(lib, name); }
inline LibraryHandle OwnLibrary() { return SystemCalls().ownLibrary(); }
inline uint32_t ModuleFileName(LibraryHandle module, char* buffer, uint32_t capacity) {
    return SystemCalls().moduleFileName(module, buffer, capacity);
}

// Path separator of module file names: '\\' on Windows, '/' elsewhere.
char PathSeparator();

// True when `byte` begins a double-byte character in the system's ANSI code
// page (Windows), so the byte after it is never a separator.  POSIX: false.
bool IsDoubleByteLead(unsigned char byte);

#if defined(_WIN32)
// True when `path` names a device of DOS's reserved names (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9: in any folder and, on most versions of Windows,
// with any extension), by the system's own rule.  Opening one opens the
// device, and the open or a read of it may wait for ever.  The narrow form
// takes the ANSI code page, as _lopen does.
bool NamesDosDevice(const char* path);
bool NamesDosDevice(const wchar_t* path);
#endif

// Switches thread attach/detach notifications off for a DLL (its instance
// handle as DllMain received it).  Nothing to do on POSIX.
void DisableThreadNotifications(void* instance);

// A modal box with an information icon and one OK button, owned by `owner`
// (null: no owner).  Returns once the user closed it.  POSIX: writes caption
// and text to standard error and returns.
void ShowInformationBox(void* owner, const char* caption, const char* text);

// The string resource `id` of `library`, in the user's language, into buffer
// (always 0-terminated when capacity > 0).  Returns its length; when the
// resource is missing, `fallback` is copied.  Windows: the library's
// STRINGTABLE.  POSIX: the gettext catalog of `domain` in
// <folder of the library>/locale, with `fallback` (the English text) as the
// message id; translations come out in Windows-1252, single-byte.  A process
// binds each domain to the first library that asks for it.
size_t LocalizedString(LibraryHandle library, unsigned id, const char* domain, const char* fallback, char* buffer,
                       size_t capacity);

}  // namespace plat
