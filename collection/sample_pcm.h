// A module's samples as PCM: what the structure reader leaves to the caller
// (signedness, delta coding, IT's compression, XM's ADPCM, the C-5 rate,
// ping-pong and sustain loops) read from each sample's header at its named
// offsets, and the data decoded into one canonical form: signed values in
// the sample's own bit depth, channels interleaved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module_structure.h"

namespace collection {

struct SampleLoop {
    bool present = false;
    bool pingPong = false;
    uint32_t start = 0;  // in frames
    uint32_t end = 0;    // in frames, one past the last
};

struct SamplePcm {
    uint8_t bits = 8;  // 8 or 16
    uint8_t channels = 1;
    uint32_t rate = 8363;  // the C-5 rate, frames per second
    SampleLoop loop, sustain;
    // frames x channels signed values (-128..127 or -32768..32767), in
    // frame order; frames the file lacks are 0.
    std::vector<int16_t> values;
    uint32_t frames() const { return channels ? static_cast<uint32_t>(values.size() / channels) : 0; }
};

// Sample `index` of the module whose bytes are `file` (structure read from
// the same bytes).  A sample without data gives no values.
SamplePcm DecodeSample(const structure::ModuleStructure& module, size_t index, std::string_view file);

// IT's compressed sample data (8 or 16 bits, 2.14 or, with it215, 2.15's
// second-order deltas) to `frames` values; what the data lacks stays 0.
// `used`: the bytes the blocks took (a stereo sample's second channel
// follows them).
std::vector<int16_t> DecompressItSample(std::string_view data, uint32_t frames, bool sixteenBit, bool it215,
                                        size_t* used = nullptr);

}  // namespace collection
