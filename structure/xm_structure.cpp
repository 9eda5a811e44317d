// XM (version 1.04 layout, which every version since writes): the header from
// 60, of the size it states, with the order table; the patterns one after
// the other, each a header of the length it states and its packed rows;
// then each instrument: its header of the size it states, its sample headers
// (40 bytes each), and its samples' data, one after the other.
//
// Choices: a pattern that states 0 rows plays 64 (and lint says so); rows
// are read as far as the packed size reaches, the rest left empty.
#include <algorithm>
#include <cstring>

#include "le_bytes.h"
#include "structure_reading.h"

namespace structure {
namespace {

constexpr size_t kHeaderRead = 336;
constexpr size_t kTitle = 17;
constexpr size_t kTitleWidth = 20;
constexpr int64_t kHeaderStart = 60;
constexpr size_t kHeaderSize = 60;
constexpr size_t kSongLength = 64;
constexpr size_t kRestart = 66;
constexpr size_t kChannels = 68;
constexpr size_t kPatternCount = 70;
constexpr size_t kInstrumentCount = 72;
constexpr size_t kSpeed = 76;
constexpr size_t kTempo = 78;
constexpr size_t kOrderTable = 80;
constexpr size_t kOrderEntries = 256;
constexpr uint16_t kMaxChannels = 128;

// Pattern header.
constexpr size_t kPatternHeaderRead = 9;
constexpr size_t kPatternHeaderLength = 0;
constexpr size_t kPatternRows = 5;
constexpr size_t kPackedSize = 7;
constexpr uint32_t kMostRows = 1024;
constexpr uint16_t kRowsForZero = 64;

// Instrument header.
constexpr size_t kInstrumentRead = 29;
constexpr size_t kInstrumentSize = 0;
constexpr size_t kInstrumentName = 4;
constexpr size_t kInstrumentNameWidth = 22;
constexpr size_t kInstrumentSamples = 27;
constexpr size_t kKeymap = 33;
constexpr size_t kKeymapNotes = 96;
constexpr uint32_t kMostSamplesPerInstrument = 256;

// Sample header.
constexpr size_t kSampleHeader = 40;
constexpr size_t kSampleLength = 0;
constexpr size_t kSampleLoopStart = 4;
constexpr size_t kSampleLoopLength = 8;
constexpr size_t kSampleType = 14;
constexpr size_t kSamplePacking = 17;
constexpr size_t kSampleName = 18;
constexpr size_t kSampleNameWidth = 22;
constexpr uint8_t kLoopBits = 0x03;
constexpr uint8_t kSixteenBits = 0x10;
constexpr uint8_t kStereo = 0x20;
constexpr uint8_t kAdpcm = 0xAD;

// Packed cells: a byte with the top bit set says which fields follow.
constexpr uint8_t kPackedFlag = 0x80;
constexpr uint8_t kHasNote = 0x01;
constexpr uint8_t kHasInstrument = 0x02;
constexpr uint8_t kHasVolume = 0x04;
constexpr uint8_t kHasEffect = 0x08;
constexpr uint8_t kHasParam = 0x10;
constexpr uint8_t kKeyOff = 97;

uint8_t NoteOf(uint8_t stored) {
    if (stored == 0) return kNoNote;
    if (stored == kKeyOff) return kNoteOff;
    return stored < kKeyOff ? stored : kNoNote;
}

// How many of the n bytes from data on are empty cells (0x80) in a row.
size_t EmptyCellRun(const uint8_t* data, size_t n) {
    constexpr uint64_t kEmpty = 0x8080808080808080u;
    size_t run = 0;
    for (; run + 8 <= n; run += 8) {
        uint64_t word;
        std::memcpy(&word, data + run, sizeof word);
        if (word != kEmpty) return run + static_cast<size_t>(__builtin_ctzll(word ^ kEmpty) / 8);
    }
    while (run < n && data[run] == kPackedFlag) ++run;
    return run;
}

// The most bytes a cell takes: an unpacked one, five.
constexpr size_t kLongestCell = 5;

// What a cell's first byte tells of its layout: how many bytes the cell
// takes, and where its effect byte lies in it (0: the cell has none).
struct CellLayout {
    uint8_t bytes[256];
    uint8_t effectAt[256];
};

constexpr CellLayout MakeCellLayout() {
    CellLayout layout{};
    for (unsigned first = 0; first < 256; ++first) {
        if (!(first & kPackedFlag)) {  // unpacked: note, instrument, volume, effect, parameter
            layout.bytes[first] = kLongestCell;
            layout.effectAt[first] = 3;
            continue;
        }
        const auto fieldBytes = [first](unsigned bits) {
            return static_cast<uint8_t>(__builtin_popcount(first & bits));
        };
        layout.bytes[first] = static_cast<uint8_t>(1 + fieldBytes(0x1F));
        if (first & kHasEffect) layout.effectAt[first] = static_cast<uint8_t>(1 + fieldBytes(0x07));
    }
    return layout;
}

constexpr CellLayout kCellLayout = MakeCellLayout();

// Where only some cells are kept: steps over the cells from at on whose
// effect is not kept (empty ones among them), counting them in index, up to
// total cells.  Stops at a kept cell, or where a cell might run past the
// data: the caller reads those.  Each channel appears once a row, so a cell
// left out never changes one kept before it.
void StepOverCellsNotKept(const uint8_t* data, size_t size, size_t& at, uint32_t& index, uint32_t total,
                          const PatternCells& cells) {
    size_t a = at;
    uint32_t i = index;
    for (; i < total && a + kLongestCell <= size; ++i) {
        const uint8_t first = data[a];
        if (first == kPackedFlag) {  // empty cells, the most common byte by far, as a run
            const size_t run = EmptyCellRun(data + a, std::min<size_t>(size - a, total - i));
            a += run;
            i += static_cast<uint32_t>(run) - 1;
            continue;
        }
        const uint8_t effectAt = kCellLayout.effectAt[first];
        if (cells.Keeps(effectAt != 0 ? data[a + effectAt] : 0)) break;
        a += kCellLayout.bytes[first];
    }
    at = a;
    index = i;
}

// Cells of `rows` rows of `channels` channels from size bytes; the bytes used.
size_t ParseRows(const uint8_t* data, size_t size, uint16_t rows, uint16_t channels, PatternCells& cells,
                 bool& endsEarly) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint32_t total = uint32_t{rows} * channels;
    for (uint32_t index = 0; index < total; ++index) {
        if (!cells.KeepsAll()) {
            StepOverCellsNotKept(data, size, at, index, total, cells);
            if (index == total) break;
        }
        if (at >= size) {
            endsEarly = size > 0;  // no data at all: an empty pattern
            return size;
        }
        // Empty cells, the most common byte by far, are stepped over as a run.
        if (data[at] == kPackedFlag) {
            const size_t run = EmptyCellRun(data + at, std::min<size_t>(size - at, total - index));
            at += run;
            index += static_cast<uint32_t>(run) - 1;
            continue;
        }
        const uint16_t row = static_cast<uint16_t>(index / channels);
        const uint16_t channel = static_cast<uint16_t>(index % channels);
        const uint8_t first = next();
        const uint8_t fields = (first & kPackedFlag) ? first : 0x1F;
        Cell cell;
        if (fields & kHasNote) cell.note = NoteOf((first & kPackedFlag) ? next() : first);
        if (fields & kHasInstrument) cell.instrument = next();
        if (fields & kHasVolume) {
            const uint8_t volume = next();
            if (volume != 0) cell.volume = volume;
        }
        if (fields & kHasEffect) cell.effect = next();
        if (fields & kHasParam) cell.param = next();
        if (HoldsSomething(cell) && cells.Keeps(cell.effect)) {
            Cell& kept = cells.At(row, static_cast<uint8_t>(channel));
            cell.row = kept.row;
            cell.channel = kept.channel;
            kept = cell;
        }
    }
    return std::min(at, size);
}

// The pattern at offset; where the next one starts.
int64_t ReadPattern(StructureSource& source, int64_t offset, uint16_t channels, Pattern& pattern,
                    std::vector<uint8_t>& bytes) {
    uint8_t header[kPatternHeaderRead];
    const size_t got = source.Read(offset, header, sizeof header);
    pattern.stored = got == sizeof header;
    pattern.offset = offset;
    pattern.truncated = !pattern.stored;
    const uint32_t headerLength = U32At(header + kPatternHeaderLength);
    pattern.declaredRows = U16At(header + kPatternRows);
    const uint16_t rows =
        pattern.declaredRows == 0 ? kRowsForZero : static_cast<uint16_t>(std::min(pattern.declaredRows, kMostRows));
    pattern.packedSize = U16At(header + kPackedSize);
    pattern.dataOffset = offset + headerLength;
    ReadPackedRows(source, pattern, rows, bytes,
                   [&](const uint8_t* data, size_t size, PatternCells& cells, bool& endsEarly) {
                       return ParseRows(data, size, rows, channels, cells, endsEarly);
                   });
    return pattern.dataOffset + pattern.packedSize;
}

void ReadSampleHeader(const uint8_t* h, int64_t offset, Sample& sample) {
    sample.headerOffset = offset;
    sample.name = FieldText(h + kSampleName, kSampleNameWidth);
    const uint32_t bytes = U32At(h + kSampleLength);
    const uint8_t type = h[kSampleType];
    sample.bitsPerSample = (type & kSixteenBits) ? 16 : 8;
    sample.channels = (type & kStereo) ? 2 : 1;
    sample.adpcm = h[kSamplePacking] == kAdpcm;
    const uint32_t frameBytes = uint32_t{sample.bitsPerSample / 8u} * sample.channels;
    sample.frames = sample.adpcm ? bytes : bytes / frameBytes;
    sample.storedBytes = sample.adpcm ? 16 + (uint64_t{bytes} + 1) / 2 : bytes;
    sample.hasData = bytes > 0;
    sample.hasLoop = (type & kLoopBits) != 0 && U32At(h + kSampleLoopLength) > 0;
    if (sample.hasLoop) {
        sample.loopStart = U32At(h + kSampleLoopStart) / frameBytes;
        sample.loopEnd = static_cast<uint32_t>(std::min<uint64_t>(
            UINT32_MAX, (uint64_t{U32At(h + kSampleLoopStart)} + U32At(h + kSampleLoopLength)) / frameBytes));
    }
}

// The instrument at offset with its samples; where the next one starts.
int64_t ReadInstrument(StructureSource& source, int64_t offset, ModuleStructure& module, std::vector<uint8_t>& bytes) {
    const size_t got = source.Read(offset, kInstrumentRead, bytes);
    Instrument& instrument = module.instruments.emplace_back();
    instrument.headerOffset = offset;
    instrument.name = FieldText(bytes.data() + kInstrumentName, kInstrumentNameWidth);
    const uint32_t size = U32At(bytes.data() + kInstrumentSize);
    const uint32_t samples =
        std::min<uint32_t>({U16At(bytes.data() + kInstrumentSamples), kMostSamplesPerInstrument,
                            static_cast<uint32_t>(kMaxSamples - std::min<size_t>(kMaxSamples, module.samples.size()))});
    instrument.firstSample = static_cast<uint32_t>(module.samples.size());
    instrument.sampleCount = samples;
    module.dataEnd = std::max<int64_t>(module.dataEnd, offset + std::min<int64_t>(size, got));
    if (got == 0) return offset;
    if (samples > 0 && size >= kKeymap + kKeymapNotes) source.Read(offset + kKeymap, kKeymapNotes, bytes);
    for (size_t note = 0; note < kKeymapNotes && samples > 0 && size >= kKeymap + kKeymapNotes; ++note) {
        const uint8_t k = bytes[note];
        if (k < samples) instrument.sampleOfNote[note] = static_cast<uint16_t>(instrument.firstSample + k + 1);
    }
    int64_t at = offset + size;
    std::vector<uint8_t> headers;
    source.Read(at, kSampleHeader * samples, headers);
    for (uint32_t k = 0; k < samples; ++k) {
        ReadSampleHeader(headers.data() + kSampleHeader * k, at + kSampleHeader * k, module.samples.emplace_back());
    }
    at += int64_t{kSampleHeader} * samples;
    module.dataEnd = std::max<int64_t>(module.dataEnd, std::min<int64_t>(at, source.Size()));
    for (uint32_t k = 0; k < samples; ++k) {
        Sample& sample = module.samples[instrument.firstSample + k];
        sample.dataOffset = at;
        PlaceSampleData(sample, source.Size(), module.dataEnd);
        at += static_cast<int64_t>(sample.storedBytes);
    }
    return at;
}

}  // namespace

std::optional<ModuleStructure> ReadXmStructure(StructureSource& source) {
    std::vector<uint8_t> header;
    source.Read(0, kHeaderRead, header);
    const uint8_t* h = header.data();

    ModuleStructure module;
    module.format = Format::kXm;
    module.fileSize = source.Size();
    module.usesInstruments = true;
    module.title = FieldText(h + kTitle, kTitleWidth);
    module.channels = std::min<uint16_t>(U16At(h + kChannels), kMaxChannels);
    module.channelEnabled.assign(module.channels, true);
    module.initialSpeed = static_cast<uint8_t>(std::clamp<uint16_t>(U16At(h + kSpeed), 1, 31));
    module.initialTempo = std::clamp<uint16_t>(U16At(h + kTempo), 32, 512);

    const uint16_t songLength = std::min<uint16_t>(U16At(h + kSongLength), kOrderEntries);
    module.ordersOffset = kOrderTable;
    module.orders.assign(h + kOrderTable, h + kOrderTable + songLength);
    const uint16_t restart = U16At(h + kRestart);
    if (restart < songLength) module.restartOrder = restart;

    module.declaredPatterns = U16At(h + kPatternCount);
    module.declaredInstruments = U16At(h + kInstrumentCount);
    const uint32_t patterns = std::min<uint32_t>(module.declaredPatterns, kMaxPatterns);
    const uint32_t instruments = std::min<uint32_t>(module.declaredInstruments, kMaxInstruments);

    int64_t at = kHeaderStart + U32At(h + kHeaderSize);
    module.dataEnd = std::min<int64_t>(at, source.Size());
    std::vector<uint8_t> bytes;
    module.patterns.resize(patterns);
    for (uint32_t p = 0; p < patterns; ++p) {
        at = ReadPattern(source, at, module.channels, module.patterns[p], bytes);
        if (module.patterns[p].stored)
            module.dataEnd = std::max<int64_t>(module.dataEnd, std::min<int64_t>(at, source.Size()));
    }
    // The instruments follow the patterns, each with its sample data: a read
    // or more apiece.  The walk, the only reader of a timing structure, needs
    // none of them.
    if (source.KeepsAllCells())
        for (uint32_t i = 0; i < instruments && at < source.Size(); ++i) at = ReadInstrument(source, at, module, bytes);
    module.declaredSamples = static_cast<uint32_t>(module.samples.size());
    return module;
}

}  // namespace structure
