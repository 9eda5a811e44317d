// An Impulse Tracker module in memory and its file layout (format 2.14,
// instrument mode, uncompressed 16-bit samples, packed patterns).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace compose {

constexpr int kNoNote = -1;
constexpr int kNoteOff = 255;  // releases sustain loops
constexpr int kNoteCut = 254;
constexpr int kNoVolume = -1;
constexpr int kGlobalVolumeSlide = 23;  // effect W

// One channel of one row, as a tracker shows it.
struct Cell {
    int note = kNoNote;      // 0..119 (C-0 .. B-9), kNoteOff or kNoteCut
    int instrument = 0;      // 1-based; 0: none
    int volume = kNoVolume;  // 0..64
    int command = 0;         // 1-based effect letter (A = 1); 0: none
    int param = 0;
};

struct Pattern {
    Pattern(int rowCount, int channelCount) : cells(rowCount, std::vector<Cell>(channelCount)) {}
    std::vector<std::vector<Cell>> cells;  // [row][channel]
};

struct ItSample {
    std::string name;      // up to 26 bytes
    std::string fileName;  // up to 12 bytes
    uint8_t defaultVolume = 64;
    SampleData data;
    // Automatic vibrato (sine): speed and depth 0..64, sweep 0..255 (higher
    // is a faster fade-in).
    uint8_t vibratoSpeed = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoSweep = 0;
};

// What becomes of a playing note when the next note starts on its channel.
enum NewNoteAction : uint8_t { nnaCut = 0, nnaContinue = 1, nnaNoteOff = 2, nnaNoteFade = 3 };

// One instrument per sample: every note plays its sample, no envelopes (the
// samples carry their own).
struct ItInstrument {
    std::string name;      // up to 26 bytes
    std::string fileName;  // up to 12 bytes
    uint8_t sample = 1;    // 1-based
    NewNoteAction newNote = nnaCut;
    uint16_t fadeOut = 0;  // after a note-off, 1024 / fadeOut ticks to silence
};

struct ItModule {
    std::string title;            // up to 26 bytes
    std::string message;          // lines separated by CR; stored with a 0 byte
    std::vector<uint8_t> orders;  // pattern numbers, ended by 255
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 125;
    uint8_t globalVolume = 128;
    uint8_t mixVolume = 48;
    std::vector<uint8_t> channelPan;  // 0 (left) .. 64 (right), one per channel
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    std::vector<Pattern> patterns;
};

// The module's bytes: header, order list, position tables, song message,
// instrument and sample headers, patterns, sample data, in that order.
std::vector<uint8_t> WriteIt(const ItModule& module);

}  // namespace compose
