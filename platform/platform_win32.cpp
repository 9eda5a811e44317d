// Windows side of the platform layer: the Windows functions themselves.
#if defined(_WIN32)

#include "platform.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace plat {
namespace {

HANDLE ToHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

FileHandle WinOpen(const char* path) {
    if (path == nullptr) return kNoFile;
    HFILE h = _lopen(path, OF_READ | OF_SHARE_DENY_NONE);
    return h == HFILE_ERROR ? kNoFile : static_cast<FileHandle>(h);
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

void WinUnmapView(View v) {
    if (v.data != nullptr) UnmapViewOfFile(v.data);
}

void WinCloseMapping(MappingHandle m) {
    if (m != nullptr) CloseHandle(m);
}

LibraryHandle WinLoadLibrary(const char* path) { return path != nullptr ? LoadLibraryA(path) : nullptr; }

void* WinFindExport(LibraryHandle lib, const char* name) {
    if (lib == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

LibraryHandle WinLoadedModuleByName(const char* name) { return name != nullptr ? GetModuleHandleA(name) : nullptr; }

uint32_t WinModuleFileName(LibraryHandle module, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    return GetModuleFileNameA(static_cast<HMODULE>(module), buffer, capacity);
}

// In the order of plat::Calls, one row for each of its groups: the file,
// its mapping, the libraries.
// clang-format off
const Calls kDefault = {
    WinOpen, WinSeek, WinRead, WinClose, WinFileSize,
    WinCreateMapping, WinMapView, WinUnmapView, WinCloseMapping,
    WinLoadLibrary, WinFindExport, WinLoadedModuleByName, WinModuleFileName,
};
// clang-format on

Calls g_calls = kDefault;

void AnchorOfThisModule() {}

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

char PathSeparator() { return '\\'; }

bool IsDoubleByteLead(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

void DisableThreadNotifications(void* instance) { DisableThreadLibraryCalls(static_cast<HMODULE>(instance)); }

void ShowInformationBox(void* owner, const char* caption, const char* text) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONINFORMATION);
}

LibraryHandle OwnLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&AnchorOfThisModule), &module);
    return module;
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
