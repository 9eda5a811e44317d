// Windows side of file_cut.h.
#if defined(_WIN32)

#include "file_cut.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace plat::testing {
namespace {

bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

uint64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return UINT64_MAX;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool CutHere(const std::string& path, uint64_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    bool cut = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return cut;
}

// The host system's truncate, then a wait (bounded) for the size to show:
// Wine does not wait for a program of the host system.
bool CutFromHostSystem(const std::string& path, uint64_t size) {
    if (!StartSystemProgram({"/usr/bin/truncate", "-s", std::to_string(size), HostSystemPath(path)})) return false;
    for (int i = 0; i < 10000; ++i) {
        if (SizeOf(path) == size) return true;
        Sleep(1);
    }
    return false;
}

std::string Quoted(const std::string& arg) { return "\"" + arg + "\""; }

std::atomic<int> g_ownFaults{0};
// Atomic: the handler must see the page the faulting read was given.
std::atomic<char*> g_ownPage{nullptr};

LONG CALLBACK OnOwnFault(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    auto* at = reinterpret_cast<char*>(record.ExceptionInformation[1]);
    char* page = g_ownPage.load();
    if (page == nullptr || at < page || at >= page + 4096) return EXCEPTION_CONTINUE_SEARCH;
    ++g_ownFaults;
    DWORD previous = 0;
    VirtualProtect(page, 4096, PAGE_READONLY, &previous);
    return EXCEPTION_CONTINUE_EXECUTION;
}

std::atomic<uintptr_t> g_toleratedBegin{0};
std::atomic<uintptr_t> g_toleratedEnd{0};
std::atomic<int> g_toleratedFaults{0};

LONG CALLBACK OnFaultThenExit(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const DWORD code = record.ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_IN_PAGE_ERROR) return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t at = record.NumberParameters >= 2 ? record.ExceptionInformation[1] : 0;
    if (code == EXCEPTION_IN_PAGE_ERROR && at >= g_toleratedBegin.load() && at < g_toleratedEnd.load()) {
        ++g_toleratedFaults;
        return EXCEPTION_CONTINUE_EXECUTION;  // raised by RaiseException: it returns
    }
    ExitProcess(kHostHandlerExit);
}

}  // namespace

void InstallExitingFaultHandler() { AddVectoredExceptionHandler(0, OnFaultThenExit); }

void TolerateRaisedPageErrors(const void* begin, size_t length) {
    g_toleratedBegin.store(reinterpret_cast<uintptr_t>(begin));
    g_toleratedEnd.store(reinterpret_cast<uintptr_t>(begin) + length);
}

int ToleratedPageErrors() { return g_toleratedFaults.load(); }

void* TakeAddressRange(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

bool CanRaisePageError() { return true; }

// The record the system gives: a read, its address, the I/O status.  A
// handler that does not mend it lets the exception go on, and the process
// ends, as it would for a real in-page error.
bool RaisePageError(const void* address) {
    constexpr ULONG_PTR kDeviceNotConnected = 0xC000009D;  // the NTSTATUS of a share gone away
    const ULONG_PTR information[3] = {0, reinterpret_cast<ULONG_PTR>(address), kDeviceNotConnected};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, information);
    return true;
}

bool IsMapped(const void* address) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(address, &info, sizeof info) != 0 && info.State != MEM_FREE;
}

size_t HeapBytesInUse() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    size_t used = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return used;
}

std::string HostSystemPath(const std::string& path) {
    std::string host = path.size() > 2 && path[1] == ':' ? path.substr(2) : path;
    for (char& c : host)
        if (c == '\\') c = '/';
    return host;
}

bool CanCutMappedFiles() { return RunsUnderWine(); }

bool CutFile(const std::string& path, uint64_t size) {
    if (CutHere(path, size)) return true;
    return GetLastError() == ERROR_USER_MAPPED_FILE && RunsUnderWine() && CutFromHostSystem(path, size);
}

bool StartSystemProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || !RunsUnderWine()) return false;
    std::string command;
    for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + Quoted(arg);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[0].c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A host's handler: last in the chain, so that every handler the process
// has runs before it.
void InstallOwnFaultHandler() { AddVectoredExceptionHandler(0, OnOwnFault); }

// Windows has one kind: an access violation on a page without access.
int ProvokeOwnFault(OwnFault) {
    char* page = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    g_ownPage.store(page);
    volatile const char* byte = page + 16;
    (void)*byte;
    g_ownPage.store(nullptr);
    VirtualFree(page, 0, MEM_RELEASE);
    return g_ownFaults.load();
}

}  // namespace plat::testing

#endif
