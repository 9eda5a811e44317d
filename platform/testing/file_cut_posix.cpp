// POSIX side of file_cut.h.
#if !defined(_WIN32)

#include "file_cut.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace plat::testing {

bool CutFile(const std::string& path, uint64_t size) { return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0; }

void InstallExitingFaultHandler() {}
void TolerateRaisedPageErrors(const void*, size_t) {}
int ToleratedPageErrors() { return 0; }

void* TakeAddressRange(size_t bytes) {
    void* range = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return range == MAP_FAILED ? nullptr : range;
}

bool CanRaisePageError() { return false; }
bool RaisePageError(const void*) { return false; }

bool CanCutMappedFiles() { return true; }

bool IsMapped(const void* address) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1));
    unsigned char resident = 0;
    return ::mincore(start, page, &resident) == 0;  // ENOMEM: nothing mapped there
}

std::string HostSystemPath(const std::string& path) { return path; }

size_t HeapBytesInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool StartSystemProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // Reaped by nobody: the test program ends soon after, and init adopts it.
    return true;
}

namespace {

std::atomic<int> g_ownFaults{0};
long g_page = 4096;

// The test's own region: one page that faults until the handler gives it a
// readable page.  SIGBUS: a page of a file of size 0; SIGSEGV: PROT_NONE.
// Atomic: the handler must see the page the faulting read was given.
std::atomic<void*> g_busPage{nullptr};
std::atomic<void*> g_segvPage{nullptr};

void OnOwnFault(int, siginfo_t* info, void*) {
    void* at = info->si_addr;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~static_cast<uintptr_t>(g_page - 1));
    if (page != g_busPage && page != g_segvPage) std::abort();  // not the test's own fault
    ++g_ownFaults;
    ::mmap(page, static_cast<size_t>(g_page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

void* BusPage() {
    char name[] = "/tmp/own_fault_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::unlink(name);
    void* page = ::mmap(nullptr, static_cast<size_t>(g_page), PROT_READ, MAP_PRIVATE, fd, 0);  // past the end: SIGBUS
    ::close(fd);
    return page;
}

}  // namespace

void InstallOwnFaultHandler() {
    g_page = ::sysconf(_SC_PAGESIZE);
    struct sigaction action = {};
    action.sa_sigaction = OnOwnFault;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    ::sigaction(SIGSEGV, &action, nullptr);
}

int ProvokeOwnFault(OwnFault kind) {
    std::atomic<void*>& slot = kind == OwnFault::kBusError ? g_busPage : g_segvPage;
    void* page = kind == OwnFault::kBusError
                     ? BusPage()
                     : ::mmap(nullptr, static_cast<size_t>(g_page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    slot.store(page);
    volatile const char* byte = static_cast<const char*>(page) + 16;
    (void)*byte;
    slot.store(nullptr);
    ::munmap(page, static_cast<size_t>(g_page));
    return g_ownFaults.load();
}

}  // namespace plat::testing

#endif
