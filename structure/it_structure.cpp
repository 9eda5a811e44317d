// IT: the header, the order list and the three pointer tables (instruments,
// samples, patterns, 32-bit file offsets).  A pattern is an 8-byte header
// (packed size, rows) and packed rows whose channel masks and last values
// are remembered per channel; pointer 0 is an empty 64-row pattern.  A
// sample's data lies at its pointer; compressed data is a run of blocks,
// each a two-byte length and that many bytes, of 0x8000 frames (8-bit) or
// 0x4000 (16-bit) per block and per channel.
#include <algorithm>

#include "le_bytes.h"
#include "structure_reading.h"

namespace structure {
namespace {

// Reads an Impulse Tracker module into a ModuleStructure, front to back: the fixed header, the
// order list, then the three pointer tables that follow it. ReadItStructure drives everything and
// hands each table entry to ReadInstrument, ReadSample or ReadPattern. Samples are placed before
// patterns are read, because the span of pattern data to hold is chosen around them. Pattern rows
// are decoded by ParseRows or, where only effects are kept, ParseTimingRows, and both raise one
// channel count shared by the whole module. Along the way dataEnd grows to cover each structure
// found, capped at the file size.
constexpr size_t kHeaderSize = 0xC0;
constexpr size_t kTitle = 4;
constexpr size_t kTitleWidth = 26;
constexpr size_t kOrderCount = 0x20;
constexpr size_t kInstrumentCount = 0x22;
constexpr size_t kSampleCount = 0x24;
constexpr size_t kPatternCount = 0x26;
constexpr size_t kFlags = 0x2C;
constexpr size_t kInitialSpeed = 0x32;
constexpr size_t kInitialTempo = 0x33;
constexpr int64_t kOrderList = 0xC0;
constexpr uint16_t kUseInstruments = 0x04;
// Matches the 64 values that kChannelBits leaves, so a masked channel number can index the
// per-channel memory without a range check.
constexpr uint8_t kMaxChannels = 64;

// Pattern header.
constexpr size_t kPatternHeader = 8;
constexpr size_t kPackedSize = 0;
constexpr size_t kRows = 2;
// Cap on the rows that are decoded; declaredRows keeps the header's own number, so a larger count
// stays visible to later checks.
constexpr uint16_t kMostRows = 1024;
constexpr uint16_t kEmptyPatternRows = 64;

// Packed rows.
constexpr uint8_t kReadMask = 0x80;
constexpr uint8_t kChannelBits = 0x3F;
constexpr uint8_t kNoteFollows = 0x01;
constexpr uint8_t kInstrumentFollows = 0x02;
constexpr uint8_t kVolumeFollows = 0x04;
constexpr uint8_t kEffectFollows = 0x08;
// The four kLast bits repeat the four kFollows bits shifted left by four: they reuse the channel's
// remembered value and take no bytes from the data.
constexpr uint8_t kLastNote = 0x10;
constexpr uint8_t kLastInstrument = 0x20;
constexpr uint8_t kLastVolume = 0x40;
constexpr uint8_t kLastEffect = 0x80;
constexpr uint8_t kStoredNoteOff = 255;
constexpr uint8_t kStoredNoteCut = 254;
constexpr uint8_t kHighestNote = 119;

// Sample header ("IMPS").
constexpr size_t kSampleHeader = 0x50;
constexpr size_t kSampleFlags = 0x12;
constexpr size_t kSampleName = 0x14;
constexpr size_t kSampleNameWidth = 26;
constexpr size_t kSampleLength = 0x30;
constexpr size_t kSampleLoopStart = 0x34;
constexpr size_t kSampleLoopEnd = 0x38;
constexpr size_t kSamplePointer = 0x48;
constexpr uint8_t kHasSample = 0x01;
constexpr uint8_t kSixteenBit = 0x02;
constexpr uint8_t kStereo = 0x04;
constexpr uint8_t kCompressed = 0x08;
constexpr uint8_t kLoop = 0x10;
// Both block sizes come to 32768 bytes of decoded data per channel: 0x8000 frames of one byte or
// 0x4000 of two.
constexpr uint32_t kBlockFrames8 = 0x8000;
constexpr uint32_t kBlockFrames16 = 0x4000;

// Instrument header ("IMPI"): name, and the note-sample table of 120 pairs.
constexpr size_t kInstrumentHeader = 0x130;
constexpr size_t kInstrumentName = 0x20;
constexpr size_t kInstrumentNameWidth = 26;
constexpr size_t kKeyboard = 0x40;

// Stored notes 0 to 119 become 1 to 120, so note - 1 indexes an instrument's note table. 255 and
// 254 become note off and note cut, and 120 to 253 all become a fade.
uint8_t NoteOf(uint8_t stored) {
    if (stored == kStoredNoteOff) return kNoteOff;
    if (stored == kStoredNoteCut) return kNoteCut;
    return stored <= kHighestNote ? static_cast<uint8_t>(stored + 1) : kNoteFade;
}

// What one channel carries from entry to entry, across rows: an entry without kReadMask reuses the
// mask, and the kLast bits reuse the values in last.
struct ChannelMemory {
    uint8_t mask = 0;
    Cell last;
};

// The cells of `rows` rows from size bytes; the bytes used.
size_t ParseRows(const uint8_t* data, size_t size, uint16_t rows, PatternCells& cells, uint8_t& channels,
                 bool& endsEarly) {
    // Built anew for each pattern, so nothing is remembered from the pattern before.
    ChannelMemory memory[kMaxChannels];
    size_t at = 0;
    bool out = false;
    // Returns 0 once the data has run out. As 0 is also the end-of-row byte, out tells the two
    // apart and has to be tested wherever the difference matters.
    auto next = [&]() -> uint8_t {
        if (at < size) return data[at++];
        out = true;
        return 0;
    };
    for (uint16_t row = 0; row < rows; ++row) {
        for (uint8_t what = next(); what != 0 && !out; what = next()) {
            // Channels are stored from 1, with the mask flag in the top bit: 0x81 gives 0x80 &
            // 0x3F = channel 0, and 0xC0 gives 0xBF & 0x3F = channel 63.
            const uint8_t channel = (what - 1) & kChannelBits;
            ChannelMemory& m = memory[channel];
            if (what & kReadMask) m.mask = next();
            if (m.mask & kNoteFollows) m.last.note = NoteOf(next());
            if (m.mask & kInstrumentFollows) m.last.instrument = next();
            if (m.mask & kVolumeFollows) m.last.volume = next();
            if (m.mask & kEffectFollows) {
                m.last.effect = next();
                m.last.param = next();
            }
            // An entry cut off in the middle is dropped whole: no cell has been touched yet, so
            // zeros supplied by next never reach the pattern.
            if (out) break;
            // An empty mask must not raise the channel count or touch a cell.
            if (m.mask == 0) continue;
            channels = std::max<uint8_t>(channels, channel + 1);
            Cell& cell = cells.At(row, channel);
            // A value just read and a value reused are both in m.last by now, so one test of the
            // two bits serves for both.
            if (m.mask & (kNoteFollows | kLastNote)) cell.note = m.last.note;
            if (m.mask & (kInstrumentFollows | kLastInstrument)) cell.instrument = m.last.instrument;
            if (m.mask & (kVolumeFollows | kLastVolume)) cell.volume = m.last.volume;
            if (m.mask & (kEffectFollows | kLastEffect)) {
                cell.effect = m.last.effect;
                cell.param = m.last.param;
            }
        }
        // Also reached when only the closing 0 of the last row is missing, since each row has to
        // be ended by its own 0 byte.
        if (out) {
            endsEarly = true;
            break;
        }
    }
    return std::min(at, size);
}

// ParseRows where only some effects are kept (see CellsKept): a channel's
// mask, effect and parameter are all it remembers, the note, instrument and
// volume bytes are stepped over, and a kept cell holds its effect and
// parameter only (PatternCells::SetEffect).
size_t ParseTimingRows(const uint8_t* data, size_t size, uint16_t rows, PatternCells& cells, uint8_t& channels,
                       bool& endsEarly) {
    // The bytes a mask's low four bits stand for: note, instrument and
    // volume one each, effect and parameter two.
    static constexpr uint8_t kFieldBytes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 2, 3, 3, 4, 3, 4, 4, 5};
    struct Memory {
        uint8_t mask = 0;
        uint8_t effect = 0;
        uint8_t param = 0;
    };
    Memory memory[kMaxChannels];
    // Starts from the count found in earlier patterns and is written back at both exits, so the
    // module's channel count never falls.
    uint8_t highest = channels;
    size_t at = 0;
    // The data ends inside a row: the rest of the pattern is empty.
    const auto endsInside = [&] {
        endsEarly = true;
        channels = highest;
        return size;
    };
    for (uint16_t row = 0; row < rows; ++row) {
        for (;;) {
            if (at >= size) return endsInside();
            const uint8_t what = data[at++];
            if (what == 0) break;
            const uint8_t channel = (what - 1) & kChannelBits;
            Memory& m = memory[channel];
            if (what & kReadMask) {
                if (at >= size) return endsInside();
                m.mask = data[at++];
            }
            // For mask 0x0B (note, instrument, effect) the table gives 1 + 1 + 2 = 4 bytes. The
            // high four bits reuse values and add nothing.
            const size_t fields = kFieldBytes[m.mask & 0x0F];
            // Compared by subtraction, which cannot wrap because at never exceeds size here. As in
            // ParseRows, an entry that is cut short leaves no trace in the cells or the channel
            // count.
            if (fields > size - at) return endsInside();
            if (m.mask & kEffectFollows) {
                // Effect and parameter come last among the fields, so they are found from the end,
                // whatever precedes them.
                m.effect = data[at + fields - 2];
                m.param = data[at + fields - 1];
            }
            at += fields;
            if (m.mask == 0) continue;
            // Raised even for an entry without an effect, so that this parser reports the same
            // channel count as ParseRows.
            highest = std::max<uint8_t>(highest, channel + 1);
            if (m.mask & (kEffectFollows | kLastEffect)) cells.SetEffect(row, channel, m.effect, m.param);
        }
    }
    channels = highest;
    return std::min(at, size);
}

// Fills one pattern and raises channels if it uses a higher one. The bytes vector is scratch
// space, passed in so that it can be reused from pattern to pattern.
void ReadPattern(StructureSource& source, int64_t offset, Pattern& pattern, uint8_t& channels,
                 std::vector<uint8_t>& bytes) {
    if (offset == 0) {
        pattern.declaredRows = kEmptyPatternRows;
        PatternCells(kEmptyPatternRows).Finish(pattern);
        return;
    }
    uint8_t header[kPatternHeader];
    const size_t got = source.Read(offset, header, sizeof header);
    pattern.offset = offset;
    pattern.dataOffset = offset + kPatternHeader;
    pattern.stored = got == sizeof header;
    pattern.truncated = !pattern.stored;
    pattern.packedSize = U16At(header + kPackedSize);
    pattern.declaredRows = U16At(header + kRows);
    // A pattern whose header the file does not hold plays as an empty one,
    // as one with pointer 0 does.
    const uint16_t rows =
        pattern.stored ? std::min<uint16_t>(static_cast<uint16_t>(pattern.declaredRows), kMostRows) : kEmptyPatternRows;
    ReadPackedRows(source, pattern, rows, bytes,
                   [&](const uint8_t* data, size_t size, PatternCells& cells, bool& endsEarly) {
                       // Both parsers advance through the data alike and agree on the bytes used
                       // and on endsEarly; they differ only in what they put in the cells.
                       return cells.KeepsAll() ? ParseRows(data, size, rows, cells, channels, endsEarly)
                                               : ParseTimingRows(data, size, rows, cells, channels, endsEarly);
                   });
}

// The stored size of compressed data: the blocks' lengths, read two bytes
// at a time.  Stops where the file ends.
uint64_t CompressedSize(StructureSource& source, Sample& sample) {
    const uint32_t perBlock = sample.bitsPerSample == 16 ? kBlockFrames16 : kBlockFrames8;
    int64_t at = sample.dataOffset;
    for (uint8_t c = 0; c < sample.channels; ++c) {
        // Each channel has its own run of blocks, the last one possibly short: 0x5000 frames at 16
        // bits take two, of 0x4000 and 0x1000 frames.
        for (uint32_t left = sample.frames; left > 0; left -= std::min(left, perBlock)) {
            uint8_t length[2];
            // The source limits how many block headers are read. Past that limit the size returned
            // covers only the blocks seen, and extentKnown tells that it is incomplete.
            if (!source.TakeBlockHeader()) {
                sample.extentKnown = false;
                return static_cast<uint64_t>(at - sample.dataOffset);
            }
            // Where the file ends, two bytes are added for each block this channel still needs, so
            // the size reaches past the end of the file. With 0x5000 frames left at 16 bits that
            // is two blocks, 4 bytes.
            if (at >= source.Size() || source.Read(at, length, sizeof length) < sizeof length)
                return static_cast<uint64_t>(at - sample.dataOffset) + 2 * uint64_t{(left + perBlock - 1) / perBlock};
            // The stored length does not count its own two bytes.
            at += 2 + U16At(length);
        }
    }
    return static_cast<uint64_t>(at - sample.dataOffset);
}

// The header fields are indexed without a length check, so this relies on Read sizing bytes to the
// whole header even near the end of the file.
void ReadSample(StructureSource& source, int64_t offset, Sample& sample, std::vector<uint8_t>& bytes) {
    sample.headerOffset = offset;
    source.Read(offset, kSampleHeader, bytes);
    const uint8_t* h = bytes.data();
    sample.name = FieldText(h + kSampleName, kSampleNameWidth);
    const uint8_t flags = h[kSampleFlags];
    sample.frames = U32At(h + kSampleLength);
    // Both the flag and a length above 0 are needed. Otherwise only the header offset, name,
    // length and hasData are set, and the remaining fields keep their defaults.
    sample.hasData = (flags & kHasSample) && sample.frames > 0;
    if (!sample.hasData) return;
    sample.bitsPerSample = (flags & kSixteenBit) ? 16 : 8;
    sample.channels = (flags & kStereo) ? 2 : 1;
    sample.compressed = (flags & kCompressed) != 0;
    sample.hasLoop = (flags & kLoop) != 0;
    sample.loopStart = U32At(h + kSampleLoopStart);
    sample.loopEnd = U32At(h + kSampleLoopEnd);
    sample.dataOffset = U32At(h + kSamplePointer);
    // Uncompressed, 1000 frames of 16-bit stereo take 1000 * 2 * 2 = 4000 bytes; the product is
    // formed in 64 bits because frames comes from a 32-bit field.
    sample.storedBytes = sample.compressed ? CompressedSize(source, sample)
                                           : uint64_t{sample.frames} * (sample.bitsPerSample / 8) * sample.channels;
}

void ReadInstrument(StructureSource& source, int64_t offset, Instrument& instrument, std::vector<uint8_t>& bytes) {
    instrument.headerOffset = offset;
    source.Read(offset, kInstrumentHeader, bytes);
    instrument.name = FieldText(bytes.data() + kInstrumentName, kInstrumentNameWidth);
    // Takes the second byte of each pair, the sample number. For 120 notes the last one read is at
    // 0x40 + 239 = 0x12F, the final byte of the header.
    for (size_t note = 0; note < instrument.sampleOfNote.size(); ++note)
        instrument.sampleOfNote[note] = bytes[kKeyboard + 2 * note + 1];
}

}  // namespace

std::optional<ModuleStructure> ReadItStructure(StructureSource& source) {
    std::vector<uint8_t> header;
    source.Read(0, kHeaderSize, header);
    const uint8_t* h = header.data();

    ModuleStructure module;
    module.format = Format::kIt;
    module.fileSize = source.Size();
    module.title = FieldText(h + kTitle, kTitleWidth);
    module.usesInstruments = (U16At(h + kFlags) & kUseInstruments) != 0;
    // A speed of 0 is replaced by 6, and a tempo below 32 is raised to 32.
    module.initialSpeed = h[kInitialSpeed] == 0 ? 6 : h[kInitialSpeed];
    module.initialTempo = std::max<uint16_t>(h[kInitialTempo], 32);

    const uint16_t orderCount = U16At(h + kOrderCount);
    module.declaredInstruments = U16At(h + kInstrumentCount);
    module.declaredSamples = U16At(h + kSampleCount);
    module.declaredPatterns = U16At(h + kPatternCount);
    std::vector<uint8_t> table;
    module.ordersOffset = kOrderList;
    source.Read(kOrderList, orderCount, table);
    module.orders.assign(table.begin(), table.end());
    // The tables follow one another, so their places depend on the declared counts, not the capped
    // ones used below. With 10 orders, 2 instruments and 5 samples they start at 202, 210 and 230.
    const int64_t instrumentPointers = kOrderList + orderCount;
    const int64_t samplePointers = instrumentPointers + 4 * int64_t{module.declaredInstruments};
    const int64_t patternPointers = samplePointers + 4 * int64_t{module.declaredSamples};
    module.dataEnd = std::min<int64_t>(patternPointers + 4 * int64_t{module.declaredPatterns}, source.Size());

    std::vector<uint8_t> bytes;
    // Only the number of entries read is capped; declaredInstruments keeps the header's number.
    // Samples and patterns are treated the same way.
    const uint32_t instruments = std::min<uint32_t>(module.declaredInstruments, kMaxInstruments);
    source.Read(instrumentPointers, 4 * size_t{instruments}, table);
    module.instruments.resize(instruments);
    for (uint32_t i = 0; i < instruments; ++i) {
        const int64_t offset = U32At(table.data() + 4 * i);
        ReadInstrument(source, offset, module.instruments[i], bytes);
        module.dataEnd =
            std::max<int64_t>(module.dataEnd, std::min<int64_t>(offset + kInstrumentHeader, source.Size()));
    }

    const uint32_t samples = std::min<uint32_t>(module.declaredSamples, kMaxSamples);
    source.Read(samplePointers, 4 * size_t{samples}, table);
    module.samples.resize(samples);
    for (uint32_t s = 0; s < samples; ++s) {
        const int64_t offset = U32At(table.data() + 4 * s);
        ReadSample(source, offset, module.samples[s], bytes);
        module.dataEnd = std::max<int64_t>(module.dataEnd, std::min<int64_t>(offset + kSampleHeader, source.Size()));
    }

    const uint32_t patterns = std::min<uint32_t>(module.declaredPatterns, kMaxPatterns);
    source.Read(patternPointers, 4 * size_t{patterns}, table);
    module.patterns.resize(patterns);
    // Needs the sample headers read above, and comes before SpanWithoutSamples, which is given
    // these samples.
    for (Sample& sample : module.samples) PlaceSampleData(sample, source.Size(), module.dataEnd);
    std::vector<int64_t> offsets;
    for (uint32_t p = 0; p < patterns; ++p)
        if (U32At(table.data() + 4 * p) != 0) offsets.push_back(U32At(table.data() + 4 * p));
    // A pattern takes at most its header and 0xFFFF bytes, the largest size its 16-bit length can
    // state. Null pointers are left out of offsets, as they refer to no data.
    const StructureSource::Span span = source.SpanWithoutSamples(offsets, kPatternHeader + 0xFFFF, module.samples);
    source.Hold(span.begin, static_cast<size_t>(span.end - span.begin));
    // Starts at 1, so a module whose patterns are all empty still has one channel.
    uint8_t channels = 1;
    for (uint32_t p = 0; p < patterns; ++p) {
        Pattern& pattern = module.patterns[p];
        ReadPattern(source, U32At(table.data() + 4 * p), pattern, channels, bytes);
        if (pattern.stored)
            module.dataEnd = std::max<int64_t>(
                module.dataEnd, std::min<int64_t>(pattern.dataOffset + pattern.dataBytes, source.Size()));
    }
    module.channels = channels;
    // Every IT channel counts as enabled here, whatever the header says about it.
    module.channelEnabled.assign(channels, true);
    return module;
}

}  // namespace structure
