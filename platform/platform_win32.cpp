// Windows side of the platform layer: the Windows functions themselves.
#if defined(_WIN32)

#include "platform.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "watched_views.h"

namespace plat {
namespace {

HANDLE ToHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

// A reserved device name (AUX, COM1, ...: in any folder, with any
// extension) opens the device, and the open itself or a read of it may wait
// for ever; a pipe waits for its writer.  The name is asked first, so a
// device is never opened, and what was opened is kept only if it is a disk
// file: nothing is read before that is known.
FileHandle WinOpen(const char* path) {
    if (path == nullptr || NamesDosDevice(path)) return kNoFile;
    HFILE h = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    if (h == HFILE_ERROR) return kNoFile;
    if (GetFileType(ToHandle(static_cast<FileHandle>(h))) != FILE_TYPE_DISK) {
        _lclose(h);
        return kNoFile;
    }
    return static_cast<FileHandle>(h);
}

bool WinSeek(FileHandle f, int32_t offset) {
    if (offset < 0) return false;
    return _llseek(static_cast<HFILE>(f), offset, FILE_BEGIN) == offset;
}

int32_t WinRead(FileHandle f, void* buffer, int32_t n) {
    if (n <= 0) return 0;
    UINT got = _lread(static_cast<HFILE>(f), buffer, static_cast<UINT>(n));
    return got == static_cast<UINT>(HFILE_ERROR) ? 0 : static_cast<int32_t>(got);
}

int32_t WinReadAt(FileHandle f, int32_t offset, void* buffer, int32_t n) {
    return WinSeek(f, offset) ? WinRead(f, buffer, n) : 0;
}

// The four file functions cannot ask what the cache holds.
int32_t WinReadCachedAt(FileHandle, int32_t, void*, int32_t) { return -1; }

void WinClose(FileHandle f) {
    if (f != kNoFile) _lclose(static_cast<HFILE>(f));
}

uint32_t WinFileSize(FileHandle f) { return GetFileSize(ToHandle(f), nullptr); }

MappingHandle WinCreateMapping(FileHandle f) {
    return CreateFileMappingA(ToHandle(f), nullptr, PAGE_READONLY, 0, 0, nullptr);
}

View WinMapView(MappingHandle m) {
    void* data = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) return {};
    MEMORY_BASIC_INFORMATION info;
    size_t length = VirtualQuery(data, &info, sizeof info) != 0 ? info.RegionSize : 0;
    return {data, length};
}

// A mended view is private memory by then, and is released as such; a lost
// one's address may be another's by now and is left alone.
void WinUnmapView(View v, ViewState state) {
    if (v.data == nullptr || state == ViewState::kLost) return;
    if (state == ViewState::kMended)
        VirtualFree(const_cast<void*>(v.data), 0, MEM_RELEASE);
    else
        UnmapViewOfFile(v.data);
}

void WinCloseMapping(MappingHandle m) {
    if (m != nullptr) CloseHandle(m);
}

// ---------------------------------------------------------------------------
// Read faults under a watched view: an in-page error (the pages of a file on
// a share or medium that went away), or an access violation on reading (a
// file shortened by a program that is not bound by Windows' rule against
// cutting a mapped file, as under Wine).  The handler puts private memory
// at the view's address holding what the file still has, zeros after it,
// and lets the read run again.  The engine's code is never left half way.
// Every other exception is passed on to the next handler.

constexpr ULONG_PTR kReadAccess = 0;  // ExceptionInformation[0] of a read

bool IsReadFault(const EXCEPTION_RECORD& record) {
    if (record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR && record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return false;
    return record.NumberParameters >= 2 && record.ExceptionInformation[0] == kReadAccess;
}

// Reads from the start of the file into the whole region; what the file no
// longer has stays zero.
void FillFromFile(FileHandle file, void* region, size_t length) {
    auto* out = static_cast<char*>(region);
    size_t done = 0;
    while (done < length) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(done);
        DWORD want = static_cast<DWORD>(length - done < 0x10000000 ? length - done : 0x10000000);
        DWORD got = 0;
        if (!::ReadFile(ToHandle(file), out + done, want, &got, &at) || got == 0) break;
        done += got;
    }
}

bool MendWithFileBytes(const watched::Watched& view) {
    void* base = reinterpret_cast<void*>(view.begin);
    const size_t length = view.end - view.begin;
    if (!UnmapViewOfFile(base)) return false;
    void* region = VirtualAlloc(base, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region != base) {  // another thread took the address meanwhile
        if (region != nullptr) VirtualFree(region, 0, MEM_RELEASE);
        return false;
    }
    FillFromFile(view.file, region, length);
    DWORD previous = 0;
    VirtualProtect(region, length, PAGE_READONLY, &previous);
    return true;
}

// Private memory at the view's address: the mend of another thread is in
// place, and a read there runs again.
bool IsMendedMemory(const watched::Watched& view) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void*>(view.begin), &info, sizeof info) != 0 && info.Type == MEM_PRIVATE &&
           info.State == MEM_COMMIT;
}

// One thread mends; a second one that faults in the same view meanwhile
// waits for it and runs its read again over the mended memory.
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (!IsReadFault(record)) return EXCEPTION_CONTINUE_SEARCH;
    watched::Watched view = watched::Find(static_cast<uintptr_t>(record.ExceptionInformation[1]));
    if (view.slot == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    uint32_t state = watched::kWhole;
    if (!view.slot->mend.compare_exchange_strong(state, watched::kMending, std::memory_order_acq_rel)) {
        while ((state = view.slot->mend.load(std::memory_order_acquire)) == watched::kMending) Sleep(0);
        return state == watched::kMended && IsMendedMemory(view) ? EXCEPTION_CONTINUE_EXECUTION
                                                                 : EXCEPTION_CONTINUE_SEARCH;
    }
    // A failed mend may have let the view go already: its address is no
    // longer ours to free.
    const bool mended = MendWithFileBytes(view);
    view.slot->mend.store(mended ? watched::kMended : watched::kLost, std::memory_order_release);
    return mended ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// Once per process (per copy of the platform layer), first in the chain.
bool ExceptionHandlerInstalled() {
    static const bool installed = AddVectoredExceptionHandler(1, OnException) != nullptr;
    return installed;
}

ViewWatch WinWatchView(View view, FileHandle file) {
    if (!ExceptionHandlerInstalled()) return kNoWatch;
    return watched::Claim(view, file);
}

// ---------------------------------------------------------------------------

LibraryHandle WinLoadLibrary(const char* path) { return path != nullptr ? LoadLibraryA(path) : nullptr; }

void* WinFindExport(LibraryHandle lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void AnchorOfThisModule() {}

// The module that holds this code, by address; the reference count is left
// as it is (the module is loaded while its code runs).
LibraryHandle WinOwnLibrary() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&AnchorOfThisModule), &module))
        return nullptr;
    return module;
}

uint32_t WinModuleFileName(LibraryHandle module, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    return GetModuleFileNameA(static_cast<HMODULE>(module), buffer, capacity);
}

// In the order of plat::Calls, one row for each of its groups: the file,
// its mapping, the watch over a view, the libraries.
// clang-format off
const Calls kDefault = {
    WinOpen, WinRead, WinReadAt, WinReadCachedAt, WinClose, WinFileSize,
    WinCreateMapping, WinMapView, WinUnmapView, WinCloseMapping,
    WinWatchView, watched::Mended, watched::Release,
    WinLoadLibrary, WinFindExport, WinOwnLibrary, WinModuleFileName,
};
// clang-format on

Calls g_calls = kDefault;

size_t CopyText(const char* text, char* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    size_t n = strlen(text);
    if (n > capacity - 1) n = capacity - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

Calls& SystemCalls() { return g_calls; }
const Calls& DefaultCalls() { return kDefault; }

// The system's own rule (ntdll's RtlIsDosDeviceName_U, which the opening
// of a file follows), not a list of ours: the forms that count are many
// (an extension, trailing spaces or a colon after the name, superscript
// digits) and have changed between versions of Windows, and a real file
// whose name only looks like one (com0.mod, \\?\C:\music\aux.mod) stays
// playable.  The function has been in ntdll since the first Windows NT.
using IsDosDeviceName = ULONG(WINAPI*)(const wchar_t*);

IsDosDeviceName DosDeviceRule() {
    static const IsDosDeviceName rule = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr ? reinterpret_cast<IsDosDeviceName>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlIsDosDeviceName_U")))
                                : nullptr;
    }();
    return rule;
}

bool NamesDosDevice(const wchar_t* path) {
    const IsDosDeviceName rule = DosDeviceRule();
    return path != nullptr && rule != nullptr && rule(path) != 0;
}

// In the ANSI code page, as _lopen reads the name.  A name that cannot be
// converted is no device's: the open fails on it or finds a file.
bool NamesDosDevice(const char* path) {
    if (path == nullptr) return false;
    const int wide = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (wide <= 0) return false;
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[static_cast<size_t>(wide)]);
    if (!text || MultiByteToWideChar(CP_ACP, 0, path, -1, text.get(), wide) != wide) return false;
    return NamesDosDevice(text.get());
}

char PathSeparator() { return '\\'; }

bool IsDoubleByteLead(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

void DisableThreadNotifications(void* instance) { DisableThreadLibraryCalls(static_cast<HMODULE>(instance)); }

void ShowInformationBox(void* owner, const char* caption, const char* text) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONINFORMATION);
}

size_t LocalizedString(LibraryHandle library, unsigned id, const char*, const char* fallback, char* buffer,
                       size_t capacity) {
    if (capacity == 0) return 0;
    int n = LoadStringA(static_cast<HMODULE>(library), id, buffer,
                        static_cast<int>(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity));
    if (n > 0) return static_cast<size_t>(n);
    return CopyText(fallback, buffer, capacity);
}

}  // namespace plat

#endif
