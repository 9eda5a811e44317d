// The one library cache: a process-wide record of a library loaded by path
// and the exports looked up in it, written together by the first load that
// finds every export and never cleared.  The first export is published
// last, with release ordering, and alone says whether the library is
// loaded; two first loads that race store the same values.  A library that
// lacks an export counts as not loaded: nothing is stored, and the next load
// tries again (the library stays mapped, as every loaded library does).
// Constant-initialized: usable before any constructor has run.  Takes no
// lock.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform.h"

namespace plat {

template <size_t N>
class LibraryCache {
public:
    constexpr LibraryCache() = default;
    LibraryCache(const LibraryCache&) = delete;
    LibraryCache& operator=(const LibraryCache&) = delete;

    // Export i as the load stored it; null while the library is not loaded.
    void* Export(size_t i) const { return exports_[i].load(std::memory_order_acquire); }
    LibraryHandle library() const { return library_.load(std::memory_order_acquire); }

    // Loads the library at path and looks up `names`; the first export when
    // all of them are found, null (and nothing stored) otherwise.
    void* Load(const char* path, const char* const (&names)[N]) {
        LibraryHandle library = LoadLibraryFromPath(path);
        if (library == nullptr) return nullptr;
        void* found[N];
        for (size_t i = 0; i < N; ++i)
            if ((found[i] = FindExport(library, names[i])) == nullptr) return nullptr;
        library_.store(library, std::memory_order_relaxed);
        for (size_t i = N; i-- > 1;) exports_[i].store(found[i], std::memory_order_relaxed);
        exports_[0].store(found[0], std::memory_order_release);
        return found[0];
    }

private:
    std::atomic<LibraryHandle> library_{nullptr};
    std::atomic<void*> exports_[N] = {};
};

}  // namespace plat
