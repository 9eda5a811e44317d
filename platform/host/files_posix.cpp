// POSIX side of the host's file functions.
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_files.h"

namespace plat::host {

namespace fs = std::filesystem;

// A symbolic link and its target give the same identity, because stat follows links. On failure
// `identity` is left as it was.
bool IdentifyFile(const fs::path& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool NamesStream(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The folder is identified, not the entry, so a name has its key before any file exists under it.
// In a folder on device 5 with inode 12, "out.wav" gives "5:12/out.wav", however the folder was
// spelled.
std::string EntryKey(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    FileIdentity id;
    if (!IdentifyFile(folder, id)) {
        std::error_code ec;
        return fs::absolute(path, ec).lexically_normal().native();
    }
    return std::to_string(id.volume) + ":" + std::to_string(id.file) + "/" + path.filename().native();
}

// O_EXCL makes the test for an existing name and the creation one step, so no other process can
// slip a file in between. O_CLOEXEC keeps the descriptor from programs started by exec.
std::FILE* CreateNewFile(const fs::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // The error is read before close and unlink, either of which may change errno. The unlink
        // takes away the empty file just made, so a failed call leaves nothing behind.
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

bool SyncFile(std::FILE* file, std::string& error) {
    // The order matters: fsync reaches only what the kernel already holds, so the stdio buffer has
    // to go down first. When the flush fails, fsync is not tried and errno still tells of the
    // flush.
    if (std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0) return true;
    error = std::strerror(errno);
    return false;
}

namespace {

// A rename that never replaces: renameat2 where the file system takes its
// flag, else a hard link and the old name's removal (EEXIST when the name
// is taken), else, where neither works (FAT), a look before the rename.
MoveResult MoveWithoutReplacing(const fs::path& from, const fs::path& to, std::string& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveResult::Moved;
    if (errno == EEXIST) return MoveResult::TargetExists;
    // Kept in a variable because the calls below overwrite errno. For other errors, such as a
    // missing source, each later attempt is skipped and errno reaches the message unchanged.
    const bool flagRefused = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
    if (flagRefused && ::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return MoveResult::Moved;
    }
    if (errno == EEXIST) return MoveResult::TargetExists;
    struct stat st {};
    // lstat rather than stat, so that a symbolic link pointing nowhere still counts as a taken
    // name.
    if (flagRefused && ::lstat(to.c_str(), &st) == 0) return MoveResult::TargetExists;
    if (flagRefused && ::rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
    error = std::strerror(errno);
    return MoveResult::Failed;
}

}  // namespace

MoveResult MoveFileTo(const fs::path& from, const fs::path& to, bool replace, std::string& error) {
    if (!replace) return MoveWithoutReplacing(from, to, error);
    // rename works only within one file system; across two it fails, and the result is Failed,
    // with no copy attempted.
    if (::rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
    error = std::strerror(errno);
    return MoveResult::Failed;
}

bool ExpandsWildcards() { return false; }

bool HasWildcard(const std::string& argument) { return argument.find_first_of("*?") != std::string::npos; }

std::vector<std::string> ExpandWildcard(const std::string& pattern) { return {pattern}; }

}  // namespace plat::host

#endif
