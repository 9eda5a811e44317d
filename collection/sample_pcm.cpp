#include "sample_pcm.h"

#include <algorithm>
#include <cmath>

namespace collection {

namespace {

using structure::Format;

uint16_t U16At(std::string_view b, size_t at) {
    return at + 2 <= b.size()
               ? static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8)
               : 0;
}
uint32_t U32At(std::string_view b, size_t at) {
    return at + 4 <= b.size() ? static_cast<uint32_t>(U16At(b, at)) | static_cast<uint32_t>(U16At(b, at + 2)) << 16 : 0;
}
uint8_t U8At(std::string_view b, size_t at) { return at < b.size() ? static_cast<uint8_t>(b[at]) : 0; }

// MOD sample record (at the sample's header): finetune.
constexpr size_t kModFinetune = 24;
// S3M: the song's sample format word; the sample record's C2 rate.
constexpr size_t kS3mSampleFormat = 0x2A;  // 1 signed, 2 unsigned
constexpr size_t kS3mC2Rate = 0x20;
// XM sample header: loop type, finetune, relative note.
constexpr size_t kXmFinetune = 13;
constexpr size_t kXmType = 14;
constexpr size_t kXmRelativeNote = 16;
constexpr uint8_t kXmPingPong = 2;
// IT sample header.
constexpr size_t kItFlags = 0x12;
constexpr size_t kItConvert = 0x2E;
constexpr size_t kItC5Rate = 0x3C;
constexpr size_t kItSustainStart = 0x40;
constexpr size_t kItSustainEnd = 0x44;
constexpr uint8_t kItSustainLoop = 0x20, kItPingPongLoop = 0x40, kItPingPongSustain = 0x80;
constexpr uint8_t kItSigned = 0x01, kItDelta = 0x04;  // delta: with compression, 2.15's coding

// How a sample's bytes are stored.
struct Coding {
    bool isSigned = true;
    bool delta = false;
    bool it215 = false;
};

Coding SampleCoding(const structure::ModuleStructure& m, const structure::Sample& s, std::string_view file) {
    Coding c;
    switch (m.format) {
        case Format::kMod:
            break;
        case Format::kS3m:
            c.isSigned = U16At(file, kS3mSampleFormat) == 1;
            break;
        case Format::kXm:
            c.delta = !s.adpcm;
            break;
        case Format::kIt: {
            const uint8_t convert = U8At(file, static_cast<size_t>(s.headerOffset) + kItConvert);
            c.isSigned = (convert & kItSigned) != 0;
            c.delta = !s.compressed && (convert & kItDelta) != 0;
            c.it215 = s.compressed && (convert & kItDelta) != 0;
            break;
        }
    }
    return c;
}

uint32_t C5Rate(const structure::ModuleStructure& m, const structure::Sample& s, std::string_view file) {
    const size_t h = static_cast<size_t>(s.headerOffset);
    switch (m.format) {
        case Format::kMod: {
            const int finetune = static_cast<int8_t>(static_cast<uint8_t>(U8At(file, h + kModFinetune) << 4)) >> 4;
            return static_cast<uint32_t>(std::lround(8363.0 * std::pow(2.0, finetune / 96.0)));
        }
        case Format::kS3m:
            return U32At(file, h + kS3mC2Rate);
        case Format::kXm: {
            const int relative = static_cast<int8_t>(U8At(file, h + kXmRelativeNote));
            const int finetune = static_cast<int8_t>(U8At(file, h + kXmFinetune));
            return static_cast<uint32_t>(std::lround(8363.0 * std::pow(2.0, (relative + finetune / 128.0) / 12.0)));
        }
        case Format::kIt:
            return U32At(file, h + kItC5Rate);
    }
    return 8363;
}

void ReadLoops(const structure::ModuleStructure& m, const structure::Sample& s, std::string_view file, SamplePcm& pcm) {
    pcm.loop = {s.hasLoop, false, s.loopStart, s.loopEnd};
    const size_t h = static_cast<size_t>(s.headerOffset);
    // Type 3 (both bits) plays as ping-pong, as FastTracker II reads it.
    if (m.format == Format::kXm) pcm.loop.pingPong = s.hasLoop && (U8At(file, h + kXmType) & kXmPingPong);
    if (m.format != Format::kIt) return;
    const uint8_t flags = U8At(file, h + kItFlags);
    pcm.loop.pingPong = s.hasLoop && (flags & kItPingPongLoop);
    const uint32_t start = U32At(file, h + kItSustainStart), end = U32At(file, h + kItSustainEnd);
    pcm.sustain = {(flags & kItSustainLoop) && start < end && end <= s.frames, (flags & kItPingPongSustain) != 0, start,
                   end};
    if (!pcm.sustain.present) pcm.sustain = {};
}

// Stored values, one channel after the other (XM, IT and S3M keep stereo
// samples so), to interleaved signed values.
std::vector<int16_t> Unpack(std::string_view data, uint32_t frames, uint8_t bits, uint8_t channels, const Coding& c) {
    std::vector<int16_t> out(size_t{frames} * channels, 0);
    const size_t width = bits / 8;
    for (uint8_t ch = 0; ch < channels; ++ch) {
        int32_t running = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const size_t at = (size_t{ch} * frames + f) * width;
            if (at + width > data.size()) break;
            int32_t v = width == 1 ? static_cast<uint8_t>(data[at]) : U16At(data, at);
            if (c.delta) v = running = (running + v) & (width == 1 ? 0xFF : 0xFFFF);
            if (!c.isSigned) v ^= width == 1 ? 0x80 : 0x8000;
            out[size_t{f} * channels + ch] = width == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v);
        }
    }
    return out;
}

// XM's ADPCM: 16 signed deltas, then one 4-bit index a value, low nibble first.
std::vector<int16_t> DecodeAdpcm(std::string_view data, uint32_t frames) {
    std::vector<int16_t> out(frames, 0);
    if (data.size() < 16) return out;
    int8_t value = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        const size_t at = 16 + f / 2;
        if (at >= data.size()) break;
        const uint8_t nibble = (f & 1) ? static_cast<uint8_t>(data[at]) >> 4 : static_cast<uint8_t>(data[at]) & 15;
        value = static_cast<int8_t>(value + static_cast<int8_t>(data[nibble]));
        out[f] = value;
    }
    return out;
}

// Bits taken from the least significant end of each byte first.
class BitReader {
public:
    BitReader(std::string_view data) : data_(data) {}
    bool Take(unsigned count, uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) {
            if (bit_ / 8 >= data_.size()) return false;
            value |= static_cast<uint32_t>((static_cast<uint8_t>(data_[bit_ / 8]) >> (bit_ % 8)) & 1) << i;
        }
        return true;
    }

private:
    std::string_view data_;
    size_t bit_ = 0;
};

// One compressed block: up to `count` values into out.  The width of each
// value changes by three escape rules, by width: narrow (below 7 bits) a
// marker value and 3 more bits; middle a value range near the top; full
// width (9 or 17 bits) the top bit.
void DecompressBlock(std::string_view block, int16_t* out, uint32_t count, bool sixteenBit, bool it215) {
    const unsigned full = sixteenBit ? 17 : 9;
    const unsigned valueBits = full - 1;
    unsigned width = full;
    int32_t d1 = 0, d2 = 0;
    BitReader bits(block);
    for (uint32_t done = 0; done < count;) {
        uint32_t v = 0;
        if (width == 0 || width > full || !bits.Take(width, v)) return;
        if (width < 7) {
            if (v == 1u << (width - 1)) {
                if (!bits.Take(sixteenBit ? 4 : 3, v)) return;
                ++v;
                width = v < width ? v : v + 1;
                continue;
            }
        } else if (width < full) {
            const uint32_t border = ((sixteenBit ? 0xFFFFu : 0xFFu) >> (full - width)) - (sixteenBit ? 8 : 4);
            if (v > border && v <= border + (sixteenBit ? 16 : 8)) {
                v -= border;
                width = v < width ? v : v + 1;
                continue;
            }
        } else if (v & (1u << valueBits)) {
            width = (v + 1) & 0xFF;
            continue;
        }
        int32_t delta = static_cast<int32_t>(v);
        if (width < valueBits) {
            const unsigned shift = 32 - width;
            delta = static_cast<int32_t>(static_cast<uint32_t>(delta) << shift) >> shift;
        }
        const uint32_t mask = sixteenBit ? 0xFFFF : 0xFF;
        d1 = static_cast<int32_t>((static_cast<uint32_t>(d1) + static_cast<uint32_t>(delta)) & mask);
        d2 = static_cast<int32_t>((static_cast<uint32_t>(d2) + static_cast<uint32_t>(d1)) & mask);
        const int32_t value = it215 ? d2 : d1;
        out[done++] = sixteenBit ? static_cast<int16_t>(value) : static_cast<int8_t>(value);
    }
}

}  // namespace

std::vector<int16_t> DecompressItSample(std::string_view data, uint32_t frames, bool sixteenBit, bool it215,
                                        size_t* used) {
    std::vector<int16_t> out(frames, 0);
    const uint32_t blockValues = sixteenBit ? 0x4000 : 0x8000;
    size_t at = 0;
    for (uint32_t done = 0; done < frames && at + 2 <= data.size(); done += blockValues) {
        const size_t size = U16At(data, at);
        at += 2;
        const std::string_view block = data.substr(at, std::min(size, data.size() - at));
        DecompressBlock(block, out.data() + done, std::min(blockValues, frames - done), sixteenBit, it215);
        at = std::min(data.size(), at + size);
    }
    if (used) *used = at;
    return out;
}

SamplePcm DecodeSample(const structure::ModuleStructure& module, size_t index, std::string_view file) {
    const structure::Sample& s = module.samples.at(index);
    SamplePcm pcm;
    pcm.bits = s.bitsPerSample == 16 ? 16 : 8;
    pcm.channels = s.channels == 2 ? 2 : 1;
    pcm.rate = C5Rate(module, s, file);
    ReadLoops(module, s, file, pcm);
    if (!s.hasData || s.frames == 0 || s.dataOffset < 0 || static_cast<uint64_t>(s.dataOffset) >= file.size())
        return pcm;
    const std::string_view data = file.substr(static_cast<size_t>(s.dataOffset), s.availableBytes);
    const Coding coding = SampleCoding(module, s, file);
    if (s.adpcm) {
        pcm.channels = 1;
        pcm.values = DecodeAdpcm(data, s.frames);
    } else if (s.compressed) {
        // Each channel of a stereo sample is compressed on its own, the
        // right one's blocks after the left one's.
        size_t used = 0;
        const std::vector<int16_t> left = DecompressItSample(data, s.frames, pcm.bits == 16, coding.it215, &used);
        if (pcm.channels == 1) {
            pcm.values = left;
        } else {
            const std::vector<int16_t> right =
                DecompressItSample(data.substr(used), s.frames, pcm.bits == 16, coding.it215);
            pcm.values.resize(size_t{s.frames} * 2);
            for (uint32_t f = 0; f < s.frames; ++f) {
                pcm.values[2 * size_t{f}] = left[f];
                pcm.values[2 * size_t{f} + 1] = right[f];
            }
        }
    } else {
        pcm.values = Unpack(data, s.frames, pcm.bits, pcm.channels, coding);
    }
    return pcm;
}

}  // namespace collection
