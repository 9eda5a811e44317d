// The page cache of one file, for the cold runs of the describe benchmark:
// a file is made cold by asking the kernel to drop its own cached pages
// (posix_fadvise POSIX_FADV_DONTNEED), never by dropping caches system-wide,
// and mincore tells whether any page stayed.  Only files the benchmark wrote
// itself are touched.  Not available on Windows, where a program cannot drop
// one file's cached pages.
#pragma once

#include <cstddef>
#include <string>

namespace pagecache {

// Whether this target can make a file cold at all.
bool CanEvict();

// Writes the file's dirty pages out, so that they can be dropped later.
bool Flush(const std::string& path);

// Drops the file's cached pages; true when none stayed resident.
bool Evict(const std::string& path);

// Pages of the file in the page cache now.
size_t ResidentPages(const std::string& path);

}  // namespace pagecache
