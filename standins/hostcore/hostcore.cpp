/*
 * Wraps malloc and free with atomic counters, through which tests read the live blocks and the
 * largest request and arrange failures.
 */
#include <atomic>
#include <cstdlib>

#include "hostcore_testing.h"

namespace {
std::atomic<int32_t> g_live{0};
std::atomic<int32_t> g_failures{0};
std::atomic<uint32_t> g_largestRequest{0};

void NoteRequest(uint32_t size) {
    uint32_t largest = g_largestRequest.load();
    // A failed exchange reloads largest, so the loop ends once another thread has stored an equal
    // or bigger size.
    while (size > largest && !g_largestRequest.compare_exchange_weak(largest, size)) {
    }
}

bool TakeFailure() {
    int32_t left = g_failures.load();
    while (left > 0)
        if (g_failures.compare_exchange_weak(left, left - 1)) return true;
    return false;
}
}  // namespace

extern "C" {

void* HOST_IMPORT_CALL _malloc(uint32_t size) {
    NoteRequest(size);
    if (TakeFailure()) return nullptr;
    // malloc(0) may return null, which would look like a failure, so one byte is requested.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++g_live;
    return block;
}

void HOST_IMPORT_CALL _mfree(void* block) {
    if (block == nullptr) return;
    std::free(block);
    --g_live;
}

int32_t HOST_IMPORT_CALL hostcoreLiveBlocks(void) { return g_live.load(); }

void HOST_IMPORT_CALL hostcoreFailNextAllocations(int32_t count) { g_failures.store(count < 0 ? 0 : count); }

uint32_t HOST_IMPORT_CALL hostcoreTakeLargestRequest(void) { return g_largestRequest.exchange(0); }
}
