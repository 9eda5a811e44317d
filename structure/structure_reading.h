// What the four format readers share: reads through the file's cursor into
// buffers, pattern building, sample extents.  Private to the library.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module_structure.h"

namespace structure {

// The file, its size, and the reads made so far.
class StructureSource {
public:
    StructureSource(ModuleFile& file, int64_t fileSize);

    // The effects whose cells are kept, one bit each (effects 64 and above:
    // the top bit); all bits when every cell is kept.
    void KeepEffects(uint64_t effects) { keptEffects_ = effects; }
    uint64_t KeptEffects() const { return keptEffects_; }
    bool KeepsAllCells() const { return keptEffects_ == UINT64_MAX; }

    int64_t Size() const { return size_; }
    // n bytes from offset into out (resized to n); zeros where the file
    // holds nothing.  The count the file delivered.
    size_t Read(int64_t offset, size_t n, std::vector<uint8_t>& out);
    size_t Read(int64_t offset, void* out, size_t n);
    // Reads [begin, begin + size) in one go and serves later reads that lie
    // within it from memory: for records that lie close together but are
    // read one by one (patterns), where the file's read-ahead would take a
    // call for each.  Callers hold only spans that hold no sample data.
    void Hold(int64_t begin, size_t size);
    // The span [begin, end) to Hold for records starting at the offsets,
    // each at most `longest` bytes: from the first to the last one's end,
    // but not into sample data, the file's end or past kMostHeld; empty
    // (begin == end) when sample data lies among them or the span is larger.
    struct Span {
        int64_t begin = 0;
        int64_t end = 0;
    };
    Span SpanWithoutSamples(const std::vector<int64_t>& offsets, size_t longest,
                            const std::vector<Sample>& samples) const;
    static constexpr size_t kMostHeld = 4u << 20;
    // Whether pattern bytes may still be parsed (kPatternByteBudget); Spend
    // counts the bytes a pattern took.
    bool CanSpend() const { return spent_ < kPatternByteBudget; }
    void Spend(uint64_t n) { spent_ += n; }
    // Whether one more block header of compressed sample data may be read
    // (kBlockHeaderBudget), counting it.
    bool TakeBlockHeader() { return blockHeaders_++ < kBlockHeaderBudget; }

private:
    ModuleFile& file_;
    int64_t size_;
    // What Hold read, from heldBegin_; heldEnd_ is where the file ended it.
    // Not zeroed when made: the file's read fills every byte, zeros past
    // its end, and a span of megabytes would be written twice.
    std::unique_ptr<uint8_t[]> held_;
    size_t heldCapacity_ = 0;
    int64_t heldBegin_ = 0;
    int64_t heldSpanEnd_ = 0;
    int64_t heldEnd_ = 0;
    uint64_t spent_ = 0;
    uint64_t blockHeaders_ = 0;
    uint64_t keptEffects_ = UINT64_MAX;
};

// Whether cells with this effect are kept (see StructureSource::KeepEffects).
inline bool KeepsEffect(uint64_t keptEffects, uint8_t effect) {
    return (keptEffects >> std::min<uint8_t>(effect, 63)) & 1;
}

// A pattern's cells as a reader finds them, row by row, a channel perhaps
// more than once in a row: At gives the cell already made for the row and
// channel, so that a later entry changes only the fields it holds, as
// players read such rows.  Finish sorts the cells into the pattern, and
// keeps those that hold something and whose effect is kept.
class PatternCells {
public:
    explicit PatternCells(uint16_t rows, size_t expected = 0, uint64_t keptEffects = UINT64_MAX)
        : rows_(rows), keptEffects_(keptEffects) {
        cells_.reserve(expected);
    }
    // The cell for row and channel, created empty.
    Cell& At(uint16_t row, uint8_t channel);
    // An entry's effect and parameter where only some effects are kept:
    // the cell for row and channel gets them if the effect is kept, or if
    // the row already keeps a cell for the channel (a row may name a
    // channel twice, and the later effect replaces the earlier one, which
    // Finish then drops if the new one is not kept); else the entry is left
    // out.  Rows must come in order, as they do in packed patterns.
    void SetEffect(uint16_t row, uint8_t channel, uint8_t effect, uint8_t param) {
        Cell* cell = Keeps(effect) ? &At(row, channel) : Made(row, channel);
        if (cell == nullptr) return;
        cell->effect = effect;
        cell->param = param;
    }
    // Whether a cell with this effect is kept: a reader may leave out a cell
    // whose effect is not (an entry that writes no effect leaves it as it was).
    bool Keeps(uint8_t effect) const { return KeepsEffect(keptEffects_, effect); }
    bool KeepsAll() const { return keptEffects_ == UINT64_MAX; }
    void Finish(Pattern& pattern);

private:
    // The cell At made for row and channel, if the row At was last asked
    // for is row; null otherwise.
    Cell* Made(uint16_t row, uint8_t channel) {
        if (cells_.size() == rowBegin_ || cells_[rowBegin_].row != row) return nullptr;
        const size_t at = cellOfChannel_[channel];
        return at >= rowBegin_ && at < cells_.size() && cells_[at].channel == channel ? &cells_[at] : nullptr;
    }

    uint16_t rows_;
    uint64_t keptEffects_;
    std::vector<Cell> cells_;
    size_t rowBegin_ = 0;                         // the cells of the last row At was asked for
    std::array<size_t, 256> cellOfChannel_ = {};  // where a channel's cell of that row may be
};

// The packed rows of a stored pattern, packedSize bytes from dataOffset, in
// `rows` rows: parse(data, size, cells, endsEarly) reads them and gives the
// bytes used.  A file that ends first leaves the pattern truncated; the
// budget's end leaves it unread.
template <typename Parse>
void ReadPackedRows(StructureSource& source, Pattern& pattern, uint16_t rows, std::vector<uint8_t>& bytes,
                    Parse parse) {
    PatternCells cells(rows, source.KeepsAllCells() ? pattern.packedSize / 4 : 0, source.KeptEffects());
    if (pattern.stored && !source.CanSpend()) {
        pattern.overBudget = true;
    } else if (pattern.stored) {
        const size_t held = source.Read(pattern.dataOffset, pattern.packedSize, bytes);
        pattern.truncated = held < pattern.packedSize;
        pattern.dataBytes = static_cast<uint32_t>(parse(bytes.data(), held, cells, pattern.dataEndsEarly));
        if (pattern.truncated) pattern.dataEndsEarly = false;
        source.Spend(pattern.dataBytes);
    }
    cells.Finish(pattern);
}

// Text of a fixed-width field: up to width bytes, cut at the first NUL.
std::string FieldText(const uint8_t* field, size_t width);

// Fills availableBytes from the file's size, and moves dataEnd past the data.
void PlaceSampleData(Sample& sample, int64_t fileSize, int64_t& dataEnd);

// A cell holds something worth keeping.
inline bool HoldsSomething(const Cell& cell) {
    return cell.note != kNoNote || cell.instrument != 0 || cell.volume != kNoVolume || cell.effect != 0 ||
           cell.param != 0 || cell.period != 0;
}

inline uint16_t U16BigAt(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::optional<ModuleStructure> ReadModStructure(StructureSource& source);
std::optional<ModuleStructure> ReadS3mStructure(StructureSource& source);
std::optional<ModuleStructure> ReadXmStructure(StructureSource& source);
std::optional<ModuleStructure> ReadItStructure(StructureSource& source);

}  // namespace structure
