// What a command-line host asks of the file system to write files that
// cannot be lost, and to take file arguments as its system's users type
// them: which file a name reaches, a file made new and never over another,
// a rename that replaces or refuses to, and wildcards where the shell
// leaves them to the program (Windows).
//
// Part of platform_host: files_posix.cpp speaks POSIX (stat, open with
// O_EXCL, renameat2, link, fsync), files_win32.cpp Windows (file indexes,
// MoveFileExW, FindFirstFileW).  Nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace plat::host {

// Which file a name reaches: the device and the inode (POSIX), the volume
// and the file index (Windows).  Two names of one identity are one file.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.volume == b.volume && a.file == b.file;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// The identity of what `path` names, a symbolic link followed; false when
// there is nothing there (or it cannot be asked).
bool IdentifyFile(const std::filesystem::path& path, FileIdentity& identity);

// True when `path` names something that exists and is neither a file on a
// disk nor a folder: a device (/dev/null, NUL), a FIFO or a pipe, which a
// program writes in place, as there is no file to lose.
bool NamesStream(const std::filesystem::path& path);

// A key that two names of one entry in one folder share: the folder's
// identity and the entry's name (on Windows compared without regard to
// case, as its file systems compare them).  A folder that does not exist is
// keyed by its absolute path.
std::string EntryKey(const std::filesystem::path& path);

// Creates the file `path` for writing in binary, failing when anything has
// the name already (a symbolic link is never followed); null with the
// system's words in `error` on failure.  POSIX: mode 0666 less the umask.
std::FILE* CreateNewFile(const std::filesystem::path& path, std::string& error);

// Flushes `file` and what the system holds of it to the device, so that a
// rename after it never leaves an empty file after a crash.
bool SyncFile(std::FILE* file, std::string& error);

// Renames `from` to `to` in one step.  With `replace`, whatever `to` names
// is replaced (a symbolic link itself, never its target); without, nothing
// is replaced, even a file that appears meanwhile (TargetExists).
enum class MoveResult { Moved, TargetExists, Failed };
MoveResult MoveFileTo(const std::filesystem::path& from, const std::filesystem::path& to, bool replace,
                      std::string& error);

// Wildcards in file arguments: Windows hands them to the program, which
// expands them itself; a POSIX shell has expanded them before, and there
// '*' and '?' are ordinary characters of file names.
bool ExpandsWildcards();
// True when `argument` holds '*' or '?' (and is no "\\?\" path).
bool HasWildcard(const std::string& argument);
// The names that the pattern's last part matches in its folder (by the long
// or the short name, as Windows matches), "." and ".." left out, each as
// the pattern's folder as typed and the name in the ANSI code page (the
// short name where the long one has no ANSI form), sorted without regard to
// case.  Empty when nothing matches.
std::vector<std::string> ExpandWildcard(const std::string& pattern);

}  // namespace plat::host
