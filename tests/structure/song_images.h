// Module images with chosen orders, cells and samples, built byte by byte
// for the structure tests: one builder per format, each returning the image
// and where its parts were placed, so that a test can damage one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace songimages {

using Bytes = std::vector<uint8_t>;

// A cell in the format's own numbering: MOD and XM effect numbers, S3M and
// IT effect letters (1 = A); note 0 is none, else the format's stored note
// (MOD: an Amiga period is derived from it).
struct Cell {
    uint16_t row;
    uint8_t channel;
    uint8_t effect = 0;
    uint8_t param = 0;
    uint8_t note = 0;
    uint8_t instrument = 0;
};

struct PatternSpec {
    uint16_t rows = 64;  // MOD and S3M: always 64
    std::vector<Cell> cells;
};

struct SampleSpec {
    uint32_t bytes = 64;
    uint32_t loopStart = 0;  // in frames
    uint32_t loopEnd = 0;    // in frames; 0 no loop
};

struct Song {
    std::vector<uint8_t> orders{0};
    std::vector<PatternSpec> patterns{PatternSpec{}};
    std::vector<SampleSpec> samples{SampleSpec{}};
    uint8_t channels = 4;  // MOD: 4, 6 or 8
    uint8_t speed = 6;
    uint8_t tempo = 125;
    std::vector<uint8_t> channelSettings;  // S3M: per channel; empty: 0, 1, 2 ... for `channels`
};

struct Image {
    Bytes bytes;
    std::vector<size_t> patternAt;       // each pattern's record
    std::vector<size_t> sampleHeaderAt;  // each sample's header (XM: in its instrument)
    std::vector<size_t> sampleDataAt;
    std::vector<size_t> instrumentAt;  // XM and IT
};

Image BuildMod(const Song& song);
Image BuildS3m(const Song& song);
Image BuildXm(const Song& song);
Image BuildIt(const Song& song);

// Loops inside loops on `channels` channels of an IT pattern, 16 passes each
// (SB0 on row 0, SBF on row 2 + channel): 16^channels rows.
void AddNestedLoops(Song& song, uint8_t channels);

}  // namespace songimages
