/*
 * Hashes a byte string in one call and spells the 128-bit result as fixed-width lowercase
 * hexadecimal, high half first, leading zeros kept.
 */
#include "content_hash.h"

#include <xxhash.h>

namespace collection {

namespace {

std::string Hex(const XXH128_hash_t& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t part : {hash.high64, hash.low64})
        for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(part >> shift) & 15];
    return out;
}

}  // namespace

std::string BytesHash(std::string_view bytes) { return Hex(XXH3_128bits(bytes.data(), bytes.size())); }

}  // namespace collection
