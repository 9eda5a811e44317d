// What a command-line host asks of the operating system beyond the system's
// own platform table: the user's locale, text out in the charset the reader
// of a stream expects, code-page decoding, the keyboard of a terminal,
// Ctrl-C, and the name a file is handed to the plug-in by.
//
// A library of its own (platform_host): the plug-in and the bridge never
// link it.  host_posix.cpp speaks glibc (setlocale, nl_langinfo, iconv,
// termios); host_win32.cpp the console and the ANSI code page.  Nothing
// here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plat::host {

// Takes the user's locale from the environment, as a player does at start,
// so that a plug-in's translated texts appear.  Numbers keep the C form
// (LC_NUMERIC stays "C"), so that what a script parses never changes.
void AdoptUserLocale();

enum class Stream { Out, Err };

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

// Whether a window can be shown to the user.  POSIX: always (the plug-in's
// About box goes to standard error there).  Windows: only in a window
// station that is visible (not a service's) with a display that a window
// can be made on; false with the reason in `why`.
bool CanShowWindows(std::string& why);

// Writes UTF-8 text for a person to read: converted to the locale's charset
// (POSIX, by iconv, with transliteration or '?' for what it cannot show);
// through the console's wide-character output when the stream is a console,
// else the ANSI code page with '?' (Windows).
void WriteText(Stream stream, std::string_view utf8);
// For text made on one thread and written on another: true when WriteText
// converts at the moment of writing (a Windows console, which takes wide
// characters), so the text goes to WriteText as UTF-8; else EncodeText
// makes, on any thread, the bytes WriteText would write, for WriteBytes.
bool ConvertsWhenWritten(Stream stream);
std::string EncodeText(std::string_view utf8);
// Writes bytes as they are (JSON lines, WAV data).
void WriteBytes(Stream stream, std::string_view bytes);
// Standard output in binary mode, for WAV data (Windows); POSIX: nothing.
void UseBinaryStandardOutput();

// The single-byte charsets module texts are written in.
enum class CodePage { Cp437, Windows1252, Latin1 };
// Bytes in `page` as UTF-8.  A byte the page leaves undefined (0x81 in
// Windows-1252) becomes U+FFFD on POSIX and what the system maps it to on
// Windows.
std::string DecodeToUtf8(std::string_view bytes, CodePage page);

// Terminal columns a UTF-8 text takes (wide characters count 2, combining
// marks 0; where the system cannot tell, 1 a character).
size_t DisplayWidth(std::string_view utf8);

// For a command whose threads each allocate and free buffers of the file
// check over and over (a scan): freed memory is kept for the next file
// instead of being handed back and asked for again, which on glibc changes
// the process's memory map and makes every other thread wait for it.
// Windows: nothing to do.
void KeepFreedMemoryForReuse();

// For a thread of a scan, which opens and closes files over and over, each
// within one call: the calling thread gets a table of open files of its own
// (Linux: a copy of the process's), so that its opens and closes no longer
// queue with every other thread's on the lock of one shared table.  A file
// the thread opens after this is open for that thread only: a thread that
// hands open files to another must never call it.  Windows, other systems,
// and a ThreadSanitizer build (which takes a descriptor as the whole
// process's): nothing.
void UseOwnFileTable();

// Ctrl-C (and, on POSIX, SIGTERM and SIGHUP) sets a flag instead of ending
// the process, from the first call of CatchInterrupt on.
void CatchInterrupt();
bool Interrupted();

// The keys of the terminal on standard input while it lives: no echo, no
// line buffering, restored when it goes out of scope and, should the
// process end by a signal or exit(), on the way out too.  Without a
// terminal it reads nothing.
class KeyboardInput {
public:
    KeyboardInput();
    ~KeyboardInput();
    KeyboardInput(const KeyboardInput&) = delete;
    KeyboardInput& operator=(const KeyboardInput&) = delete;

    bool active() const { return active_; }
    // The next key typed, without waiting: its character, or 0 for none.
    int Poll();

private:
    bool active_ = false;
};

// The name the plug-in gets for a file found while walking a folder, as a
// player would pass it, and which form it is: POSIX: the path's bytes.
// Windows: the ANSI name, or the short (8.3) name where the long one has no
// ANSI form; None when the file has no name in the ANSI code page at all.
enum class NameForm { Path, ShortName, None };
NameForm PluginFileName(const std::filesystem::path& path, std::string& name);

// A path as UTF-8 for a person or a JSON string.  POSIX file names are
// bytes, taken as UTF-8 (the encoding of Linux file systems in practice);
// `exact` is false when some bytes were no UTF-8 and became U+FFFD.
std::string PathText(const std::filesystem::path& path, bool& exact);

// A shared library of the system by its file name ("libSDL2-2.0.so.0"),
// looked for where the system looks, for a program that loads a library
// only when a command needs it rather than at every start; null when it is
// not installed.  Never unloaded.
void* LoadSystemLibrary(const char* fileName);
// The address of `name` in such a library, or null.
void* SystemLibrarySymbol(void* library, const char* name);
// `function` set to the function `name` of `library`; false when it is not
// there (or the library is null).
template <typename Function>
bool ResolveFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(SystemLibrarySymbol(library, name));
    return function != nullptr;
}

// A name the user typed on the command line, as a path.
std::filesystem::path PathFromArgument(const std::string& argument);

// What tells one version of a file from another without reading it: its
// size, the time of its last change and its number on its file system
// (POSIX: the inode, following links; Windows: 0, as asking for the file
// index means opening the file).
struct FileStamp {
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // since 1970, in nanoseconds
    uint64_t fileId = 0;
    bool operator==(const FileStamp& o) const {
        return size == o.size && modifiedNs == o.modifiedNs && fileId == o.fileId;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// False when the file cannot be asked (removed since it was listed, no
// permission); opens nothing.
bool ReadFileStamp(const std::filesystem::path& path, FileStamp& stamp);

// A lock that one process at a time holds on a file (created when missing),
// let go when the object goes or the process ends however it ends (POSIX:
// flock; Windows: LockFileEx).  Acquire never waits: false when another
// process (or another lock object) holds it.
class ExclusiveFileLock {
public:
    ExclusiveFileLock() = default;
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool Acquire(const std::filesystem::path& path);

private:
    intptr_t handle_ = -1;
};

}  // namespace plat::host
