// Fields of module records, decoded from the bytes read: little-endian
// numbers, and the channel tables of S3M and IT.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The number of leading entries below 128, up to count: S3M channel settings
// and IT channel pans of 128 or more mark a channel that is off, and the
// first such entry ends the count whatever follows it.
inline int32_t LeadingChannelsOn(const uint8_t* table, size_t count) {
    size_t on = 0;
    while (on < count && table[on] < 128) ++on;
    return static_cast<int32_t>(on);
}
