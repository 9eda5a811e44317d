// The reader's entry: the format found as the plug-in's detection finds it
// (or else a Soundtracker MOD, which the plug-in does not know), then that
// format's reader; what the four readers share.
#include "module_structure.h"

#include <algorithm>
#include <cstring>

#include "module_formats.h"
#include "structure_reading.h"

namespace structure {

// A negative size counts as 0 and nothing past kReachableBytes counts as file, so the size that
// readers compare offsets with stays in that range.
StructureSource::StructureSource(ModuleFile& file, int64_t fileSize)
    : file_(file), size_(std::clamp<int64_t>(fileSize, 0, ModuleFile::kReachableBytes)) {}

// The vector has n bytes even when the file gives fewer, so a reader may index a whole header;
// only the returned count tells how much was read.
size_t StructureSource::Read(int64_t offset, size_t n, std::vector<uint8_t>& out) {
    out.resize(n);
    return n == 0 ? 0 : Read(offset, out.data(), n);
}

size_t StructureSource::Read(int64_t offset, void* out, size_t n) {
    // The held bytes serve a request only if it lies wholly in the span asked of Hold, even where
    // the file ended earlier; any other request goes to the file.
    if (offset < heldBegin_ || offset + static_cast<int64_t>(n) > heldSpanEnd_) return file_.ReadFrom(offset, out, n);
    // After Hold(1084, 2048) got 1500 bytes, heldEnd_ is 2584: reading 1024 bytes at 2108 copies
    // 476 and zeroes the other 548. An offset past heldEnd_ gives 0.
    const size_t got = static_cast<size_t>(std::clamp<int64_t>(heldEnd_ - offset, 0, static_cast<int64_t>(n)));
    auto* bytes = static_cast<uint8_t*>(out);
    if (got > 0) std::memcpy(bytes, held_.get() + (offset - heldBegin_), got);
    std::memset(bytes + got, 0, n - got);
    return got;
}

// Each call replaces the span held before. The buffer grows but never shrinks, and its bytes from
// heldEnd_ on are unset or left over, which is why Read stops copying there.
void StructureSource::Hold(int64_t begin, size_t size) {
    if (heldCapacity_ < size) {
        held_.reset(new uint8_t[size]);
        heldCapacity_ = size;
    }
    const size_t got = size == 0 ? 0 : file_.ReadFrom(begin, held_.get(), size);
    heldBegin_ = begin;
    heldSpanEnd_ = begin + static_cast<int64_t>(size);
    heldEnd_ = begin + static_cast<int64_t>(got);
}

// Finds one range that covers every record, for reading them together. The default span comes back
// when there are no offsets, when sample data lies between the first and last record, or when the
// range is empty or longer than kMostHeld.
StructureSource::Span StructureSource::SpanWithoutSamples(const std::vector<int64_t>& offsets, size_t longest,
                                                          const std::vector<Sample>& samples) const {
    Span span;
    if (offsets.empty()) return span;
    const auto [first, last] = std::minmax_element(offsets.begin(), offsets.end());
    int64_t end = std::min<int64_t>(*last + static_cast<int64_t>(longest), size_);
    for (const Sample& sample : samples) {
        if (!sample.hasData || sample.storedBytes == 0) continue;
        const int64_t dataEnd = sample.dataOffset + static_cast<int64_t>(sample.storedBytes);
        if (sample.dataOffset <= *last && dataEnd > *first) return span;  // sample data among the records
        // Samples after the last record only shorten the range: with records at 1000 and 5000,
        // longest 2000 and a sample at 6000, the end drops from 7000 to 6000.
        if (sample.dataOffset > *last) end = std::min(end, sample.dataOffset);
    }
    if (end <= *first || end - *first > static_cast<int64_t>(kMostHeld)) return span;
    span.begin = *first;
    span.end = end;
    return span;
}

// The reference holds only until another cell is added, since the vector may then move its cells.
Cell& PatternCells::At(uint16_t row, uint8_t channel) {
    if (Cell* made = Made(row, channel)) return *made;
    // rowBegin_ is the index where the latest run of cells of one row starts. The size test comes
    // first because no cell may exist there yet.
    if (cells_.size() == rowBegin_ || cells_[rowBegin_].row != row) rowBegin_ = cells_.size();
    cellOfChannel_[channel] = cells_.size();
    Cell& cell = cells_.emplace_back();
    cell.row = row;
    cell.channel = channel;
    return cell;
}

// Sorting is needed when rows come out of order, as with FLT8, whose right half starts again at
// row 0 after the left half is done. CellAt depends on this order.
void PatternCells::Finish(Pattern& pattern) {
    const auto before = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.channel < b.channel;
    };
    if (!std::is_sorted(cells_.begin(), cells_.end(), before)) std::sort(cells_.begin(), cells_.end(), before);
    std::vector<Cell>& kept = pattern.cells;
    // At adds a cell before its values are known, so empty and unwanted ones are dropped here. A
    // row beyond rows_ must go too, or the counting below would write outside rowStart.
    cells_.erase(std::remove_if(cells_.begin(), cells_.end(),
                                [this](const Cell& cell) {
                                    return cell.row >= rows_ || !HoldsSomething(cell) || !Keeps(cell.effect);
                                }),
                 cells_.end());
    kept.swap(cells_);
    pattern.rowStart.assign(rows_ + size_t{1}, 0);
    // Most patterns keep no cell when only timing is asked for.
    if (!kept.empty()) {
        // Counts go one place up, then are summed: cells in rows 0, 0 and 2 of 4 give 0 2 0 1 0,
        // then 0 2 2 3 3, so row 2 is cells 2 up to 3.
        for (const Cell& cell : kept) ++pattern.rowStart[cell.row + size_t{1}];
        for (size_t r = 1; r < pattern.rowStart.size(); ++r) pattern.rowStart[r] += pattern.rowStart[r - 1];
    }
    pattern.rows = rows_;
}

// The field needs no closing zero: the width bounds the text when none is found.
std::string FieldText(const uint8_t* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// dataOffset must be set first. With 3000 bytes stored at 9000 in a file of 10000, availableBytes
// becomes 1000 but dataEnd rises to 12000, since it follows the stored size; it never falls.
void PlaceSampleData(Sample& sample, int64_t fileSize, int64_t& dataEnd) {
    if (!sample.hasData || sample.storedBytes == 0) return;
    const int64_t held = std::max<int64_t>(0, fileSize - sample.dataOffset);
    sample.availableBytes = std::min<uint64_t>(sample.storedBytes, static_cast<uint64_t>(held));
    const uint64_t end = static_cast<uint64_t>(sample.dataOffset) + sample.storedBytes;
    dataEnd = std::max<int64_t>(dataEnd, static_cast<int64_t>(std::min<uint64_t>(end, INT64_MAX)));
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::kMod:
            return "MOD";
        case Format::kS3m:
            return "S3M";
        case Format::kXm:
            return "XM";
        case Format::kIt:
            return "IT";
    }
    return "";
}

namespace {

// One bit per effect number, which must be below 64 for the shift; 0x0B, 0x0D, 0x0E and 0x0F give
// 0xE800.
constexpr uint64_t EffectBits(std::initializer_list<uint8_t> effects) {
    uint64_t bits = 0;
    for (uint8_t effect : effects) bits |= uint64_t{1} << effect;
    return bits;
}

// The effects that can change time or course (see song_walk.cpp).
constexpr uint64_t kProTrackerTiming = EffectBits({0x0B, 0x0D, 0x0E, 0x0F});
constexpr uint64_t kScreamTrackerTiming = EffectBits({1, 2, 3, 19, 20});

}  // namespace

std::optional<ModuleStructure> ReadModuleStructure(ModuleFile& file, int64_t fileSize, CellsKept kept) {
    const ModuleFormat* format = DetectModuleFormat(file);
    StructureSource source(file, fileSize);
    const bool screamTracker = format != nullptr && (format->type == mtS3M || format->type == mtIT);
    // The filter must be set before a format's reader runs, because cells are dropped while
    // patterns are read. XM and files without a detected format take the ProTracker set.
    if (kept == CellsKept::kTiming) source.KeepEffects(screamTracker ? kScreamTrackerTiming : kProTrackerTiming);
    // A Soundtracker file has no signature: the MOD reader tells it by its header.
    if (format == nullptr) return ReadModStructure(source);
    switch (format->type) {
        case mtMOD:
            return ReadModStructure(source);
        case mtS3M:
            return ReadS3mStructure(source);
        case mtXM:
            return ReadXmStructure(source);
        case mtIT:
            return ReadItStructure(source);
        default:
            return std::nullopt;
    }
}

// The buffer is sized by the bytes available in the file, not by the length the sample declares,
// and is cut again if the read gives fewer.
size_t ReadSampleData(ModuleFile& file, const Sample& sample, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(sample.availableBytes), 0);
    if (out.empty()) return 0;
    const size_t got = file.ReadFrom(sample.dataOffset, out.data(), out.size());
    out.resize(got);
    return got;
}

// Null means no cell was kept there, which includes cells dropped for their effect. The pointer is
// into pattern.cells and lasts only while that vector is unchanged.
const Cell* CellAt(const Pattern& pattern, uint16_t row, uint8_t channel) {
    // A row needs its own start and the next one; this also turns away a pattern whose rowStart
    // was never filled.
    if (row >= pattern.rows || pattern.rowStart.size() <= row + size_t{1}) return nullptr;
    const auto first = pattern.cells.begin() + pattern.rowStart[row];
    const auto last = pattern.cells.begin() + pattern.rowStart[row + size_t{1}];
    const auto found =
        std::lower_bound(first, last, channel, [](const Cell& cell, uint8_t c) { return cell.channel < c; });
    return found != last && found->channel == channel ? &*found : nullptr;
}

}  // namespace structure
