// MPP.DLL stand-in: a real module engine over libopenmpt.
//
// One engine object per MPP_GetModAPI call.  The object plays whatever
// libopenmpt can load (MOD and its 15-sample and NoiseTracker kin, STM, S3M,
// XM, IT and the rest), mixes 16-bit interleaved stereo at 44100 Hz without
// dither and plays the song once, without looping.
//
// libopenmpt is reached through its C API, which reports failure by value and
// lets no exception out; the object itself is allocated without throwing, so
// nothing thrown crosses a method or the factory.  libopenmpt's log output is
// silenced: the engine writes nothing anywhere.
//
// Threads: an object may be used from any thread, one call at a time;
// different objects are independent.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "engine_version.h"
#include "modapi.h"

namespace {

// Results of LoadFromMemory and SetMixFormat.
enum : int32_t {
    kAccepted = 0,
    kNoData = 1,         // null address or 0 bytes
    kNotAModule = 2,     // libopenmpt could not load the data
    kFormatRefused = 3,  // SetMixFormat: anything but 44100 Hz, 2 channels, 16 bits
    kNoObject = 4,       // MPP_GetModAPI: no memory for an object
};

constexpr int32_t kMixRate = 44100;
constexpr int32_t kMixChannels = 2;
constexpr int32_t kMixBits = 16;
constexpr uint32_t kFrameBytes = kMixChannels * kMixBits / 8;

// The bridge reports the length as seconds x 1000 in 32 bits; longer songs
// are reported as the longest length that product can hold.
constexpr double kLongestLengthSeconds = std::numeric_limits<uint32_t>::max() / 1000;

struct Engine {
    ModApi api;  // first: the object's address is the engine's address
    openmpt_module* module = nullptr;
    int32_t mixRate = kMixRate;
};

Engine* EngineOf(ModApi* self) { return reinterpret_cast<Engine*>(self); }

void DropModule(Engine* engine) {
    if (engine->module != nullptr) openmpt_module_destroy(engine->module);
    engine->module = nullptr;
}

// Slots 0, 2, 4 and 7 to 13: they do nothing and report 0.
int32_t PLUGIN_CALL UnusedSlot(ModApi*) { return 0; }

void PLUGIN_CALL Release(ModApi* self) {
    Engine* engine = EngineOf(self);
    DropModule(engine);
    delete engine;
}

// Replaces the object's module.  libopenmpt copies what it keeps, so `data`
// may go away once this returns.  A rejected load leaves the object with no
// module at all (Render gives 0, GetLength 0): the object always reflects
// the last load.
int32_t PLUGIN_CALL LoadFromMemory(ModApi* self, const void* data, uint32_t size) {
    Engine* engine = EngineOf(self);
    DropModule(engine);
    if (data == nullptr || size == 0) return kNoData;
    engine->module = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                        openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (engine->module == nullptr) return kNotAModule;
    // Without dither a module renders the same bytes every time, so renders
    // can be compared byte for byte; dither would only add noise below one
    // 16-bit step.
    openmpt_module_ctl_set_integer(engine->module, "dither", 0);
    return kAccepted;
}

// Only 44100 Hz, 2 channels, 16 bits is mixed; any other request is refused
// and the object keeps that format, which it also has from the start.
int32_t PLUGIN_CALL SetMixFormat(ModApi* self, int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    if (sampleRate != kMixRate || channels != kMixChannels || bitsPerSample != kMixBits) return kFormatRefused;
    EngineOf(self)->mixRate = sampleRate;
    return kAccepted;
}

// libopenmpt stores 16-bit samples, so a host buffer at an odd address is
// filled through an aligned block on the stack.
uint32_t RenderThroughScratch(Engine* engine, unsigned char* buffer, uint32_t frames) {
    int16_t scratch[2 * 1024];
    const uint32_t blockFrames = sizeof scratch / kFrameBytes;
    uint32_t done = 0;
    while (done < frames) {
        uint32_t want = frames - done < blockFrames ? frames - done : blockFrames;
        size_t got = openmpt_module_read_interleaved_stereo(engine->module, engine->mixRate, want, scratch);
        std::memcpy(buffer + done * kFrameBytes, scratch, got * kFrameBytes);
        done += static_cast<uint32_t>(got);
        if (got < want) break;
    }
    return done;
}

// Mixes size / 4 whole frames straight into the host's buffer and returns the
// bytes written: fewer than asked for in the song's last block, 0 once the
// song has ended, with no module, or for a buffer smaller than one frame.
uint32_t PLUGIN_CALL Render(ModApi* self, void* buffer, uint32_t size) {
    Engine* engine = EngineOf(self);
    uint32_t frames = size / kFrameBytes;
    if (engine->module == nullptr || buffer == nullptr || frames == 0) return 0;
    if (reinterpret_cast<uintptr_t>(buffer) % alignof(int16_t) != 0)
        return RenderThroughScratch(engine, static_cast<unsigned char*>(buffer), frames) * kFrameBytes;
    size_t got =
        openmpt_module_read_interleaved_stereo(engine->module, engine->mixRate, frames, static_cast<int16_t*>(buffer));
    return static_cast<uint32_t>(got) * kFrameBytes;
}

// The song's length in whole seconds, rounded to the nearest second: the
// figure a player shows is then off by at most half a second either way,
// where rounding down would show a 2:59.9 song as 2:59.  A song that lasts
// at all reports at least 1 second, since players read 0 as "length
// unknown".  0 with no module.
uint32_t PLUGIN_CALL GetLength(ModApi* self) {
    Engine* engine = EngineOf(self);
    if (engine->module == nullptr) return 0;
    double seconds = openmpt_module_get_duration_seconds(engine->module);
    if (!(seconds > 0)) return 0;  // also NaN
    if (seconds >= kLongestLengthSeconds) return static_cast<uint32_t>(kLongestLengthSeconds);
    double rounded = std::floor(seconds + 0.5);
    return rounded < 1 ? 1 : static_cast<uint32_t>(rounded);
}

const ModApiMethods kMethods = {
    UnusedSlot, Release,    UnusedSlot, LoadFromMemory, UnusedSlot, SetMixFormat, Render,    UnusedSlot,
    UnusedSlot, UnusedSlot, UnusedSlot, UnusedSlot,     UnusedSlot, UnusedSlot,   GetLength,
};

}  // namespace

// Stores a new engine object, with no module and the 44100/2/16 format, into
// *object; the caller ends it with Release.  0 on success; when no memory is
// left, *object is set to null and the result is non-zero.
extern "C" PLUGIN_EXPORT int32_t PLUGIN_CALL MPP_GetModAPI(ModApi** object) {
    if (object == nullptr) return kNoObject;
    Engine* engine = new (std::nothrow) Engine{};
    if (engine != nullptr) engine->api.methods = &kMethods;
    *object = engine != nullptr ? &engine->api : nullptr;
    return engine != nullptr ? kAccepted : kNoObject;
}

// The engine's name and the version of the libopenmpt it runs on, as that
// library reports it (so the shared library a native build loads, not the
// headers it was built with).  Any thread.
extern "C" PLUGIN_EXPORT uint32_t PLUGIN_CALL MPP_GetEngineVersion(char* text, uint32_t size) {
    static_assert(std::is_same_v<decltype(&MPP_GetEngineVersion), EngineVersionFunction>);
    const char* version = openmpt_get_string("library_version");
    char whole[64];
    int length = std::snprintf(whole, sizeof whole, "libopenmpt %s", version != nullptr ? version : "");
    openmpt_free_string(version);
    if (length < 0) length = 0;
    uint32_t wholeLength = std::min<uint32_t>(static_cast<uint32_t>(length), sizeof whole - 1);
    if (text != nullptr && size > 0) {
        uint32_t copied = std::min(wholeLength, size - 1);
        std::memcpy(text, whole, copied);
        text[copied] = '\0';
    }
    return wholeLength;
}
