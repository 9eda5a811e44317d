// Records, request bits, status codes and module types that cross the host
// boundary.  Declared once here, in the contract that module.dec,
// modshim.dll, the stand-ins and the tests all build against.
//
// Layout rules: little-endian integers, single-byte zero-terminated text
// fields of fixed width, address fields as pointers.  On 32-bit targets every
// offset and size is pinned below; on 64-bit targets only the address fields
// (and the alignment they bring) widen.
#pragma once

#include <cstddef>
#include <cstdint>

// One calling convention for every entry point, the engine factory and the
// engine's methods.
#if defined(_WIN32) && !defined(_WIN64)
#define PLUGIN_CALL __stdcall
#else
#define PLUGIN_CALL
#endif

// Linux: only names marked with this are exported (see the linker version
// scripts).  Windows: the .def files name the exports undecorated.
#if defined(_WIN32)
#define PLUGIN_EXPORT
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

using TStatus = int32_t;

// Status codes, the result of every entry point.
enum : TStatus {
    rcOK = 0,
    rcOpenFailed = 4,
    rcNotSupported = 9,
    rcNoLibrary = 11,
    rcEndOfStream = 100,
};

// Module kind, stored in one unsigned byte.
enum TModuleType : uint8_t {
    mtMOD = 0,
    mtS3M = 1,
    mtXM = 2,
    mtIT = 3,
    mtUnknown = 4,
};

// Request bits of TCheckFileRec::Flags; every other bit is ignored.
enum : uint32_t {
    cfTypeName = 0x4,
    cfInfo = 0x8,
    cfTitle = 0x200,
};

// Argument of comConfig.  The host owns the rest of the record.
struct TConfigRec {
    void* OwnerWindow;  // window handle owning the About box; null: no owner
};

// Argument of comPluginInfo.
struct TPluginInfoRec {
    char Name[256];  // name, zero bytes to the end of the field
    int32_t Value;   // written 1
};

// Argument of inPluginInfo.
struct TInputInfoRec {
    char Extensions[4096];  // extension list, zero bytes to the end
    char Extra[4096];       // all zero
};

// Argument of inCheckFile.
struct TCheckFileRec {
    const char* FileName;  // in: zero-terminated path
    uint32_t Flags;        // in: cfTypeName | cfInfo | cfTitle
    uint32_t Unused;       // neither read nor written
    char TypeName[256];    // out with cfTypeName
    char Info[4096];       // out with cfInfo
    char Title[4608];      // out with cfTitle: at most 35 bytes are written
    int32_t InfoMark;      // out: -1 whenever Info is written
};

// Argument of decOpen.  Out fields are written only on rcOK.
struct TDecOpenRec {
    const char* FileName;  // in
    uint32_t LengthMs;     // out: whole seconds times 1000
    void* Handle;          // out: the stream's engine object
    uint32_t OpenAux;      // out: always 2
};

// Argument of decRead.  All five out fields are written on every call.
struct TDecReadRec {
    void* Handle;            // in
    void* Buffer;            // in: Frames x 4 bytes
    uint32_t Frames;         // in
    uint32_t BytesWritten;   // out
    uint32_t SampleRate;     // out: 44100
    uint32_t BitsPerSample;  // out: 16
    uint32_t Channels;       // out: 2
    uint32_t ReadAux;        // out: 0
};

// Argument of decClose.
struct TDecCloseRec {
    void* Handle;  // in
};

// Every entry point: one record address in, a 32-bit status out.
using TEntryPoint = TStatus(PLUGIN_CALL*)(void* record);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(TConfigRec) == 4 && offsetof(TConfigRec, OwnerWindow) == 0);
static_assert(offsetof(TPluginInfoRec, Name) == 0 && offsetof(TPluginInfoRec, Value) == 256 &&
              sizeof(TPluginInfoRec) == 260);
static_assert(offsetof(TInputInfoRec, Extensions) == 0 && offsetof(TInputInfoRec, Extra) == 4096 &&
              sizeof(TInputInfoRec) == 8192);
static_assert(offsetof(TCheckFileRec, FileName) == 0 && offsetof(TCheckFileRec, Flags) == 4 &&
              offsetof(TCheckFileRec, TypeName) == 12 && offsetof(TCheckFileRec, Info) == 268 &&
              offsetof(TCheckFileRec, Title) == 4364 && offsetof(TCheckFileRec, InfoMark) == 8972 &&
              sizeof(TCheckFileRec) == 8976);
static_assert(offsetof(TDecOpenRec, FileName) == 0 && offsetof(TDecOpenRec, LengthMs) == 4 &&
              offsetof(TDecOpenRec, Handle) == 8 && offsetof(TDecOpenRec, OpenAux) == 12 && sizeof(TDecOpenRec) == 16);
static_assert(offsetof(TDecReadRec, Handle) == 0 && offsetof(TDecReadRec, Buffer) == 4 &&
              offsetof(TDecReadRec, Frames) == 8 && offsetof(TDecReadRec, BytesWritten) == 12 &&
              offsetof(TDecReadRec, SampleRate) == 16 && offsetof(TDecReadRec, BitsPerSample) == 20 &&
              offsetof(TDecReadRec, Channels) == 24 && offsetof(TDecReadRec, ReadAux) == 28 &&
              sizeof(TDecReadRec) == 32);
static_assert(sizeof(TDecCloseRec) == 4);
#endif
static_assert(sizeof(TModuleType) == 1);
static_assert(sizeof(TStatus) == 4);
