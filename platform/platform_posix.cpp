// POSIX side of the platform layer.
#if !defined(_WIN32)

#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "watched_views.h"

namespace plat {
namespace {

int ToFd(FileHandle f) { return static_cast<int>(f); }

// The name is asked first, so that nothing but a regular file is ever
// opened: opening a device node can do something by itself (a terminal's
// multiplexer allocates a new terminal, a tape rewinds), even when it is
// closed again at once.  The name may be swapped between the question and
// the open, so what was opened is asked again: O_NONBLOCK keeps open() from
// waiting on a FIFO without a writer, and the second test refuses it.  The
// flag stays set: on a regular file it changes nothing, and leaving it saves
// the two fcntl calls that would clear it.
bool NamesRegularFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

FileHandle PosixOpen(const char* path) {
    if (path == nullptr || !NamesRegularFile(path)) return kNoFile;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kNoFile;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

int32_t PosixRead(FileHandle f, void* buffer, int32_t n) {
    if (n <= 0) return 0;
    char* out = static_cast<char*>(buffer);
    int32_t done = 0;
    // A regular file gives all it has up to n in one call, but Linux caps one
    // call at kLargestRead bytes; any other shorter count is the file's end.
    constexpr size_t kLargestRead = 0x7FFFF000;
    while (done < n) {
        const size_t asked = static_cast<size_t>(n - done);
        ssize_t got = ::read(ToFd(f), out + done, asked);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<int32_t>(got);
        if (static_cast<size_t>(got) < asked && static_cast<size_t>(got) != kLargestRead) break;
    }
    return done;
}

// A regular file delivers everything up to its end in one call, so a short
// count is the end of the file: no second call to confirm it.
int32_t PosixReadAt(FileHandle f, int32_t offset, void* buffer, int32_t n) {
    if (n <= 0 || offset < 0) return 0;
    for (;;) {
        ssize_t got = ::pread(ToFd(f), buffer, static_cast<size_t>(n), offset);
        if (got >= 0) return static_cast<int32_t>(got);
        if (errno != EINTR) return 0;
    }
}

// RWF_NOWAIT makes the read take only what the page cache holds.  A file
// system that does not take the flag answers EOPNOTSUPP (EINVAL or ENOSYS on
// older kernels): the system cannot tell, and the caller reads as usual.
int32_t PosixReadCachedAt(FileHandle f, int32_t offset, void* buffer, int32_t n) {
    if (n <= 0 || offset < 0) return 0;
    struct iovec part = {buffer, static_cast<size_t>(n)};
    for (;;) {
        ssize_t got = ::preadv2(ToFd(f), &part, 1, offset, RWF_NOWAIT);
        if (got >= 0) return static_cast<int32_t>(got);
        if (errno == EINTR) continue;
        return errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS ? -1 : 0;
    }
}

void PosixClose(FileHandle f) {
    if (f != kNoFile) ::close(ToFd(f));
}

uint32_t PosixFileSize(FileHandle f) {
    struct stat st;
    if (::fstat(ToFd(f), &st) != 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

// A mapping is the file itself: the view maps it whole.  Like Windows, an
// empty file has no mapping.
MappingHandle PosixCreateMapping(FileHandle f) {
    struct stat st;
    if (::fstat(ToFd(f), &st) != 0 || st.st_size <= 0) return nullptr;
    int copy = ::fcntl(ToFd(f), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    return reinterpret_cast<MappingHandle>(static_cast<intptr_t>(copy) + 1);
}

int MappingFd(MappingHandle m) { return static_cast<int>(reinterpret_cast<intptr_t>(m) - 1); }

View PosixMapView(MappingHandle m) {
    struct stat st;
    int fd = MappingFd(m);
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
    size_t length = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return {};
    return {data, length};
}

// A mended view is zero pages over the view's own range, unmapped alike.
void PosixUnmapView(View v, ViewState state) {
    if (v.data != nullptr && state != ViewState::kLost) ::munmap(const_cast<void*>(v.data), v.length);
}

void PosixCloseMapping(MappingHandle m) {
    if (m != nullptr) ::close(MappingFd(m));
}

// ---------------------------------------------------------------------------
// Read faults under a watched view.  A read of a page that lies past the end
// of a shortened file raises SIGBUS.  The handler maps zero pages over the
// view from the faulted page to its end (the file has nothing there any
// more) and returns: the read runs again and finds zeros.  The engine's code
// is never left half way.  Every other SIGBUS goes to the action the process
// had before, as if this handler were not there.

// The action the process had before ours, stored before ours is installed
// (a fault on another thread may reach our handler the moment it is in
// place).  Should the process change its action between our look and our
// install, what the install hands back is stored in the second slot, and
// the index published after it; only the first watch writes either.
struct sigaction g_previousBusActions[2];
std::atomic<int> g_previousBusAction{0};
uintptr_t g_pageSize = 4096;  // taken before the handler is installed

// A fault raised by the hardware, not sent by kill or sigqueue.
bool RaisedByFault(const siginfo_t* info) { return info != nullptr && info->si_code > 0; }

bool MendWithZeroPages(const watched::Watched& view, uintptr_t address) {
    const uintptr_t from = address - (address - view.begin) % g_pageSize;  // the view starts on a page
    void* at = reinterpret_cast<void*>(from);
    void* zeros = ::mmap(at, view.end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    const bool mended = zeros == at;
    // A MAP_FIXED that failed may have taken part of the view away.
    view.slot->mend.store(mended ? watched::kMended : watched::kLost, std::memory_order_release);
    return mended;
}

// The previous action, taken as the kernel would have taken it: the
// default for a fault is to end the process, which returning with the
// default action back in place does (the read faults again); an ignored
// fault ends it too, as the kernel forces the default for faults.
void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previousBusActions[g_previousBusAction.load(std::memory_order_acquire)];
    const bool function = (previous.sa_flags & SA_SIGINFO) != 0;
    if (!function && (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN)) {
        if (previous.sa_handler == SIG_IGN && !RaisedByFault(info)) return;
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        if (!RaisedByFault(info)) ::raise(signal);  // delivered once this handler returns
        return;
    }
    if ((previous.sa_flags & SA_RESETHAND) != 0) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
    }
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &previous.sa_mask, &saved);
    if (function)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (RaisedByFault(info)) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        watched::Watched view = watched::Find(address);
        if (view.slot != nullptr && MendWithZeroPages(view, address)) {
            errno = savedErrno;
            return;
        }
    }
    PassOn(signal, info, context);
    errno = savedErrno;
}

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_flags == b.sa_flags &&
           ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler);
}

// Once per process (per copy of the platform layer): false when the action
// cannot be set, and then no view is watched.
bool BusErrorHandlerInstalled() {
    static const bool installed = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) g_pageSize = static_cast<uintptr_t>(page);
        if (::sigaction(SIGBUS, nullptr, &g_previousBusActions[0]) != 0) return false;
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        struct sigaction replaced = {};
        if (::sigaction(SIGBUS, &action, &replaced) != 0) return false;
        if (!SameAction(replaced, g_previousBusActions[0])) {
            g_previousBusActions[1] = replaced;
            g_previousBusAction.store(1, std::memory_order_release);
        }
        return true;
    }();
    return installed;
}

ViewWatch PosixWatchView(View view, FileHandle file) {
    if (!BusErrorHandlerInstalled()) return kNoWatch;
    return watched::Claim(view, file);
}

// ---------------------------------------------------------------------------

LibraryHandle PosixLoadLibrary(const char* path) {
    if (path == nullptr) return nullptr;
    return ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PosixFindExport(LibraryHandle lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return ::dlsym(lib, name);
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The main program's link map entry has an empty name: its path is the
// executable's.
std::string LoadedObjectPath(LibraryHandle module) {
    struct link_map* map = nullptr;
    if (module == nullptr || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    if (map->l_name == nullptr || map->l_name[0] == '\0') return ExecutablePath();
    return map->l_name;
}

uint32_t PosixModuleFileName(LibraryHandle module, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    std::string path = module == nullptr ? ExecutablePath() : LoadedObjectPath(module);
    if (path.empty()) return 0;
    if (path.size() >= capacity) {  // cut, no 0 byte: GetModuleFileNameA's way
        std::memcpy(buffer, path.data(), capacity);
        return capacity;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
}

void AnchorOfThisObject() {}

// The object that holds this code, by address: its path as the loader has
// it, then a handle of our own to that same object (RTLD_NOLOAD: no new
// load).  Code of the program itself has the program's handle.
LibraryHandle PosixOwnLibrary() {
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(&AnchorOfThisObject), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    LibraryHandle library = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? library : ::dlopen(nullptr, RTLD_NOW);
}

// In the order of plat::Calls, one row for each of its groups: the file,
// its mapping, the watch over a view, the libraries.
// clang-format off
const Calls kDefault = {
    PosixOpen, PosixRead, PosixReadAt, PosixReadCachedAt, PosixClose, PosixFileSize,
    PosixCreateMapping, PosixMapView, PosixUnmapView, PosixCloseMapping,
    PosixWatchView, watched::Mended, watched::Release,
    PosixLoadLibrary, PosixFindExport, PosixOwnLibrary, PosixModuleFileName,
};
// clang-format on

Calls g_calls = kDefault;

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// gettext looks up the working folder at every lookup when a catalog's
// folder is relative (as it is for a library loaded by a relative path), so
// the folder is made absolute once, here.
std::string AbsoluteFolder(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    char resolved[PATH_MAX];
    return ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
}

size_t CopyText(const char* text, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    size_t n = std::min(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

// The text domains bound so far (see LocalizedString).
struct BoundDomain {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a name
    char name[64] = {};
};
BoundDomain g_boundDomains[8];

bool DomainBound(const char* domain) {
    for (const BoundDomain& slot : g_boundDomains)
        if (slot.state.load(std::memory_order_acquire) == 2 && std::strcmp(slot.name, domain) == 0) return true;
    return false;
}

void NoteDomainBound(const char* domain) {
    if (std::strlen(domain) >= sizeof g_boundDomains[0].name) return;
    for (BoundDomain& slot : g_boundDomains) {
        int free = 0;
        if (!slot.state.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
        std::strcpy(slot.name, domain);
        slot.state.store(2, std::memory_order_release);
        return;
    }
}

#if defined(__GLIBC__)
// glibc's count of the changes that can change a message's translation (a
// locale set, a domain bound, a catalog loaded); gettext's own cache of
// found translations is keyed by it, and its manual has a program that sets
// LANGUAGE while it runs add one to it.
extern "C" int _nl_msg_cat_cntr;

// The texts this thread was given, each with what gettext's own cache keys
// it by: the count above and the thread's message locale.  gettext takes a
// read lock of the whole process at every lookup, whose one word every
// thread of a scan would otherwise write for every file.  Plain fields
// only, so that a thread's end runs nothing of a library that may be gone.
struct RememberedText {
    int changes = -1;
    char locale[64];
    char domain[32];
    char fallback[64];
    const char* translation;  // gettext's, or null: the fallback itself
};
thread_local RememberedText t_remembered[4];
thread_local unsigned t_nextRemembered = 0;

bool Fits(const char* text, size_t capacity) { return std::strlen(text) < capacity; }

const char* RememberedTranslation(int changes, const char* locale, const char* domain, const char* fallback) {
    for (const RememberedText& r : t_remembered)
        if (r.changes == changes && std::strcmp(r.fallback, fallback) == 0 && std::strcmp(r.domain, domain) == 0 &&
            std::strcmp(r.locale, locale) == 0)
            return r.translation != nullptr ? r.translation : fallback;
    return nullptr;
}

void Remember(int changes, const char* locale, const char* domain, const char* fallback, const char* translation) {
    RememberedText& r = t_remembered[t_nextRemembered++ % std::size(t_remembered)];
    if (!Fits(locale, sizeof r.locale) || !Fits(domain, sizeof r.domain) || !Fits(fallback, sizeof r.fallback)) return;
    std::strcpy(r.locale, locale);
    std::strcpy(r.domain, domain);
    std::strcpy(r.fallback, fallback);
    r.translation = translation == fallback ? nullptr : translation;
    r.changes = changes;
}
#endif

// dgettext, each text looked up once a thread while nothing changes what
// gettext would give (glibc; elsewhere at every call).
const char* Translation(const char* domain, const char* fallback) {
#if defined(__GLIBC__)
    const int changes = __atomic_load_n(&_nl_msg_cat_cntr, __ATOMIC_RELAXED);
    const char* locale = ::nl_langinfo(_NL_LOCALE_NAME(LC_MESSAGES));
    if (const char* known = RememberedTranslation(changes, locale, domain, fallback)) return known;
    const char* translation = ::dgettext(domain, fallback);
    Remember(changes, locale, domain, fallback, translation);
    return translation;
#else
    return ::dgettext(domain, fallback);
#endif
}

}  // namespace

Calls& SystemCalls() { return g_calls; }
const Calls& DefaultCalls() { return kDefault; }

char PathSeparator() { return '/'; }

bool IsDoubleByteLead(unsigned char) { return false; }

void DisableThreadNotifications(void*) {}

void ShowInformationBox(void*, const char* caption, const char* text) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
}

// Each domain's catalog is bound once, by the first call that asks for it;
// gettext itself is thread-safe.  The domains bound so far are kept in a few
// slots that take no lock: two first calls that race bind the same folder,
// which gettext allows.  Past the last slot a domain is bound at every call,
// which is right, only slower.
size_t LocalizedString(LibraryHandle library, unsigned, const char* domain, const char* fallback, char* buffer,
                       size_t capacity) {
    if (domain == nullptr || fallback == nullptr)
        return CopyText(fallback != nullptr ? fallback : "", buffer, capacity);
    if (!DomainBound(domain)) {
        std::string folder = AbsoluteFolder(FolderOf(LoadedObjectPath(library))) + "/locale";
        ::bindtextdomain(domain, folder.c_str());
        ::bind_textdomain_codeset(domain, "CP1252");
        NoteDomainBound(domain);
    }
    return CopyText(Translation(domain, fallback), buffer, capacity);
}

}  // namespace plat

#endif
