#include "content_hash.h"

#include <xxhash.h>

#include <fstream>
#include <memory>
#include <vector>

namespace collection {

namespace {

std::string Hex(const XXH128_hash_t& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint64_t part : {hash.high64, hash.low64})
        for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(part >> shift) & 15];
    return out;
}

struct StateFree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

std::string BytesHash(std::string_view bytes) { return Hex(XXH3_128bits(bytes.data(), bytes.size())); }

std::string FileContentHash(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
    if (!in || !state || XXH3_128bits_reset(state.get()) != XXH_OK) return {};
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        XXH3_128bits_update(state.get(), chunk.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return {};
    return Hex(XXH3_128bits_digest(state.get()));
}

}  // namespace collection
