// The engine object of MPP.DLL, as the bridge sees it: the first field of an
// object is the address of its method table, and every method takes the
// object's address first (COM style, same calling convention as the entry
// points).  Declared once, here, for the bridge, the engine stand-ins and the
// tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_abi.h"

struct ModApi;

// Slots that belong to the table but are never called by the bridge.
using ModApiUnusedMethod = int32_t(PLUGIN_CALL*)(ModApi* self);

struct ModApiMethods {
    ModApiUnusedMethod slot0;
    // Ends the object; it is not touched again.
    void(PLUGIN_CALL* Release)(ModApi* self);
    ModApiUnusedMethod slot2;
    // 0 when the engine accepted the module.  The data lives only during the
    // call: the engine copies what it keeps.
    int32_t(PLUGIN_CALL* LoadFromMemory)(ModApi* self, const void* data, uint32_t size);
    ModApiUnusedMethod slot4;
    // The bridge always asks for 44100 Hz, 2 channels, 16 bits; the result
    // is not looked at.
    int32_t(PLUGIN_CALL* SetMixFormat)(ModApi* self, int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
    // Bytes written into buffer (at most `size`); 0 when the song has ended.
    uint32_t(PLUGIN_CALL* Render)(ModApi* self, void* buffer, uint32_t size);
    ModApiUnusedMethod slot7;
    ModApiUnusedMethod slot8;
    ModApiUnusedMethod slot9;
    ModApiUnusedMethod slot10;
    ModApiUnusedMethod slot11;
    ModApiUnusedMethod slot12;
    ModApiUnusedMethod slot13;
    // Song length in whole seconds.
    uint32_t(PLUGIN_CALL* GetLength)(ModApi* self);
};

struct ModApi {
    const ModApiMethods* methods;
};

// MPP_GetModAPI: stores the address of a new engine object, for the caller's
// sole use, into *object.  Its result is not looked at.
using ModApiFactory = int32_t(PLUGIN_CALL*)(ModApi** object);

inline constexpr size_t ModApiSlot(size_t offset) { return offset / sizeof(void*); }
static_assert(ModApiSlot(offsetof(ModApiMethods, Release)) == 1);
static_assert(ModApiSlot(offsetof(ModApiMethods, LoadFromMemory)) == 3);
static_assert(ModApiSlot(offsetof(ModApiMethods, SetMixFormat)) == 5);
static_assert(ModApiSlot(offsetof(ModApiMethods, Render)) == 6);
static_assert(ModApiSlot(offsetof(ModApiMethods, GetLength)) == 14);
static_assert(sizeof(ModApiMethods) == 15 * sizeof(void*));
static_assert(offsetof(ModApi, methods) == 0);
