// The views under watch, for the fault handlers of platform_posix.cpp and
// platform_win32.cpp.  Private to the platform layer.
//
// A fault handler runs on the faulting thread at any point of any code, so
// it may take no lock and allocate nothing: the registry is a fixed array of
// slots made of atomics.  A slot is claimed by a compare-and-swap on `taken`;
// its fields change only under an odd `sequence`, and a handler trusts what
// it read only when `sequence` was the same even number before and after.
// A watched view's own slot never changes while its reader runs, so a slot
// in mid-change is never the one a fault belongs to and is passed over.
// The sequence and the fields are sequentially consistent atomics, which
// makes that rule hold without fences (and ThreadSanitizer can follow it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform.h"

namespace plat {
namespace watched {

// More views than this read at the same moment in one process: the next
// watch is refused.
inline constexpr int32_t kSlots = 256;

// What became of a watched view.
enum Mend : uint32_t {
    kWhole = 0,    // its pages are the file's
    kMending = 1,  // a handler is putting memory in place
    kMended = 2,   // a fault was mended: from some page on, it is no longer the file
    kLost = 3,     // a mend failed: the address is no longer the platform's to free
};

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uint32_t> sequence{0};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<FileHandle> file{kNoFile};
    std::atomic<uint32_t> mend{kWhole};
};

// A handler may only touch atomics that need no lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<uintptr_t>::is_always_lock_free && std::atomic<FileHandle>::is_always_lock_free);

// Constant-initialized: zero slots are free slots, before any constructor.
inline Slot g_slots[kSlots];

inline void Publish(Slot& slot, uintptr_t begin, uintptr_t end, FileHandle file) {
    slot.sequence.fetch_add(1);  // odd: changing
    slot.begin.store(begin);
    slot.end.store(end);
    slot.file.store(file);
    slot.mend.store(kWhole);
    slot.sequence.fetch_add(1);  // even: stable
}

// The slot of a new watch, or kNoWatch when all are taken.
inline ViewWatch Claim(const View& view, FileHandle file) {
    if (view.data == nullptr || view.length == 0) return kNoWatch;
    const auto begin = reinterpret_cast<uintptr_t>(view.data);
    for (int32_t i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        Publish(g_slots[i], begin, begin + view.length, file);
        return i;
    }
    return kNoWatch;
}

inline bool Valid(ViewWatch watch) { return watch >= 0 && watch < kSlots; }

inline bool Mended(ViewWatch watch) {
    return Valid(watch) && g_slots[watch].mend.load(std::memory_order_acquire) != kWhole;
}

// Ends the watch; what became of its view.
inline ViewState Release(ViewWatch watch) {
    if (!Valid(watch)) return ViewState::kWhole;
    const uint32_t mend = g_slots[watch].mend.load(std::memory_order_acquire);
    Publish(g_slots[watch], 0, 0, kNoFile);
    g_slots[watch].taken.store(false, std::memory_order_release);
    if (mend == kWhole) return ViewState::kWhole;
    return mend == kMended ? ViewState::kMended : ViewState::kLost;
}

// A stable copy of a slot's view, as a handler sees it.
struct Watched {
    Slot* slot = nullptr;
    uintptr_t begin = 0;
    uintptr_t end = 0;
    FileHandle file = kNoFile;
};

// The watched view that holds `address`, if any.  Safe in a signal handler.
inline Watched Find(uintptr_t address) {
    for (Slot& slot : g_slots) {
        if (!slot.taken.load(std::memory_order_acquire)) continue;
        const uint32_t before = slot.sequence.load();
        if (before % 2 != 0) continue;
        Watched found{&slot, slot.begin.load(), slot.end.load(), slot.file.load()};
        if (slot.sequence.load() != before) continue;
        if (address >= found.begin && address < found.end) return found;
    }
    return {};
}

}  // namespace watched
}  // namespace plat
