// Windows side of the host's file functions.
#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_files.h"
#include "host_platform.h"
#include "platform.h"
#include "win32_text.h"

namespace plat::host {

namespace fs = std::filesystem;

namespace {

// The system's words for an error of the Windows API, as UTF-8.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address through this argument, hence the cast of a pointer to a pointer. The buffer has to
    // be released with LocalFree.
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no words for still gives a message: code 5 would read "error 5".
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    LocalFree(text);
    // System messages usually end in a full stop and a line break; both are cut so that the text
    // fits inside a longer line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return Narrow(message, CP_UTF8, nullptr);
}

}  // namespace

bool IdentifyFile(const fs::path& path, FileIdentity& identity) {
    // A device has no identity of a file, and its open may wait.
    if (NamesDosDevice(path.c_str())) return false;
    // No access asked, only the file's information; folders open with the
    // backup flag.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A path that cannot be opened counts as having no identity, and EntryKey then falls back to
    // the absolute path.
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    // Closed before the result is looked at, so that both outcomes release the handle.
    CloseHandle(handle);
    if (!ok) return false;
    // The index comes in two 32-bit halves. The high one is widened before the shift, as shifting
    // it by 32 in its own type would be undefined: high 1 and low 2 give 4294967298.
    identity = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool NamesStream(const fs::path& path) {
    if (NamesDosDevice(path.c_str())) return true;  // known without opening it
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Files on a disk and folders report FILE_TYPE_DISK, so neither passes the test below.
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// The name is put in upper case, so that "Out.wav" and "OUT.WAV" share a key: on volume 7 in the
// folder with index 9, both give "7:9\OUT.WAV". The entry itself is never opened and need not
// exist.
std::string EntryKey(const fs::path& path) {
    std::wstring name = path.filename().native();
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(L".");
    FileIdentity id;
    std::string key;
    if (IdentifyFile(folder, id)) {
        key = std::to_string(id.volume) + ":" + std::to_string(id.file) + "\\";
    } else {
        std::error_code ec;
        // Without an identity to stand for the folder, its spelling has to, so the whole path is
        // made absolute, normalised and put in upper case as well.
        std::wstring whole = fs::absolute(folder, ec).lexically_normal().native();
        CharUpperBuffW(whole.data(), static_cast<DWORD>(whole.size()));
        key = Narrow(whole, CP_UTF8, nullptr) + "\\";
    }
    return key + Narrow(name, CP_UTF8, nullptr);
}

std::FILE* CreateNewFile(const fs::path& path, std::string& error) {
    // _O_BINARY keeps line feeds from being written as CR LF, and _O_NOINHERIT keeps the
    // descriptor from child processes. Without _S_IWRITE the new file would be marked read-only.
    const int fd =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        // Read before the clean-up calls, which may set errno themselves. The file is closed
        // before its removal, since Windows refuses to delete a file the C runtime still holds
        // open.
        error = std::strerror(errno);
        _close(fd);
        _wremove(path.c_str());
    }
    return file;
}

bool SyncFile(std::FILE* file, std::string& error) {
    // _commit writes out only what has left the stdio buffer, so the flush comes first.
    if (std::fflush(file) == 0 && _commit(_fileno(file)) == 0) return true;
    error = std::strerror(errno);
    return false;
}

MoveResult MoveFileTo(const fs::path& from, const fs::path& to, bool replace, std::string& error) {
    // Without the replace flag, the system itself refuses a taken name, so no separate look
    // beforehand is needed. MOVEFILE_COPY_ALLOWED is not given, so moving a file to another volume
    // fails instead of turning into a copy.
    if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return MoveResult::Moved;
    // Taken at once, before another API call can overwrite it.
    const DWORD code = GetLastError();
    if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) return MoveResult::TargetExists;
    error = SystemMessage(code);
    return MoveResult::Failed;
}

bool ExpandsWildcards() { return true; }

bool HasWildcard(const std::string& argument) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. The "\\?\"
    // prefix holds a '?' of its own that is no wildcard.
    return argument.rfind("\\\\?\\", 0) != 0 && argument.find_first_of("*?") != std::string::npos;
}

std::vector<std::string> ExpandWildcard(const std::string& pattern) {
    // The search returns bare names, so the folder part is kept as typed to be put before each.
    // "music\*.xm" is cut at 5 and gives "music\"; the colon counts too, so "C:*.xm" gives "C:".
    const size_t cut = pattern.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    struct Match {
        std::wstring key;  // upper case, for the order
        std::string name;
    };
    std::vector<Match> matches;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(PathFromArgument(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        bool lossless = false;
        std::string ansi = Narrow(name, CP_ACP, &lossless);
        if (!lossless && found.cAlternateFileName[0] != L'\0') ansi = Narrow(found.cAlternateFileName, CP_ACP, nullptr);
        // The key comes from the long name even where the short one is handed out, so the order
        // follows the names a user sees.
        std::wstring key = name;
        CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
        matches.push_back({key, folder + ansi});
    } while (FindNextFileW(search, &found));
    // Reached however the loop ends, since entries are skipped with `continue` and not by
    // returning; a search handle is released by FindClose, not CloseHandle.
    FindClose(search);
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.key < b.key; });
    std::vector<std::string> names;
    for (Match& m : matches) names.push_back(std::move(m.name));
    return names;
}

}  // namespace plat::host

#endif
