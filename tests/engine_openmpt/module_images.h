// Small playable module images built byte by byte: square-wave samples and a
// few notes per pattern, for the engine tests and the render benchmark.
//
// Each pattern is 64 rows at the default speed 6 and 125 BPM, so it plays for
// 64 x 6 x 0.02 s = 7.68 s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace moduleimages {

using Bytes = std::vector<uint8_t>;

constexpr double kPatternSeconds = 7.68;

struct SongShape {
    unsigned patterns = 1;       // 1 to 64, played once in order
    unsigned samples = 1;        // 1 to 31 (15 for the 15-sample MOD)
    uint32_t sampleBytes = 256;  // even, at most 131070 (MOD) or 65535 (STM)
};

inline void PutText(Bytes& b, size_t at, const char* text, size_t width) {
    size_t n = std::strlen(text);
    std::memcpy(b.data() + at, text, n < width ? n : width);
}

inline void PutBigEndian16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void PutLittleEndian16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Signed 8-bit square wave, 32 bytes a cycle; each sample its own level.
inline void AppendSquareWave(Bytes& b, uint32_t length, unsigned sampleIndex) {
    const int level = 40 + static_cast<int>(sampleIndex % 8) * 10;
    for (uint32_t i = 0; i < length; ++i) b.push_back(static_cast<uint8_t>((i / 16) % 2 ? -level : level));
}

// Note rows of every pattern: four chords a pattern.
constexpr unsigned kNoteRows[] = {0, 16, 32, 48};

// ProTracker MOD: 31 samples and "M.K." (NoiseTracker and ProTracker alike),
// or the original 15-sample layout without a signature.
inline Bytes SquareWaveMod(const SongShape& shape, bool fifteenSamples = false) {
    const unsigned sampleSlots = fifteenSamples ? 15 : 31;
    const size_t orderAt = 20 + 30 * sampleSlots;
    const size_t patternsAt = orderAt + 2 + 128 + (fifteenSamples ? 0 : 4);
    Bytes b(patternsAt + shape.patterns * 1024u, 0);
    PutText(b, 0, "square waves", 20);
    for (unsigned s = 0; s < shape.samples; ++s) {
        size_t at = 20 + 30 * s;
        PutText(b, at, "square", 22);
        PutBigEndian16(b, at + 22, shape.sampleBytes / 2);  // length in words
        b[at + 25] = 64;                                    // volume
        PutBigEndian16(b, at + 26, 0);                      // loop start, words
        PutBigEndian16(b, at + 28, shape.sampleBytes / 2);  // loop length, words
    }
    b[orderAt] = static_cast<uint8_t>(shape.patterns);
    b[orderAt + 1] = fifteenSamples ? 120 : 127;
    for (unsigned p = 0; p < shape.patterns; ++p) b[orderAt + 2 + p] = static_cast<uint8_t>(p);
    if (!fifteenSamples) PutText(b, orderAt + 130, "M.K.", 4);
    static const unsigned kPeriods[] = {428, 339, 285, 214};  // C-2, E-2, G-2, C-3
    for (unsigned p = 0; p < shape.patterns; ++p) {
        for (unsigned row : kNoteRows) {
            for (unsigned ch = 0; ch < 4; ++ch) {
                size_t at = patternsAt + p * 1024u + row * 16u + ch * 4u;
                unsigned sample = 1 + (row / 16 + ch) % shape.samples;
                unsigned period = kPeriods[(ch + row / 16) % 4];
                b[at] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
                b[at + 1] = static_cast<uint8_t>(period);
                b[at + 2] = static_cast<uint8_t>((sample & 0x0F) << 4);
            }
        }
    }
    for (unsigned s = 0; s < shape.samples; ++s) AppendSquareWave(b, shape.sampleBytes, s);
    return b;
}

// ScreamTracker 2 STM: 48-byte header, 31 sample headers, 128 orders, 4-channel
// patterns, sample data at 16-byte paragraphs.
inline Bytes SquareWaveStm(const SongShape& shape) {
    const size_t patternsAt = 48 + 31 * 32 + 128;
    Bytes b(patternsAt + shape.patterns * 1024u, 0);
    PutText(b, 0, "square waves", 20);
    PutText(b, 20, "!Scream!", 8);
    b[28] = 0x1A;
    b[29] = 2;  // module
    b[30] = 2;  // version 2.21
    b[31] = 21;
    b[32] = 0x60;  // speed 6
    b[33] = static_cast<uint8_t>(shape.patterns);
    b[34] = 64;                                     // global volume
    std::memset(b.data() + 48 + 31 * 32, 99, 128);  // 99: end of the order list
    for (unsigned p = 0; p < shape.patterns; ++p) b[48 + 31 * 32 + p] = static_cast<uint8_t>(p);
    static const uint8_t kEmptyCell[4] = {0xFF, 0x01, 0x80, 0x00};
    static const uint8_t kNotes[] = {0x40, 0x44, 0x47, 0x50};  // C-4, E-4, G-4, C-5
    for (unsigned p = 0; p < shape.patterns; ++p)
        for (unsigned cell = 0; cell < 256; ++cell)
            std::memcpy(b.data() + patternsAt + p * 1024u + cell * 4, kEmptyCell, 4);
    for (unsigned p = 0; p < shape.patterns; ++p) {
        for (unsigned row : kNoteRows) {
            for (unsigned ch = 0; ch < 4; ++ch) {
                size_t at = patternsAt + p * 1024u + row * 16u + ch * 4u;
                unsigned sample = 1 + (row / 16 + ch) % shape.samples;
                b[at] = kNotes[(ch + row / 16) % 4];
                b[at + 1] = static_cast<uint8_t>(sample << 3);  // sample, volume bits 0-2 (64: 0)
                b[at + 2] = 0x80;                               // volume bits 3-6, no effect
                b[at + 3] = 0;
            }
        }
    }
    for (unsigned s = 0; s < shape.samples; ++s) {
        b.resize((b.size() + 15) / 16 * 16, 0);
        size_t at = 48 + 32 * s;
        PutText(b, at, "square.smp", 12);
        PutLittleEndian16(b, at + 14, static_cast<unsigned>(b.size() / 16));  // offset in paragraphs
        PutLittleEndian16(b, at + 16, shape.sampleBytes);                     // length
        PutLittleEndian16(b, at + 18, 0);                                     // loop start
        PutLittleEndian16(b, at + 20, shape.sampleBytes);                     // loop end
        b[at + 22] = 64;                                                      // volume
        PutLittleEndian16(b, at + 24, 8363);                                  // rate of C
        AppendSquareWave(b, shape.sampleBytes, s);
    }
    return b;
}

}  // namespace moduleimages
