// libFuzzer target: the structure reader, the song walk and the lint over an
// in-memory image.  What callers rely on is checked: cells in row and
// channel order within the pattern's rows and the module's channels, every
// row's cells reachable, sample extents within what the file holds, at least
// one subsong, a sentence for every finding.
#include <cstdint>
#include <cstdlib>

#include "lint.h"
#include "module_file.h"
#include "module_structure.h"
#include "song_walk.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckPattern(const structure::Pattern& pattern, uint16_t channels) {
    Require(pattern.rowStart.size() == pattern.rows + size_t{1});
    Require(pattern.rowStart.back() == pattern.cells.size());
    for (size_t i = 0; i < pattern.cells.size(); ++i) {
        const structure::Cell& cell = pattern.cells[i];
        Require(cell.row < pattern.rows && cell.channel < channels);
        Require(pattern.rowStart[cell.row] <= i && i < pattern.rowStart[cell.row + 1u]);
        if (i > 0) {
            const structure::Cell& before = pattern.cells[i - 1];
            Require(before.row < cell.row || (before.row == cell.row && before.channel < cell.channel));
        }
        Require(structure::CellAt(pattern, cell.row, cell.channel) == &cell);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryImage image(data, size);
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(size));
    if (!module) return 0;
    Require(module->channelEnabled.size() == module->channels);
    for (const structure::Pattern& pattern : module->patterns) CheckPattern(pattern, module->channels);
    for (const structure::Sample& sample : module->samples) {
        Require(sample.availableBytes <= sample.storedBytes);
        Require(sample.availableBytes == 0 ||
                sample.dataOffset + static_cast<int64_t>(sample.availableBytes) <= static_cast<int64_t>(size));
    }
    const structure::SongWalk walk = structure::WalkSong(*module);
    Require(!walk.subsongs.empty());
    // Keeping only the cells that change time must not change the walk.
    MemoryImage again(data, size);
    const auto timing =
        structure::ReadModuleStructure(again, static_cast<int64_t>(size), structure::CellsKept::kTiming);
    Require(timing.has_value());
    const structure::SongWalk timed = structure::WalkSong(*timing);
    Require(timed.subsongs.size() == walk.subsongs.size() && timed.patternPlayed == walk.patternPlayed);
    for (size_t s = 0; s < walk.subsongs.size(); ++s) {
        const structure::Subsong &a = walk.subsongs[s], &b = timed.subsongs[s];
        Require(a.samples == b.samples && a.rows == b.rows && a.end == b.end && a.endOrder == b.endOrder &&
                a.loopOrder == b.loopOrder && a.loopRow == b.loopRow && a.firstOrder == b.firstOrder);
    }
    for (const structure::Finding& finding : structure::LintModule(*module, walk))
        Require(!finding.sentence.empty() && finding.sentence.back() == '.');
    return 0;
}
