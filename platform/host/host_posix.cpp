// POSIX side of the host platform: glibc's locale, iconv and termios.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "host_platform.h"
#include "utf8_text.h"

namespace plat::host {

namespace {

FILE* FileOf(Stream stream) { return stream == Stream::Out ? stdout : stderr; }

// One iconv descriptor.  An iconv_t is not to be shared between threads,
// so each thread makes its own (thread_local), and threads that convert at
// once never wait for each other.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; each input sequence it cannot convert is replaced by
    // `replacement` and skipped by `skip` bytes (1 for single-byte input,
    // the UTF-8 sequence for UTF-8 input).
    std::string Convert(std::string_view in, std::string_view replacement, bool utf8Input) {
        std::string out;
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char buffer[1024];
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ or EINVAL: a sequence the target lacks, or cut short.
            const size_t skip = utf8Input ? Utf8SequenceLength(std::string_view(inPtr, inLeft)) : 1;
            out += replacement;
            inPtr += skip;
            inLeft -= skip;
        }
        return out;
    }

private:
    iconv_t cd_;
};

bool LocaleIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// UTF-8 to the locale's charset, made by each thread when it first writes
// (after AdoptUserLocale).
Converter& OutputConverter() {
    thread_local Converter converter((std::string(nl_langinfo(CODESET)) + "//TRANSLIT").c_str(), "UTF-8");
    return converter;
}

const char* IconvName(CodePage page) {
    switch (page) {
        case CodePage::Cp437:
            return "CP437";
        case CodePage::Windows1252:
            return "WINDOWS-1252";
        case CodePage::Latin1:
            return "ISO-8859-1";
    }
    return "ISO-8859-1";
}

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// The terminal's settings before KeyboardInput changed them, for the
// restore on every way out.
struct termios g_savedTerminal;
volatile std::sig_atomic_t g_terminalChanged = 0;

void RestoreTerminal() {
    if (g_terminalChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_terminalChanged = 0;
}

extern "C" void RestoreTerminalAtExit() { RestoreTerminal(); }

}  // namespace

void AdoptUserLocale() {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

bool IsTerminal(Stream stream) { return isatty(fileno(FileOf(stream))) == 1; }

bool CanShowWindows(std::string&) { return true; }

void WriteText(Stream stream, std::string_view utf8) {
    if (LocaleIsUtf8()) return WriteBytes(stream, utf8);
    WriteBytes(stream, EncodeText(utf8));
}

bool ConvertsWhenWritten(Stream) { return false; }

std::string EncodeText(std::string_view utf8) {
    if (LocaleIsUtf8() || !OutputConverter().ok()) return std::string(utf8);
    return OutputConverter().Convert(utf8, "?", true);
}

void WriteBytes(Stream stream, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), FileOf(stream)); }

void UseBinaryStandardOutput() {}

std::string DecodeToUtf8(std::string_view bytes, CodePage page) {
    thread_local Converter cp437("UTF-8", IconvName(CodePage::Cp437));
    thread_local Converter cp1252("UTF-8", IconvName(CodePage::Windows1252));
    thread_local Converter latin1("UTF-8", IconvName(CodePage::Latin1));
    Converter& converter = page == CodePage::Cp437 ? cp437 : page == CodePage::Windows1252 ? cp1252 : latin1;
    if (!converter.ok()) return ValidUtf8(bytes, nullptr);
    return converter.Convert(bytes, kReplacementCharacter, false);
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    ForEachCodePoint(utf8, [&width](uint32_t cp) {
        const int w = wcwidth(static_cast<wchar_t>(cp));
        width += w >= 0 ? static_cast<size_t>(w) : 1;
    });
    return width;
}

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Each thread's arena grows by 4 MiB at a time and gives back its top
    // only past 32 MiB: a few dozen changes of the map in a whole scan,
    // where the defaults made hundreds.
    mallopt(M_TOP_PAD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

void UseOwnFileTable() {
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
    unshare(CLONE_FILES);  // on failure the shared table stands, which is right, only slower
#endif
}

void CatchInterrupt() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
        return true;
    }();
    (void)installed;
}

bool Interrupted() { return g_interrupted != 0; }

KeyboardInput::KeyboardInput() {
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
    static const bool registered = std::atexit(RestoreTerminalAtExit) == 0;
    (void)registered;
    struct termios raw = g_savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_terminalChanged = 1;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!active_) g_terminalChanged = 0;
}

KeyboardInput::~KeyboardInput() {
    if (active_) RestoreTerminal();
}

int KeyboardInput::Poll() {
    if (!active_) return 0;
    struct pollfd fd {
        STDIN_FILENO, POLLIN, 0
    };
    if (poll(&fd, 1, 0) != 1 || (fd.revents & POLLIN) == 0) return 0;
    unsigned char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
}

NameForm PluginFileName(const std::filesystem::path& path, std::string& name) {
    name = path.native();
    return NameForm::Path;
}

std::string PathText(const std::filesystem::path& path, bool& exact) {
    std::string text = ValidUtf8(path.native(), &exact);
    return text;
}

void* LoadSystemLibrary(const char* fileName) { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }

void* SystemLibrarySymbol(void* library, const char* name) {
    return library == nullptr ? nullptr : dlsym(library, name);
}

std::filesystem::path PathFromArgument(const std::string& argument) { return std::filesystem::path(argument); }

bool ReadFileStamp(const std::filesystem::path& path, FileStamp& stamp) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.fileId = static_cast<uint64_t>(status.st_ino);
    return true;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ExclusiveFileLock::Acquire(const std::filesystem::path& path) {
    if (handle_ >= 0) return false;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

}  // namespace plat::host

#endif
