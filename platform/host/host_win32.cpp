// Windows side of the host platform: the console's wide-character output,
// the ANSI code page and the console's input modes.
#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_platform.h"
#include "utf8_text.h"
#include "win32_text.h"

namespace plat::host {

namespace {

FILE* FileOf(Stream stream) { return stream == Stream::Out ? stdout : stderr; }
HANDLE HandleOf(Stream stream) { return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

// GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or a pipe
// gives false here. A process may also have no standard handle at all, which GetStdHandle reports
// as null.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// Asks for the length in a first call and converts in a second. The length is passed explicitly,
// so embedded NULs are kept and no terminator is counted. Empty text returns early because the API
// treats a length of 0 as an error.
std::wstring Widen(std::string_view text, UINT page, DWORD flags) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// `lossless` starts as true, so empty text counts as lossless. It turns false only when a
// character had to become "?". For CP_UTF8 the API requires both default-character arguments to be
// null, so there it stays true.
std::string Narrow(const std::wstring& wide, UINT page, bool* lossless) {
    if (lossless != nullptr) *lossless = true;
    if (wide.empty()) return {};
    const bool utf8 = page == CP_UTF8;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const char* defaultChar = utf8 ? nullptr : "?";
    const int n = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, defaultChar,
                                      usedDefaultOut);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, defaultChar,
                        usedDefaultOut);
    if (lossless != nullptr && usedDefault) *lossless = false;
    return out;
}

namespace {

UINT PageNumber(CodePage page) {
    switch (page) {
        case CodePage::Cp437:
            return 437;
        case CodePage::Windows1252:
            return 1252;
        case CodePage::Latin1:
            return 28591;
    }
    return 28591;
}

volatile std::sig_atomic_t g_interrupted = 0;

// Windows calls this on a thread of its own, so it only sets the flag that Interrupted reads.
// Returning TRUE keeps the default handler from ending the process; FALSE passes the event on to
// the next handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    g_interrupted = 1;
    return TRUE;
}

DWORD g_savedInputMode = 0;
volatile std::sig_atomic_t g_inputChanged = 0;

// Clearing the flag makes a second call do nothing, so the destructor and the exit handler can
// both run.
void RestoreInputMode() {
    if (g_inputChanged) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_savedInputMode);
    g_inputChanged = 0;
}

extern "C" void RestoreInputModeAtExit() { RestoreInputMode(); }

}  // namespace

void AdoptUserLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers keep "." as the decimal point whatever the user's locale says; this must follow the
    // LC_ALL call, which would override it.
    std::setlocale(LC_NUMERIC, "C");
}

bool IsTerminal(Stream stream) { return IsConsole(HandleOf(stream)); }

// `why` is written only when the answer is false.
bool CanShowWindows(std::string& why) {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    const HWINSTA station = GetProcessWindowStation();
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) ||
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        why = "this program runs without a visible window station (as a service does)";
        return false;
    }
    // A window of the system's own class, never shown: made only where there
    // is a display to put it on.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) {
        why = "there is no display to show a window on";
        return false;
    }
    DestroyWindow(probe);
    return true;
}

void WriteText(Stream stream, std::string_view utf8) {
    const HANDLE handle = HandleOf(stream);
    if (!IsConsole(handle)) return WriteBytes(stream, EncodeText(utf8));
    const std::wstring wide = Widen(utf8, CP_UTF8, 0);
    // WriteConsoleW bypasses stdio, so bytes still buffered in the stream must go out first or
    // they would appear after this text.
    std::fflush(FileOf(stream));
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool ConvertsWhenWritten(Stream stream) { return IsConsole(HandleOf(stream)); }

std::string EncodeText(std::string_view utf8) { return Narrow(Widen(utf8, CP_UTF8, 0), CP_ACP, nullptr); }

void WriteBytes(Stream stream, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), FileOf(stream)); }

// In text mode the C runtime would write each 0x0A byte as 0x0D 0x0A.
void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

std::string DecodeToUtf8(std::string_view bytes, CodePage page) {
    return Narrow(Widen(bytes, PageNumber(page), 0), CP_UTF8, nullptr);
}

// Counts one column for each code point, and one for each byte that begins no valid sequence.
size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    ForEachCodePoint(utf8, [&width](uint32_t) { ++width; });
    return width;
}

void KeepFreedMemoryForReuse() {}

void UseOwnFileTable() {}

void CatchInterrupt() {
    // The static initializer runs once, so repeated calls do not stack further handlers.
    static const bool installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    (void)installed;
}

bool Interrupted() { return g_interrupted != 0; }

KeyboardInput::KeyboardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(input) || GetConsoleMode(input, &g_savedInputMode) == 0) return;
    static const bool registered = std::atexit(RestoreInputModeAtExit) == 0;
    (void)registered;
    // Set before the mode changes, so that an exit right after the change still restores it; taken
    // back below if the change fails.
    g_inputChanged = 1;
    // Without line input a key arrives before Enter is pressed. Echo goes with it, since Windows
    // accepts echo only together with line input. The other mode bits stay as they were.
    active_ = SetConsoleMode(input, g_savedInputMode & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) != 0;
    if (!active_) g_inputChanged = 0;
}

KeyboardInput::~KeyboardInput() {
    if (active_) RestoreInputMode();
}

int KeyboardInput::Poll() {
    if (!active_) return 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD pending = 0;
    // The count is checked before each read because ReadConsoleInputW waits when the queue is
    // empty. Key releases, non-key events and keys without a character are taken off the queue and
    // dropped, so 0 means that no character was waiting.
    while (GetNumberOfConsoleInputEvents(input, &pending) && pending > 0) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return 0;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.UnicodeChar)
            return record.Event.KeyEvent.uChar.UnicodeChar;
    }
    return 0;
}

// Tries the path in the ANSI code page first, and falls back to the short (8.3) name when a
// character would be lost.
NameForm PluginFileName(const std::filesystem::path& path, std::string& name) {
    bool lossless = false;
    name = Narrow(path.native(), CP_ACP, &lossless);
    if (lossless) return NameForm::Path;
    // With no buffer the call returns the size including the terminator; on success the second
    // call returns the length without it. For C:\A.DLL that is 9, then 8, so `written >= n` means
    // the name no longer fitted.
    const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return NameForm::None;
    std::wstring shortName(n, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), shortName.data(), n);
    if (written == 0 || written >= n) return NameForm::None;
    shortName.resize(written);
    // A short name can itself hold characters outside the code page, so it is checked as well.
    name = Narrow(shortName, CP_ACP, &lossless);
    return lossless ? NameForm::ShortName : NameForm::None;
}

std::string PathText(const std::filesystem::path& path, bool& exact) {
    exact = true;
    return Narrow(path.native(), CP_UTF8, nullptr);
}

void* LoadSystemLibrary(const char* fileName) { return LoadLibraryA(fileName); }

void* SystemLibrarySymbol(void* library, const char* name) {
    return library == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::filesystem::path PathFromArgument(const std::string& argument) {
    return std::filesystem::path(Widen(argument, CP_ACP, 0));
}

bool ReadFileStamp(const std::filesystem::path& path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // High 1 and low 5 give 4294967301 bytes.
    stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;  // 100 ns ticks from 1601 to 1970
    // Both values are made signed first, so a time before 1970 comes out negative. One second
    // after 1970 is 10000000 ticks past the constant, and times 100 that gives 1000000000 ns.
    stamp.modifiedNs = (static_cast<int64_t>(ticks) - static_cast<int64_t>(kTicksTo1970)) * 100;
    // Every stamp taken here has id 0, so only size and time can tell two files apart.
    stamp.fileId = 0;
    return true;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    // Closing the handle also releases the lock; -1 means that none is held.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ExclusiveFileLock::Acquire(const std::filesystem::path& path) {
    if (handle_ != -1) return false;
    // Sharing read and write lets another process open the file too, so the lock below decides who
    // holds it, not the open.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    // Locks one byte at offset 0, which Windows allows even in an empty file, and fails at once
    // instead of waiting for another holder.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

}  // namespace plat::host

#endif
