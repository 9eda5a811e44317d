// MOD: the 31-sample layout that every signature at 1080 marks, and the
// 15-sample Soundtracker layout that has no signature.  Big-endian words;
// sample lengths and loops in words of two bytes; 64 rows of four-byte cells
// per pattern (from 1084, or from 600 with 15 samples); the sample data after
// the last pattern, one sample after the other.
//
// The pattern count is the highest pattern number in all 128 order entries,
// plus one, as trackers write the file; entries past the song length count
// only if the file's size leaves room for their patterns (entries of 128 or
// more never count).
//
// The layouts read as the engine (libopenmpt) reads them, since the song's
// walk is to give the engine's playing time:
// - "N.T." is a 31-sample NoiseTracker file.  (The plug-in's description
//   counts 15 instruments for it; the engine, like every player, reads 31.)
// - "FLT8" (Startrekker's 8 channels) stores each pattern as two patterns
//   of 4 channels, the left half (channels 1-4) under an even number, the
//   right half under the next; its orders name the even halves, so a
//   played pattern is the order entry halved.
// - A file with no signature is read as Soundtracker's 15 samples when its
//   header passes the checks the engine makes before it takes one.
// - Song length 0 plays the order table up to its last entry that is not 0.
#include <algorithm>
#include <cmath>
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
constexpr size_t kSampleName = 0;
constexpr size_t kSampleNameWidth = 22;
constexpr size_t kSampleLength = 22;
constexpr size_t kSampleFinetune = 24;
constexpr size_t kSampleVolume = 25;
constexpr size_t kSampleLoopStart = 26;
constexpr size_t kSampleLoopLength = 28;
// The song area: song length, restart position (Soundtracker: its tempo),
// the order table.
constexpr size_t kSongLength = 0;
constexpr size_t kRestart = 1;
constexpr size_t kOrderTable = 2;
constexpr size_t kOrderEntries = 128;
constexpr size_t kSignature = 1080;
constexpr uint16_t kRows = 64;
constexpr size_t kCellSize = 4;
constexpr uint8_t kLowestIllegalPattern = 128;

// Where a layout keeps its parts, and how its patterns are stored.
struct Layout {
    size_t samples;
    size_t songArea;
    size_t patterns;
    uint8_t channels;     // of a played pattern
    uint8_t storedWidth;  // channels of a stored pattern: FLT8 stores halves of 4
    bool soundtracker;    // 15 samples, no signature
};

constexpr Layout kSoundtracker{15, 470, 600, 4, 4, true};

Layout LayoutOf(const ModSignature& signature) {
    const bool halves = std::memcmp(signature.tag, "FLT8", 4) == 0;
    return {31, 950, kHeaderSize, signature.channels, halves ? uint8_t{4} : signature.channels, false};
}

// ProTracker's periods for finetune 0, C-1 to B-3, and the octaves beyond
// them as trackers extend the table.
constexpr uint16_t kOctave1[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
constexpr uint8_t kNoteOfC1 = 49;
// A period the engine reads as no note.
constexpr uint16_t kNoPeriod = 0xFFF;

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

// The period is no note or one of the Amiga's three octaves, C-1 to B-3, as
// the engine rounds periods to notes (111 is nearer B-3's 113 than C-4's
// 107; 881 nearer C-1's 856 than B-0's 907).
bool IsAmigaPeriod(uint16_t period) { return period == 0 || period == kNoPeriod || (period >= 111 && period <= 881); }

// The song length as played: above 128 the table's 128; 0 the table up to
// its last entry that is not 0 (at least one).
uint8_t SongLength(const uint8_t* songArea) {
    const uint8_t stored = songArea[kSongLength];
    if (stored > kOrderEntries) return kOrderEntries;
    if (stored != 0) return stored;
    uint8_t length = kOrderEntries;
    while (length > 1 && songArea[kOrderTable + length - 1] == 0) --length;
    return length;
}

uint32_t PatternCount(const uint8_t* songArea, uint8_t channels, int64_t patternsAt, int64_t fileSize,
                      uint64_t sampleBytes) {
    const uint8_t songLength = SongLength(songArea);
    uint32_t all = 0, official = 0;
    for (size_t i = 0; i < kOrderEntries; ++i) {
        const uint8_t pattern = songArea[kOrderTable + i];
        if (pattern >= kLowestIllegalPattern) continue;
        all = std::max<uint32_t>(all, pattern + 1u);
        if (i < songLength) official = std::max<uint32_t>(official, pattern + 1u);
    }
    const uint64_t patternBytes = uint64_t{kRows} * channels * kCellSize;
    const uint64_t withOfficial = static_cast<uint64_t>(patternsAt) + official * patternBytes + sampleBytes;
    if (all != official && withOfficial >= static_cast<uint64_t>(fileSize)) return official;
    return all;
}

void ReadSamples(const uint8_t* header, size_t count, ModuleStructure& module) {
    for (size_t i = 0; i < count; ++i) {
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

// What the timing rules need to know of every cell, gathered from the
// stored bytes as the patterns are read (the cells kept may be fewer):
// - Soundtracker 2.0 made Dxx a pattern break; the engine takes a file for
//   one when some pattern jumps (Bxx), breaks once or twice, or leaves 32
//   empty cells after a Dxx.  Older Soundtrackers read Dxx as a volume slide.
// - The engine reads an "M.K." file as NoiseTracker's (Dxx always to row 0)
//   when nothing in its patterns needs more: Amiga notes only, no 7xx to
//   9xx, no Exx but E0x and E1x, no Fxx above 1F, at most one Dxx a pattern.
class TrackerEvidence {
public:
    enum class Question : uint8_t { kNone, kNoiseTracker, kSoundtracker2 };
    explicit TrackerEvidence(Question question) : question_(question) {}
    // Whether the layout's question is still open: more cells may answer it.
    bool Wanted() const {
        return (question_ == Question::kNoiseTracker && noiseTrackerCould) ||
               (question_ == Question::kSoundtracker2 && !soundtracker2);
    }
    void StartPattern() { breaks_ = soundtrackerBreaks_ = 0, lastBreak_ = -1; }
    // A cell that holds something, at position row x channels + channel.
    void Add(int32_t position, uint16_t row, uint16_t period, uint8_t effect, uint8_t param) {
        if (!IsAmigaPeriod(period) || (effect >= 0x07 && effect <= 0x09) || (effect == 0x0E && param > 0x01) ||
            (effect == 0x0F && param > 0x1F) || (effect == 0x0D && ++breaks_ > 1))
            noiseTrackerCould = false;
        if (lastBreak_ >= 0 && position - lastBreak_ > 32) soundtracker2 = true;
        lastBreak_ = -1;
        if (effect == 0x0B) soundtracker2 = true;
        if (effect != 0x0D) return;
        lastBreak_ = position;
        if (param != 0 || row != 0) ++soundtrackerBreaks_;
    }
    void EndPattern(int32_t positions) {
        if (lastBreak_ >= 0 && positions - 1 - lastBreak_ >= 32) soundtracker2 = true;
        if (soundtrackerBreaks_ > 0 && soundtrackerBreaks_ < 3) soundtracker2 = true;
    }

    bool noiseTrackerCould = true;
    bool soundtracker2 = false;

private:
    Question question_;
    uint32_t breaks_ = 0;
    uint32_t soundtrackerBreaks_ = 0;
    int32_t lastBreak_ = -1;
};

// One stored pattern record: `width` channels of 64 rows from firstChannel
// of the played pattern on.
struct PatternPart {
    int64_t offset = 0;
    uint8_t firstChannel = 0;
};

// The first cell from p on, before end, that holds something and whose
// effect is in nibbles; end if none.  Most cells are empty or have an effect
// the walk does not look at: one tight pass steps over them.
const uint8_t* NextCellWith(const uint8_t* p, const uint8_t* end, uint16_t nibbles) {
    for (; p != end; p += kCellSize) {
        uint32_t stored;
        std::memcpy(&stored, p, sizeof stored);
        if (((nibbles >> (p[2] & 0x0F)) & 1) && stored != 0) return p;
    }
    return end;
}

void ReadPattern(StructureSource& source, const PatternPart* parts, size_t partCount, uint8_t width, Pattern& pattern,
                 std::vector<uint8_t>& bytes, TrackerEvidence& evidence) {
    const size_t size = size_t{kRows} * width * kCellSize;
    pattern.stored = true;
    pattern.offset = pattern.dataOffset = parts[0].offset;
    pattern.packedSize = static_cast<uint32_t>(size * partCount);
    pattern.declaredRows = kRows;
    if (!source.CanSpend()) {
        pattern.overBudget = true;
        PatternCells(kRows).Finish(pattern);
        return;
    }
    source.Spend(size * partCount);
    bytes.resize(size * partCount);
    for (size_t part = 0; part < partCount; ++part) {
        const size_t got = source.Read(parts[part].offset, bytes.data() + part * size, size);
        pattern.dataBytes += static_cast<uint32_t>(got);
        pattern.truncated = pattern.truncated || got < size;
    }
    PatternCells cells(kRows, source.KeepsAllCells() ? size_t{kRows} * width * partCount : 0, source.KeptEffects());
    // The kept effects as a 16-bit set, one bit each: a MOD effect is a nibble.
    const uint16_t kept = static_cast<uint16_t>(source.KeptEffects());
    evidence.StartPattern();
    // Only a cell that holds something can answer the evidence, which then
    // may want no more: asked again after each such cell, not every cell.
    // The evidence counts positions in row order: it is asked only in
    // layouts of one part a pattern (M.K. and Soundtracker files), where
    // the part's cells lie in that order.
    bool wanted = evidence.Wanted();
    for (size_t part = 0; part < partCount; ++part) {
        const uint8_t* const first = bytes.data() + part * size;
        const uint8_t* const end = first + size;
        for (const uint8_t* p = first; (p = NextCellWith(p, end, wanted ? 0xFFFF : kept)) != end; p += kCellSize) {
            const size_t index = static_cast<size_t>(p - first) / kCellSize;
            const uint16_t row = static_cast<uint16_t>(index / width);
            const uint8_t played = static_cast<uint8_t>(parts[part].firstChannel + index % width);
            const uint8_t effect = p[2] & 0x0F;
            const uint16_t period = static_cast<uint16_t>(((p[0] & 0x0F) << 8) | p[1]);
            if (wanted) {
                evidence.Add(static_cast<int32_t>(index), row, period, effect, p[3]);
                wanted = evidence.Wanted();
            }
            if (!((kept >> effect) & 1)) continue;
            Cell& cell = cells.At(row, played);
            cell.period = period;
            cell.note = period == kNoPeriod ? kNoNote : NoteOfPeriod(period);
            cell.instrument = static_cast<uint8_t>((p[0] & 0xF0) | (p[2] >> 4));
            cell.effect = effect;
            cell.param = p[3];
        }
    }
    evidence.EndPattern(static_cast<int32_t>(kRows * width * partCount));
    cells.Finish(pattern);
}

// The played patterns: one stored record each, or (FLT8) two halves each.
// The offset after the last stored record.
int64_t ReadPatterns(StructureSource& source, const Layout& layout, uint32_t stored, ModuleStructure& module,
                     TrackerEvidence& evidence) {
    const int64_t recordBytes = int64_t{kRows} * layout.storedWidth * kCellSize;
    const uint32_t perPattern = layout.channels / layout.storedWidth;
    module.patterns.resize((stored + perPattern - 1) / perPattern);
    // The patterns lie one after the other: one read for all of them.
    source.Hold(static_cast<int64_t>(layout.patterns),
                std::min<size_t>(size_t{stored} * recordBytes, StructureSource::kMostHeld));
    std::vector<uint8_t> bytes;
    for (uint32_t p = 0; p < module.patterns.size(); ++p) {
        PatternPart parts[2];
        size_t count = 0;
        for (uint32_t half = 0; half < perPattern && p * perPattern + half < stored; ++half, ++count)
            parts[count] = {static_cast<int64_t>(layout.patterns) + (p * perPattern + half) * recordBytes,
                            static_cast<uint8_t>(half * layout.storedWidth)};
        ReadPattern(source, parts, count, layout.storedWidth, module.patterns[p], bytes, evidence);
    }
    return static_cast<int64_t>(layout.patterns) + stored * recordBytes;
}

// Soundtracker files have no signature: the checks the engine makes before
// it reads a file as one (names mostly text, volumes, lengths and orders in
// range, some sample that sounds, little that cannot be a note in the first
// pattern).
bool LooksLikeSoundtracker(StructureSource& source, const uint8_t* header) {
    const auto invalid = [](const uint8_t* text, size_t width) {
        uint32_t count = 0;
        for (size_t i = 0; i < width; ++i) count += text[i] != 0 && static_cast<int8_t>(text[i]) < ' ';
        return count;
    };
    constexpr size_t kFirstPattern = size_t{kRows} * 4 * kCellSize;
    if (source.Size() < static_cast<int64_t>(kSoundtracker.patterns + kFirstPattern)) return false;
    uint32_t invalidChars = invalid(header, kTitleWidth);
    if (invalidChars > 5) return false;
    uint32_t totalWords = 0;
    uint8_t allVolumes = 0;
    for (size_t i = 0; i < kSoundtracker.samples; ++i) {
        const uint8_t* record = header + kFirstSample + i * kSampleRecord;
        invalidChars += invalid(record + kSampleName, kSampleNameWidth);
        const uint16_t words = U16BigAt(record + kSampleLength);
        if (invalidChars > 48 || record[kSampleVolume] > 64 || record[kSampleFinetune] != 0 || words > 32768)
            return false;
        totalWords += words;
        allVolumes |= record[kSampleVolume];
    }
    const uint8_t* songArea = header + kSoundtracker.songArea;
    if (totalWords == 0 || allVolumes == 0) return false;
    if (songArea[kSongLength] > kOrderEntries || songArea[kRestart] > 220) return false;
    const uint8_t highest = *std::max_element(songArea + kOrderTable, songArea + kOrderTable + kOrderEntries);
    if (highest > 63 || (songArea[kRestart] == 0 && songArea[kSongLength] == 0 && highest == 0)) return false;
    uint8_t first[kFirstPattern];
    source.Read(static_cast<int64_t>(kSoundtracker.patterns), first, sizeof first);
    uint32_t notNotes = 0;
    for (size_t cell = 0; cell < size_t{kRows} * 4; ++cell) notNotes += (first[cell * kCellSize] & 0xF0) != 0;
    return notNotes <= 16;
}

// Soundtracker's tempo is its restart byte, converted as the engine converts
// it: 0 and 0x78 are 125 beats per minute; any other value the Amiga timer's
// rate for it, in 1/10000 beats per minute (0 for 125).
uint32_t SoundtrackerTempo(uint8_t stored) {
    if (stored == 0 || stored == 0x78) return 0;
    return static_cast<uint32_t>(std::lround(709378.92 / 50.0 * 125.0 / ((240 - stored) * 122.0) * 10000.0));
}

ModTimingRules TimingRulesOf(const uint8_t* tag, const Layout& layout, const ModuleStructure& module,
                             const TrackerEvidence& evidence) {
    ModTimingRules rules;
    if (layout.soundtracker) {
        rules.speedOnly = rules.speedLowNibble = rules.extendedIgnored = true;
        rules.breakToFirstRow = evidence.soundtracker2;
        rules.breakIsSlide = !rules.breakToFirstRow;
        return rules;
    }
    const auto is = [tag](const char* signature) { return std::memcmp(tag, signature, 4) == 0; };
    // Startrekker: vertical-blank timing, and its Exx are synthesis macros.
    if (is("FLT4") || is("FLT8")) rules.speedOnly = rules.extendedIgnored = true;
    if (is("N.T.")) {
        rules.breakToFirstRow = std::none_of(module.samples.begin(), module.samples.end(),
                                             [](const Sample& sample) { return sample.frames > 65535; });
    }
    if (!rules.breakToFirstRow && is("M.K.")) rules.breakToFirstRow = evidence.noiseTrackerCould;
    return rules;
}

}  // namespace

std::optional<ModuleStructure> ReadModStructure(StructureSource& source) {
    std::vector<uint8_t> header;
    source.Read(0, kHeaderSize, header);
    const ModSignature* signature = FindModSignature(header.data() + kSignature);
    if (signature == nullptr && !LooksLikeSoundtracker(source, header.data())) return std::nullopt;
    const Layout layout = signature != nullptr ? LayoutOf(*signature) : kSoundtracker;
    const uint8_t* songArea = header.data() + layout.songArea;

    ModuleStructure module;
    module.format = Format::kMod;
    module.fileSize = source.Size();
    module.title = FieldText(header.data(), kTitleWidth);
    module.channels = layout.channels;
    module.channelEnabled.assign(module.channels, true);
    ReadSamples(header.data(), layout.samples, module);
    module.declaredSamples = static_cast<uint32_t>(layout.samples);

    const uint8_t songLength = SongLength(songArea);
    module.ordersOffset = static_cast<int64_t>(layout.songArea + kOrderTable);
    module.orders.assign(songArea + kOrderTable, songArea + kOrderTable + songLength);
    if (layout.storedWidth != layout.channels)
        for (uint16_t& order : module.orders) order /= 2;
    // Soundtracker keeps its tempo there; ProTracker's 0x78 in a 4-channel
    // file is NoiseTracker's filler, no restart position.
    const uint8_t restart = songArea[kRestart];
    if (layout.soundtracker) {
        module.exactTempo = SoundtrackerTempo(restart);
        if (module.exactTempo != 0) module.initialTempo = static_cast<uint16_t>(module.exactTempo / 10000);
    } else if (restart < songLength && !(restart == 0x78 && layout.channels == 4)) {
        module.restartOrder = restart;
    }

    uint64_t sampleBytes = 0;
    for (const Sample& sample : module.samples) sampleBytes += sample.storedBytes;
    uint32_t stored =
        PatternCount(songArea, layout.channels, static_cast<int64_t>(layout.patterns), source.Size(), sampleBytes);
    // FLT8's highest pattern number names a left half: its right half follows.
    if (layout.storedWidth != layout.channels) ++stored;
    // Only M.K. files and Soundtracker's are told apart by what their cells hold.
    using Question = TrackerEvidence::Question;
    TrackerEvidence evidence(layout.soundtracker                                       ? Question::kSoundtracker2
                             : std::memcmp(header.data() + kSignature, "M.K.", 4) == 0 ? Question::kNoiseTracker
                                                                                       : Question::kNone);
    int64_t at = ReadPatterns(source, layout, stored, module, evidence);
    module.declaredPatterns = static_cast<uint32_t>(module.patterns.size());

    module.dataEnd = at;
    for (Sample& sample : module.samples) {
        sample.dataOffset = at;
        PlaceSampleData(sample, source.Size(), module.dataEnd);
        at += static_cast<int64_t>(sample.storedBytes);
    }
    module.modTiming = TimingRulesOf(header.data() + kSignature, layout, module, evidence);
    return module;
}

}  // namespace structure
