// The scripted MPP.DLL: see scripted_engine.h.  Tests may call it from
// several threads at once, so the script and the log sit behind a lock (this
// is a stand-in; the system's own libraries take none).
#include "scripted_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "file_cut.h"
#include "modapi.h"
#include "plugin_abi.h"

namespace scripted {
namespace {

struct Object : ModApi {
    // Numbered from 1 by the factory. scriptedReset starts the numbering again, so an object that
    // outlives a reset can share its ordinal with a newer one.
    uint32_t ordinal = 0;
    Script script;
    std::vector<unsigned char> module;  // the copy LoadFromMemory keeps
    // Counts the calls of Render, while position counts the bytes really written; the two advance
    // independently.
    uint32_t renderIndex = 0;
    uint32_t position = 0;
};

// The lock guards these fields only. An object's own renderIndex, position and module change
// outside it.
struct State {
    std::mutex lock;
    Script script;
    std::vector<Call> log;
    uint32_t objectsMade = 0;
};

State& Shared() {
    static State state;
    return state;
}

// Kept outside State, so Release can lower it without the lock. A reset leaves it alone: objects
// made earlier still count until released.
std::atomic<int32_t> g_liveObjects{0};

Object& Of(ModApi* self) { return *static_cast<Object*>(self); }

// Starts from a zeroed Call, so fields a method does not fill read as 0. It reads the ordinal from
// the object, which must still exist.
Call CallOn(ModApi* self, uint32_t slot) {
    Call call{};
    call.slot = slot;
    call.object = self != nullptr ? Of(self).ordinal : 0;
    call.self = reinterpret_cast<uintptr_t>(self);
    return call;
}

// Takes the lock itself, and std::mutex is not recursive: code that already holds it, such as the
// factory, must append to the log directly.
void Log(const Call& call) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.log.push_back(call);
}

// Slots 0, 2, 4 and 7 to 13: the bridge never calls them.
template <uint32_t Slot>
int32_t PLUGIN_CALL UnusedSlot(ModApi* self) {
    // A method is not told which slot it was called through, so the template gives each unused
    // slot a function of its own that knows its number.
    Log(CallOn(self, Slot));
    return 0;
}

void PLUGIN_CALL Release(ModApi* self) {
    // Must come before the delete, since the entry needs the object's ordinal.
    Log(CallOn(self, 1));
    delete &Of(self);
    g_liveObjects.fetch_sub(1);
}

int32_t PLUGIN_CALL LoadFromMemory(ModApi* self, const void* data, uint32_t size) {
    Object& object = Of(self);
    Call call = CallOn(self, 3);
    call.data = reinterpret_cast<uintptr_t>(data);
    call.args[0] = size;
    if (object.script.cutPath[0] != '\0')
        call.args[1] = plat::testing::CutFile(object.script.cutPath, object.script.cutTo);
    // The offset counts from 1 so that 0 can mean off: 4097 names data[4096].
    if (object.script.pageErrorAt != 0)
        call.args[1] = plat::testing::RaisePageError(static_cast<const char*>(data) + object.script.pageErrorAt - 1);
    call.checksum = Checksum(data, size);
    call.result = static_cast<uint32_t>(object.script.loadResult);
    // A refused load leaves the earlier copy in place.
    if (object.script.loadResult == 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        object.module.assign(bytes, bytes + size);
    }
    Log(call);
    return object.script.loadResult;
}

int32_t PLUGIN_CALL SetMixFormat(ModApi* self, int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    Call call = CallOn(self, 5);
    call.args[0] = static_cast<uint32_t>(sampleRate);
    call.args[1] = static_cast<uint32_t>(channels);
    call.args[2] = static_cast<uint32_t>(bitsPerSample);
    Log(call);
    return 0;
}

uint32_t PLUGIN_CALL Render(ModApi* self, void* buffer, uint32_t size) {
    Object& object = Of(self);
    const Script& script = object.script;
    // The scripted result is returned even when it exceeds the buffer; only the writing is
    // limited. With sizes {100, 5000} and a 4096-byte buffer, the second call writes 4096 bytes,
    // returns 5000 and leaves position at 4196.
    uint32_t result = object.renderIndex < script.renderSizeCount ? script.renderSizes[object.renderIndex] : 0;
    ++object.renderIndex;
    uint32_t written = std::min(result, size);
    auto* out = static_cast<unsigned char*>(buffer);
    for (uint32_t i = 0; i < written; ++i) out[i] = StreamByte(object.ordinal, object.position + i);
    object.position += written;

    Call call = CallOn(self, 6);
    call.data = reinterpret_cast<uintptr_t>(buffer);
    call.args[0] = size;
    call.result = result;
    Log(call);
    return result;
}

uint32_t PLUGIN_CALL GetLength(ModApi* self) {
    uint32_t seconds = Of(self).script.lengthSeconds;
    Call call = CallOn(self, 14);
    call.result = seconds;
    Log(call);
    return seconds;
}

// The order is the ABI: each entry's index must equal the slot number that its method passes to
// CallOn.
const ModApiMethods kMethods = {
    UnusedSlot<0>,  Release,        UnusedSlot<2>,  LoadFromMemory, UnusedSlot<4>,
    SetMixFormat,   Render,         UnusedSlot<7>,  UnusedSlot<8>,  UnusedSlot<9>,
    UnusedSlot<10>, UnusedSlot<11>, UnusedSlot<12>, UnusedSlot<13>, GetLength,
};

}  // namespace
}  // namespace scripted

using namespace scripted;

// Its result is not looked at by the bridge: a value other than 0 shows that.
extern "C" PLUGIN_EXPORT int32_t PLUGIN_CALL MPP_GetModAPI(ModApi** object) {
    State& state = Shared();
    // Held to the end, so the ordinal, the script copy and the log entry belong together when
    // several threads make objects.
    std::lock_guard<std::mutex> hold(state.lock);
    Call call{};
    call.slot = kFactoryCall;
    if (!state.script.factoryStoresNoObject) {
        auto* made = new Object;
        made->methods = &kMethods;
        made->ordinal = ++state.objectsMade;
        made->script = state.script;
        g_liveObjects.fetch_add(1);
        *object = made;
        call.object = made->ordinal;
        call.self = reinterpret_cast<uintptr_t>(static_cast<ModApi*>(made));
    }
    state.log.push_back(call);
    return 0x5EED;
}

extern "C" PLUGIN_EXPORT void scriptedReset() {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.script = Script{};
    state.log.clear();
    state.objectsMade = 0;
}

extern "C" PLUGIN_EXPORT void scriptedSetScript(const Script* script) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.script = *script;
    // Render trusts this count as the bound of its index into renderSizes, so 20 becomes 16 here.
    state.script.renderSizeCount = std::min(state.script.renderSizeCount, kMaxRenderSizes);
}

extern "C" PLUGIN_EXPORT uint32_t scriptedCallLog(Call* calls, uint32_t capacity) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    uint32_t count = static_cast<uint32_t>(state.log.size());
    // Copies the oldest entries first. The result is the full count, so a value above capacity
    // tells the caller that entries were left out.
    std::copy_n(state.log.begin(), std::min(count, capacity), calls);
    return count;
}

extern "C" PLUGIN_EXPORT int32_t scriptedLiveObjects() { return g_liveObjects.load(); }

extern "C" PLUGIN_EXPORT void scriptedNote(const char* note) {
    Call call{};
    call.slot = kNote;
    // A longer note is cut to 23 bytes; the zeroed Call supplies the terminator.
    size_t length = std::min<size_t>(std::strlen(note), kNoteCapacity - 1);
    std::memcpy(call.note, note, length);
    Log(call);
}
