// A scripted MPP.DLL for tests: the same ABI as the engine (MPP_GetModAPI and
// the ModApi table), with behaviour a test sets and a log of every call the
// test reads back.  A stand-in outside the system.
//
// Each object takes a copy of the script when it is made.  LoadFromMemory
// copies the data it is handed, as a real engine must, and logs its size and
// checksum; Render writes StreamByte(object, position) for each byte, so that
// a test sees where in its stream each block lies.  A call to a slot the
// bridge never calls is logged with its slot number; tests assert that none
// happened.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scripted {

inline constexpr uint32_t kMaxRenderSizes = 16;
inline constexpr uint32_t kCutPathCapacity = 512;

struct Script {
    int32_t loadResult = 0;        // LoadFromMemory's result: 0 accepts
    uint32_t lengthSeconds = 0;    // GetLength's result
    uint32_t renderSizeCount = 0;  // entries of renderSizes in use
    // Render's results in order; after the last one, 0.  Each call writes
    // min(result, buffer size) bytes.
    uint32_t renderSizes[kMaxRenderSizes] = {};
    int32_t factoryStoresNoObject = 0;  // MPP_GetModAPI leaves *object as it was
    // When cutPath is not empty, LoadFromMemory first shortens that file to
    // cutTo bytes, as another program would while the engine loads it, and
    // then reads all the data it was handed, past the new end too.
    char cutPath[kCutPathCapacity] = {};
    uint32_t cutTo = 0;
    // When not 0, LoadFromMemory first finds the page at data[pageErrorAt -
    // 1] unreadable (Windows: an in-page error raised at that address, as
    // for a file whose share or medium went away), then reads all the data.
    uint32_t pageErrorAt = 0;
};

// What the log's `slot` holds besides a method slot (0 to 14).
enum : uint32_t {
    kFactoryCall = 100,  // MPP_GetModAPI
    kNote = 101,         // a note of the test's own (scriptedNote)
};

inline constexpr uint32_t kNoteCapacity = 24;

struct Call {
    uint32_t slot;
    uint32_t object;  // ordinal of the object, 1 for the first since the reset; 0: none
    uintptr_t self;   // the object's address
    uintptr_t data;   // LoadFromMemory: data; Render: buffer
    // LoadFromMemory: size, and 1 when the script's cut or page error was made;
    // SetMixFormat: rate, channels, bits; Render: size
    uint32_t args[3];
    uint32_t result;    // what the call returned
    uint32_t checksum;  // LoadFromMemory: Checksum of the data handed over
    char note[kNoteCapacity];
};

// FNV-1a over the bytes: the test computes it over the file it wrote.
inline uint32_t Checksum(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The byte that Render writes at `position` of object `ordinal`'s stream.
inline unsigned char StreamByte(uint32_t ordinal, uint32_t position) {
    return static_cast<unsigned char>(position * 7u + ordinal * 101u + position / 256u);
}

// The test functions MPP.DLL exports besides MPP_GetModAPI, by these names.
using ResetFn = void (*)();                                      // scriptedReset: default script, empty log
using SetScriptFn = void (*)(const Script* script);              // scriptedSetScript
using CallLogFn = uint32_t (*)(Call* calls, uint32_t capacity);  // scriptedCallLog: count, copies up to capacity
using LiveObjectsFn = int32_t (*)();                             // scriptedLiveObjects: made and not yet released
using NoteFn = void (*)(const char* note);                       // scriptedNote: logs a note in call order

}  // namespace scripted
