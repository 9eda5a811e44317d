// MOD: the 31-sample layout that every signature at 1080 marks.  Big-endian
// words; sample lengths and loops in words of two bytes; 64 rows of four-byte
// cells per pattern from 1084; the sample data after the last pattern, one
// sample after the other.
//
// The pattern count is the highest pattern number in all 128 order entries,
// plus one, as trackers write the file; entries past the song length count
// only if the file's size leaves room for their patterns (entries of 128 or
// more never count).
#include <algorithm>
#include <cstring>

#include "le_bytes.h"
#include "mod_signatures.h"
#include "structure_reading.h"

namespace structure {
namespace {

constexpr size_t kHeaderSize = 1084;
constexpr size_t kTitleWidth = 20;
constexpr size_t kFirstSample = 20;
constexpr size_t kSampleRecord = 30;
constexpr size_t kSampleCount = 31;
constexpr size_t kSampleName = 0;
constexpr size_t kSampleNameWidth = 22;
constexpr size_t kSampleLength = 22;
constexpr size_t kSampleLoopStart = 26;
constexpr size_t kSampleLoopLength = 28;
constexpr size_t kSongLength = 950;
constexpr size_t kRestart = 951;
constexpr size_t kOrderTable = 952;
constexpr size_t kOrderEntries = 128;
constexpr size_t kSignature = 1080;
constexpr uint16_t kRows = 64;
constexpr size_t kCellSize = 4;
constexpr uint8_t kLowestIllegalPattern = 128;

// ProTracker's periods for finetune 0, C-1 to B-3, and the octaves beyond
// them as trackers extend the table.
constexpr uint16_t kOctave1[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
constexpr uint8_t kNoteOfC1 = 49;

// The note nearest to the period: octave 1 shifted up or down by whole
// octaves, the period compared in the same octave.
uint8_t NearestNote(uint16_t period) {
    if (period == 0) return kNoNote;
    int octave = 0;
    uint32_t p = period;
    while (p > 880 && octave > -3) p >>= 1, --octave;
    while (p < 440 && octave < 4) p <<= 1, ++octave;
    int best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (int i = 0; i < 12; ++i) {
        const uint32_t distance = p > kOctave1[i] ? p - kOctave1[i] : kOctave1[i] - p;
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    const int note = kNoteOfC1 + 12 * octave + best;
    return static_cast<uint8_t>(std::clamp(note, 1, 120));
}

// Every 12-bit period's note, worked out once.
struct NoteTable {
    NoteTable() {
        for (uint16_t period = 0; period < kPeriods; ++period) notes[period] = NearestNote(period);
    }
    static constexpr uint16_t kPeriods = 4096;
    uint8_t notes[kPeriods];
};

uint8_t NoteOfPeriod(uint16_t period) {
    static const NoteTable table;
    return table.notes[period & (NoteTable::kPeriods - 1)];
}

uint32_t PatternCount(const uint8_t* header, uint8_t channels, int64_t fileSize, uint64_t sampleBytes) {
    const uint8_t songLength = std::min<uint8_t>(header[kSongLength], kOrderEntries);
    uint32_t all = 0, official = 0;
    for (size_t i = 0; i < kOrderEntries; ++i) {
        const uint8_t pattern = header[kOrderTable + i];
        if (pattern >= kLowestIllegalPattern) continue;
        all = std::max<uint32_t>(all, pattern + 1u);
        if (i < songLength) official = std::max<uint32_t>(official, pattern + 1u);
    }
    const uint64_t patternBytes = uint64_t{kRows} * channels * kCellSize;
    const uint64_t withOfficial = kHeaderSize + official * patternBytes + sampleBytes;
    if (all != official && withOfficial >= static_cast<uint64_t>(fileSize)) return official;
    return all;
}

void ReadSamples(const uint8_t* header, ModuleStructure& module) {
    for (size_t i = 0; i < kSampleCount; ++i) {
        const uint8_t* record = header + kFirstSample + i * kSampleRecord;
        Sample& sample = module.samples.emplace_back();
        sample.name = FieldText(record + kSampleName, kSampleNameWidth);
        sample.headerOffset = static_cast<int64_t>(kFirstSample + i * kSampleRecord);
        sample.frames = U16BigAt(record + kSampleLength) * 2u;
        sample.hasData = sample.frames > 0;
        sample.storedBytes = sample.frames;
        const uint32_t loopLength = U16BigAt(record + kSampleLoopLength) * 2u;
        sample.hasLoop = loopLength > 2;
        if (sample.hasLoop) {
            sample.loopStart = U16BigAt(record + kSampleLoopStart) * 2u;
            sample.loopEnd = sample.loopStart + loopLength;
        }
    }
}

void ReadPattern(StructureSource& source, int64_t offset, uint8_t channels, Pattern& pattern,
                 std::vector<uint8_t>& bytes) {
    const size_t size = size_t{kRows} * channels * kCellSize;
    pattern.stored = true;
    pattern.offset = pattern.dataOffset = offset;
    pattern.packedSize = static_cast<uint32_t>(size);
    pattern.declaredRows = kRows;
    if (!source.CanSpend()) {
        pattern.overBudget = true;
        PatternCells(kRows).Finish(pattern);
        return;
    }
    source.Spend(size);
    const size_t got = source.Read(offset, size, bytes);
    pattern.dataBytes = static_cast<uint32_t>(got);
    pattern.truncated = got < size;
    PatternCells cells(kRows, size_t{kRows} * channels);
    for (uint16_t row = 0; row < kRows; ++row) {
        for (uint8_t channel = 0; channel < channels; ++channel) {
            const uint8_t* p = bytes.data() + (size_t{row} * channels + channel) * kCellSize;
            if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
            Cell& cell = cells.At(row, channel);
            cell.period = static_cast<uint16_t>(((p[0] & 0x0F) << 8) | p[1]);
            cell.note = NoteOfPeriod(cell.period);
            cell.instrument = static_cast<uint8_t>((p[0] & 0xF0) | (p[2] >> 4));
            cell.effect = p[2] & 0x0F;
            cell.param = p[3];
        }
    }
    cells.Finish(pattern);
}

}  // namespace

std::optional<ModuleStructure> ReadModStructure(StructureSource& source) {
    std::vector<uint8_t> header;
    source.Read(0, kHeaderSize, header);
    const ModSignature* signature = FindModSignature(header.data() + kSignature);
    if (signature == nullptr) return std::nullopt;

    ModuleStructure module;
    module.format = Format::kMod;
    module.fileSize = source.Size();
    module.title = FieldText(header.data(), kTitleWidth);
    module.channels = signature->channels;
    module.channelEnabled.assign(module.channels, true);
    ReadSamples(header.data(), module);
    module.declaredSamples = kSampleCount;

    const uint8_t songLength = std::min<uint8_t>(header[kSongLength], kOrderEntries);
    module.ordersOffset = kOrderTable;
    module.orders.assign(header.begin() + kOrderTable, header.begin() + kOrderTable + songLength);
    if (header[kRestart] < songLength) module.restartOrder = header[kRestart];

    uint64_t sampleBytes = 0;
    for (const Sample& sample : module.samples) sampleBytes += sample.storedBytes;
    const uint32_t patterns = PatternCount(header.data(), signature->channels, source.Size(), sampleBytes);
    module.declaredPatterns = patterns;
    module.patterns.resize(patterns);
    const int64_t patternBytes = int64_t{kRows} * module.channels * kCellSize;
    // The patterns lie one after the other: one read for all of them.
    source.Hold(kHeaderSize, std::min<size_t>(size_t{patterns} * patternBytes, StructureSource::kMostHeld));
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < patterns; ++p)
        ReadPattern(source, kHeaderSize + p * patternBytes, signature->channels, module.patterns[p], bytes);

    int64_t at = kHeaderSize + patterns * patternBytes;
    module.dataEnd = at;
    for (Sample& sample : module.samples) {
        sample.dataOffset = at;
        PlaceSampleData(sample, source.Size(), module.dataEnd);
        at += static_cast<int64_t>(sample.storedBytes);
    }
    return module;
}

}  // namespace structure
