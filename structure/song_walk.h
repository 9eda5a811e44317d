// The song played row by row and tick by tick, as the engine plays it,
// without a sound: its playing time, how it ends, and its subsongs.
//
// The reference is the engine we bundle, libopenmpt, whose duration this
// walk reproduces:
// - A tick lasts a whole number of output samples at 48 kHz,
//   floor(48000 x 2.5 / tempo), as libopenmpt counts when it measures.
// - A row is played once; the song ends when the walk comes to a row (order
//   and row) it has already played.  A pattern loop's jump back unmarks the
//   rows of its body, so each pass is played.
// - The end of the order list, an end marker and (XM) an order naming a
//   pattern the file does not hold all go on at the restart position; a skip
//   marker and (MOD, S3M, IT) a pattern that is not stored are stepped over.
// - Speed 0 is ignored (F00 does not stop the song); S3M cells on disabled
//   channels do nothing.
// - Subsongs: after the first song, each order that no song has played yet
//   (markers and missing patterns aside) starts one more, in order, with the
//   initial speed and tempo; it ends on any row an earlier one played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_structure.h"

namespace structure {

constexpr uint32_t kWalkSampleRate = 48000;
// The most rows one walk plays, over all subsongs; a song that needs more
// (only crafted files do: nested loops of 15 passes each) ends with kWalkLimit.
constexpr uint32_t kWalkRowLimit = 1u << 19;

enum class SongEnd : uint8_t {
    kLoops,           // a jump leads back to a row already played: the song repeats from loopOrder, loopRow
    kEndMarker,       // it reached an end marker ("---") at endOrder
    kMissingPattern,  // it reached an order naming a pattern the file does not hold, at endOrder
    kEndOfOrders,     // it played on past the last order
    kWalkLimit,       // kWalkRowLimit stopped the walk
};

struct Subsong {
    uint16_t firstOrder = 0;
    uint64_t samples = 0;  // playing time in output samples at kWalkSampleRate
    uint32_t rows = 0;     // rows played
    SongEnd end = SongEnd::kEndOfOrders;
    uint16_t endOrder = 0;   // kEndMarker, kMissingPattern: the order
    uint16_t loopOrder = 0;  // kLoops, and where the others go on (the restart position)
    uint16_t loopRow = 0;

    double Seconds() const { return static_cast<double>(samples) / kWalkSampleRate; }
    int64_t Milliseconds() const {
        return static_cast<int64_t>((samples * 1000 + kWalkSampleRate / 2) / kWalkSampleRate);
    }
};

struct SongWalk {
    std::vector<Subsong> subsongs;    // never empty for a module with an order list
    std::vector<bool> patternPlayed;  // by pattern number: some row of it was played
};

SongWalk WalkSong(const ModuleStructure& module);

// How a song ends, in a few words for people: "loops to order 3, row 0",
// "end marker at order 12", "missing pattern at order 5", "end of the order
// list", "too long to follow".
std::string SongEndText(const Subsong& subsong);

}  // namespace structure
