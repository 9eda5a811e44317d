// S3M: the header, the channel settings, the order list and the two
// parapointer tables (instruments, then patterns, in 16-byte paragraphs).
// A pattern is a length word and 64 packed rows; its rows are read to the
// 64th row's end whatever the length word says, as players read them.
// A PCM instrument's data lies at its 24-bit paragraph pointer.
#include <algorithm>

#include "le_bytes.h"
#include "structure_reading.h"

namespace structure {
namespace {

constexpr size_t kHeaderSize = 96;
constexpr size_t kTitleWidth = 28;
constexpr size_t kOrderCount = 32;
constexpr size_t kInstrumentCount = 34;
constexpr size_t kPatternCount = 36;
constexpr size_t kInitialSpeed = 49;
constexpr size_t kInitialTempo = 50;
constexpr size_t kChannelSettings = 64;
constexpr size_t kChannels = 32;
constexpr int64_t kOrderList = 96;
constexpr int64_t kParagraph = 16;
constexpr uint8_t kChannelOff = 128;

// Instrument record.
constexpr size_t kInstrumentRecord = 80;
constexpr size_t kType = 0;
constexpr size_t kMemorySegment = 13;
constexpr size_t kLength = 16;
constexpr size_t kLoopStart = 20;
constexpr size_t kLoopEnd = 24;
constexpr size_t kPacking = 30;
constexpr size_t kFlags = 31;
constexpr size_t kName = 48;
constexpr size_t kNameWidth = 28;
constexpr uint8_t kPcmSample = 1;
constexpr uint8_t kLoopFlag = 1;
constexpr uint8_t kStereoFlag = 2;
constexpr uint8_t kSixteenBitFlag = 4;
constexpr uint8_t kAdpcmPacking = 4;

constexpr uint16_t kRows = 64;
// The longest 64 rows can be: 32 channels of six bytes and an end byte each.
constexpr size_t kLongestRows = size_t{kRows} * (kChannels * 6 + 1);

// Packed rows: a byte per cell naming its channel and fields, 0 ends a row.
constexpr uint8_t kChannelMask = 0x1F;
constexpr uint8_t kNoteAndInstrument = 0x20;
constexpr uint8_t kVolume = 0x40;
constexpr uint8_t kEffect = 0x80;
constexpr uint8_t kEmptyNote = 255;
constexpr uint8_t kCutNote = 254;

uint8_t NoteOf(uint8_t stored) {
    if (stored == kEmptyNote) return kNoNote;
    if (stored == kCutNote) return kNoteCut;
    const int note = 13 + (stored >> 4) * 12 + (stored & 0x0F);
    return static_cast<uint8_t>(std::clamp(note, 1, 120));
}

// Reads 64 rows from bytes; the bytes they took, or more than got when
// the data ran out first.
size_t ParseRows(const std::vector<uint8_t>& bytes, size_t got, PatternCells& cells) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < got ? bytes[at++] : (++at, 0); };
    for (uint16_t row = 0; row < kRows && at <= got; ++row) {
        for (uint8_t what = next(); what != 0 && at <= got; what = next()) {
            Cell& cell = cells.At(row, what & kChannelMask);
            if (what & kNoteAndInstrument) {
                cell.note = NoteOf(next());
                cell.instrument = next();
            }
            if (what & kVolume) cell.volume = next();
            if (what & kEffect) {
                cell.effect = next();
                cell.param = next();
            }
        }
    }
    return at;
}

// ParseRows where only some effects are kept (see CellsKept), with the same
// count of bytes: an entry's effect and parameter are all it looks at, and
// a kept cell holds only them (PatternCells::SetEffect).
size_t ParseTimingRows(const std::vector<uint8_t>& bytes, size_t got, PatternCells& cells) {
    // The bytes before an entry's effect: note and instrument two, volume one.
    static constexpr uint8_t kLeadingBytes[4] = {0, 2, 1, 3};
    const uint8_t* data = bytes.data();
    const auto byteAt = [data, got](size_t i) -> uint8_t { return i < got ? data[i] : 0; };
    size_t at = 0;
    for (uint16_t row = 0; row < kRows && at <= got; ++row) {
        for (uint8_t what = byteAt(at++); what != 0; what = byteAt(at++)) {
            at += kLeadingBytes[(what >> 5) & 3];
            if (!(what & kEffect)) continue;
            cells.SetEffect(row, what & kChannelMask, byteAt(at), byteAt(at + 1));
            at += 2;
        }
    }
    return at;
}

// The rows as the kept cells need them.
size_t ParseRowsFor(const std::vector<uint8_t>& bytes, size_t got, PatternCells& cells) {
    return cells.KeepsAll() ? ParseRows(bytes, got, cells) : ParseTimingRows(bytes, got, cells);
}

void ReadPattern(StructureSource& source, int64_t offset, Pattern& pattern, std::vector<uint8_t>& bytes) {
    pattern.declaredRows = kRows;
    if (offset == 0) {  // no pointer: an empty pattern
        PatternCells(kRows).Finish(pattern);
        return;
    }
    pattern.stored = true;
    pattern.offset = offset;
    pattern.dataOffset = offset + 2;
    uint8_t length[2];
    source.Read(offset, length, sizeof length);
    pattern.packedSize = U16At(length);
    if (!source.CanSpend()) {
        pattern.overBudget = true;
        PatternCells(kRows).Finish(pattern);
        return;
    }
    // The length word most often holds the rows; read them in one go, and
    // all that 64 rows can take when it does not.
    PatternCells cells(kRows, 0, source.KeptEffects());
    size_t got = source.Read(pattern.dataOffset, std::min<size_t>(pattern.packedSize, kLongestRows), bytes);
    size_t used = ParseRowsFor(bytes, got, cells);
    if (used > got && got == bytes.size()) {
        cells = PatternCells(kRows, 0, source.KeptEffects());
        got = source.Read(pattern.dataOffset, kLongestRows, bytes);
        used = ParseRowsFor(bytes, got, cells);
    }
    pattern.truncated = used > got;
    pattern.dataBytes = static_cast<uint32_t>(std::min(used, got));
    source.Spend(pattern.dataBytes);
    cells.Finish(pattern);
}

void ReadInstrument(StructureSource& source, int64_t offset, Sample& sample, std::vector<uint8_t>& record) {
    sample.headerOffset = offset;
    source.Read(offset, kInstrumentRecord, record);
    const uint8_t* r = record.data();
    sample.name = FieldText(r + kName, kNameWidth);
    sample.adlib = offset != 0 && r[kType] > kPcmSample;
    if (offset == 0 || r[kType] != kPcmSample) return;
    const uint8_t flags = r[kFlags];
    sample.frames = U32At(r + kLength);
    sample.hasData = sample.frames > 0;
    sample.bitsPerSample = (flags & kSixteenBitFlag) ? 16 : 8;
    sample.channels = (flags & kStereoFlag) ? 2 : 1;
    sample.adpcm = r[kPacking] == kAdpcmPacking;
    sample.hasLoop = (flags & kLoopFlag) != 0;
    sample.loopStart = U32At(r + kLoopStart);
    sample.loopEnd = U32At(r + kLoopEnd);
    const uint32_t paragraph = (uint32_t{r[kMemorySegment]} << 16) | U16At(r + kMemorySegment + 1);
    sample.dataOffset = int64_t{paragraph} * kParagraph;
    sample.storedBytes = sample.adpcm ? 16 + (uint64_t{sample.frames} + 1) / 2
                                      : uint64_t{sample.frames} * (sample.bitsPerSample / 8) * sample.channels;
}

}  // namespace

std::optional<ModuleStructure> ReadS3mStructure(StructureSource& source) {
    std::vector<uint8_t> header;
    source.Read(0, kHeaderSize, header);
    const uint8_t* h = header.data();

    ModuleStructure module;
    module.format = Format::kS3m;
    module.fileSize = source.Size();
    module.title = FieldText(h, kTitleWidth);
    module.channels = kChannels;
    for (size_t c = 0; c < kChannels; ++c) module.channelEnabled.push_back(h[kChannelSettings + c] < kChannelOff);
    module.initialSpeed = (h[kInitialSpeed] == 0 || h[kInitialSpeed] == 255) ? 6 : h[kInitialSpeed];
    module.initialTempo = h[kInitialTempo] < 33 ? 125 : h[kInitialTempo];

    const uint16_t orderCount = U16At(h + kOrderCount);
    const uint32_t instruments = std::min<uint32_t>(U16At(h + kInstrumentCount), kMaxSamples);
    const uint32_t patterns = std::min<uint32_t>(U16At(h + kPatternCount), kMaxPatterns);
    module.declaredSamples = U16At(h + kInstrumentCount);
    module.declaredPatterns = U16At(h + kPatternCount);

    std::vector<uint8_t> table;
    module.ordersOffset = kOrderList;
    source.Read(kOrderList, orderCount, table);
    module.orders.assign(table.begin(), table.end());
    const int64_t instrumentPointers = kOrderList + orderCount;
    const int64_t patternPointers = instrumentPointers + 2 * int64_t{U16At(h + kInstrumentCount)};
    module.dataEnd = patternPointers + 2 * int64_t{U16At(h + kPatternCount)};

    std::vector<uint8_t> record;
    source.Read(instrumentPointers, 2 * size_t{instruments}, table);
    module.samples.resize(instruments);
    for (uint32_t i = 0; i < instruments; ++i) {
        const int64_t offset = int64_t{U16At(table.data() + 2 * i)} * kParagraph;
        ReadInstrument(source, offset, module.samples[i], record);
        if (offset != 0) module.dataEnd = std::max<int64_t>(module.dataEnd, offset + kInstrumentRecord);
    }

    source.Read(patternPointers, 2 * size_t{patterns}, table);
    module.patterns.resize(patterns);
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < patterns; ++p) {
        Pattern& pattern = module.patterns[p];
        ReadPattern(source, int64_t{U16At(table.data() + 2 * p)} * kParagraph, pattern, bytes);
        if (pattern.stored) module.dataEnd = std::max<int64_t>(module.dataEnd, pattern.dataOffset + pattern.dataBytes);
    }
    for (Sample& sample : module.samples) PlaceSampleData(sample, source.Size(), module.dataEnd);
    return module;
}

}  // namespace structure
