// The structure reader over images built byte by byte: what it finds in each
// format, what it never reads, and what a damaged file gives.
#include <gtest/gtest.h>

#include "module_structure.h"
#include "song_images.h"

namespace {

using songimages::Image;
using songimages::Song;
using structure::Format;
using structure::ModuleStructure;

// One row for each format. The tests build the same song with each builder, so only the format and
// the number of the speed effect differ between runs.
struct FormatCase {
    const char* name;
    Format format;
    Image (*build)(const Song&);
    uint8_t speedEffect;  // Axx / Fxx in the format's numbering
};

const FormatCase kFormats[] = {
    {"MOD", Format::kMod, songimages::BuildMod, 0x0F},
    {"S3M", Format::kS3m, songimages::BuildS3m, 1},
    {"XM", Format::kXm, songimages::BuildXm, 0x0F},
    {"IT", Format::kIt, songimages::BuildIt, 1},
};

// For tests that need only the result. A refused image records a failure and gives an empty
// structure, so the caller should check a list's size before it indexes it.
ModuleStructure Read(const songimages::Bytes& bytes) {
    MemoryImage image(bytes);
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(module.has_value());
    return module.value_or(ModuleStructure{});
}

class EachFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(EachFormat, ReadsOrdersCellsAndSampleExtentsWithoutTouchingSampleData) {
    const FormatCase& f = GetParam();
    Song song;
    // Pattern 1 is played twice and pattern 0 stays empty, so a reader that sorted the orders or
    // dropped repeats would be caught.
    song.orders = {1, 0, 1};
    song.patterns.resize(2);
    // The cells lie in the first and the last corner of a pattern of 64 rows and 4 channels. The
    // second one has neither note nor instrument.
    song.patterns[1].cells = {{0, 0, f.speedEffect, 3, 0, 1}, {63, 3, f.speedEffect, 5}};
    song.samples = {{64}, {128, 16, 96}};
    const Image built = f.build(song);
    // The image is kept here instead of calling Read, because it records which bytes it delivered
    // and the test asks for that below.
    MemoryImage image(built.bytes);
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(built.bytes.size()));
    ASSERT_TRUE(module.has_value());

    EXPECT_EQ(module->format, f.format);
    EXPECT_EQ(module->orders, (std::vector<uint16_t>{1, 0, 1}));
    ASSERT_GE(module->patterns.size(), 2u);
    const structure::Pattern& pattern = module->patterns[1];
    EXPECT_EQ(pattern.rows, 64);
    ASSERT_EQ(pattern.cells.size(), 2u);
    const structure::Cell* first = structure::CellAt(pattern, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->effect, f.speedEffect);
    EXPECT_EQ(first->param, 3);
    EXPECT_EQ(first->instrument, 1);
    const structure::Cell* last = structure::CellAt(pattern, 63, 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->param, 5);
    // An empty cell is not stored, so looking one up gives null.
    EXPECT_EQ(structure::CellAt(pattern, 63, 2), nullptr);
    EXPECT_TRUE(module->patterns[0].cells.empty());

    // At least two and not exactly two, since a format can have a fixed number of sample slots, as
    // MOD does with its 31.
    ASSERT_GE(module->samples.size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        const structure::Sample& sample = module->samples[s];
        EXPECT_EQ(sample.dataOffset, static_cast<int64_t>(built.sampleDataAt[s])) << s;
        EXPECT_EQ(sample.storedBytes, song.samples[s].bytes) << s;
        EXPECT_EQ(sample.availableBytes, song.samples[s].bytes) << s;
    }
    EXPECT_TRUE(module->samples[1].hasLoop);
    EXPECT_EQ(module->samples[1].loopEnd, 96u);
    EXPECT_EQ(module->dataEnd, static_cast<int64_t>(built.bytes.size()));
    // This must stay ahead of ReadSampleData, which fetches the second sample's bytes and would
    // make the count nonzero.
    for (size_t s = 0; s < 2; ++s)
        EXPECT_EQ(image.DeliveredIn(built.sampleDataAt[s], built.sampleDataAt[s] + song.samples[s].bytes), 0u) << s;

    std::vector<uint8_t> data;
    EXPECT_EQ(structure::ReadSampleData(image, module->samples[1], data), 128u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), built.bytes.begin() + built.sampleDataAt[1]));
}

TEST_P(EachFormat, ACutFileReportsTheMissingTailAndTheCutPattern) {
    const FormatCase& f = GetParam();
    Song song;
    // The cell is on the last row, so any cut inside the pattern loses it.
    song.patterns[0].cells = {{63, 0, f.speedEffect, 4}};
    song.samples = {{100}};
    Image built = f.build(song);
    auto cut = built.bytes;
    // 40 of the sample's 100 bytes remain. The stored size must still be the 100 that the header
    // declares, and only the available size follows the cut.
    cut.resize(built.sampleDataAt[0] + 40);
    ModuleStructure module = Read(cut);
    ASSERT_FALSE(module.samples.empty());
    EXPECT_EQ(module.samples[0].storedBytes, 100u);
    EXPECT_EQ(module.samples[0].availableBytes, 40u);

    // 20 bytes of the pattern record are far too few to reach row 63. Whether that leaves a
    // truncated pattern or one counted as not stored may differ by format, so either passes.
    cut.resize(built.patternAt[0] + 20);
    module = Read(cut);
    ASSERT_FALSE(module.patterns.empty());
    EXPECT_TRUE(module.patterns[0].truncated || !module.patterns[0].stored);
    EXPECT_EQ(structure::CellAt(module.patterns[0], 63, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Structure, EachFormat, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(S3mStructure, ReadsAllSixtyFourRowsWhateverTheLengthWordSaysAndMarksDisabledChannels) {
    Song song;
    // Row 62 lies far behind the 4 bytes that the damaged length word allows, so the cell is found
    // only if the reader goes on to the last row.
    song.patterns[0].cells = {{62, 1, 1, 2}};
    // 130 is 128 + 2: the high bit turns channel 1 off, while plain 2 would leave it on.
    song.channelSettings = {0, 130, 2, 3};
    Image built = songimages::BuildS3m(song);
    built.bytes[built.patternAt[0]] = 4;  // length word far too short
    built.bytes[built.patternAt[0] + 1] = 0;
    const ModuleStructure module = Read(built.bytes);
    ASSERT_NE(structure::CellAt(module.patterns[0], 62, 1), nullptr);
    // The packed size repeats the file's word, right or wrong, and dataBytes tells how much the
    // rows really took.
    EXPECT_EQ(module.patterns[0].packedSize, 4u);
    EXPECT_GT(module.patterns[0].dataBytes, 4u);
    EXPECT_TRUE(module.channelEnabled[0]);
    EXPECT_FALSE(module.channelEnabled[1]);
}

// A row that names a channel twice: the second entry changes only the fields
// it holds, as players read it (a real S3M whose rows run past their length
// word holds such rows, and its speed commands are in the first entries).
TEST(S3mStructure, AChannelNamedTwiceInARowKeepsTheFieldsTheSecondEntryLacks) {
    Song song;
    song.samples.clear();
    song.patterns[0].cells = {{0, 0, 1, 3}};  // A03
    Image built = songimages::BuildS3m(song);
    // Skips the 2-byte length word and the builder's first entry of 3 bytes: the mask with the
    // channel, the effect and its parameter. The new entry thus lands in the same row, before its
    // end byte.
    const size_t afterFirst = built.patternAt[0] + 2 + 3;
    const uint8_t noteOnly[] = {0x20, 0x40, 0x01};  // channel 0: C-4, instrument 1
    built.bytes.insert(built.bytes.begin() + static_cast<std::ptrdiff_t>(afterFirst), noteOnly, noteOnly + 3);
    // Keeps the length word true after the insertion. Only the low byte is changed, which is
    // enough for a pattern this short.
    built.bytes[built.patternAt[0]] += 3;
    const ModuleStructure module = Read(built.bytes);
    const structure::Cell* cell = structure::CellAt(module.patterns[0], 0, 0);
    ASSERT_NE(cell, nullptr);
    // Effect and parameter come from the first entry, note and instrument from the second. The
    // stored note 0x40 is octave 4, key 0, which the reader numbers 61.
    EXPECT_EQ(cell->effect, 1);
    EXPECT_EQ(cell->param, 3);
    EXPECT_EQ(cell->note, 61);
    EXPECT_EQ(cell->instrument, 1);
}

// S3M and IT rows may name a channel twice; a later entry's effect replaces
// the earlier one.  A timing read, which leaves out entries whose effect the
// walk does not look at, must still see that replacement: A03 then D01 on
// channel 0 keeps no timing cell, D01 then A03 keeps A03.
TEST(StructureTiming, AChannelsLaterEntryReplacesItsTimingEffect) {
    struct Case {
        const char* name;
        Image (*build)(const Song&);
        // S3M puts the channel and the mask into one byte, so its entry takes 3 bytes. IT has a
        // byte for each and takes 4.
        size_t entryBytes;           // of the builder's entry with an effect and no note
        // The rows follow a 2-byte length word in S3M and an 8-byte header in IT.
        size_t rowsAt;               // from the pattern's record
        std::vector<uint8_t> slide;  // channel 0: D01 (S3M's and IT's volume slide)
    };
    const Case cases[] = {
        {"S3M", songimages::BuildS3m, 3, 2, {0x80, 4, 0x01}},
        {"IT", songimages::BuildIt, 4, 8, {0x81, 0x08, 4, 0x01}},
    };
    for (const Case& c : cases) {
        for (const bool slideFirst : {false, true}) {
            Song song;
            song.samples.clear();
            song.patterns[0].cells = {{0, 0, 1, 3}};  // A03
            Image built = c.build(song);
            // The slide goes either to the start of row 0 or directly behind the A03 entry. For IT
            // that is 8 or 12 bytes into the record.
            const size_t insertAt = built.patternAt[0] + c.rowsAt + (slideFirst ? 0 : c.entryBytes);
            built.bytes.insert(built.bytes.begin() + static_cast<std::ptrdiff_t>(insertAt), c.slide.begin(),
                               c.slide.end());
            // Both formats begin the record with the length, low byte first, so one line serves
            // them both.
            built.bytes[built.patternAt[0]] = static_cast<uint8_t>(built.bytes[built.patternAt[0]] + c.slide.size());
            for (const structure::CellsKept kept : {structure::CellsKept::kAll, structure::CellsKept::kTiming}) {
                MemoryImage image(built.bytes);
                const auto module =
                    structure::ReadModuleStructure(image, static_cast<int64_t>(built.bytes.size()), kept);
                ASSERT_TRUE(module.has_value()) << c.name;
                const structure::Cell* cell = structure::CellAt(module->patterns[0], 0, 0);
                const bool timing = kept == structure::CellsKept::kTiming;
                // With the slide first, A03 has the last word and both kinds of read keep it. In
                // the other order the slide wins: a full read shows effect 4, and a timing read
                // must drop the cell instead of leaving the outdated A03.
                if (slideFirst) {
                    ASSERT_NE(cell, nullptr) << c.name << " timing " << timing;
                    EXPECT_EQ(cell->effect, 1) << c.name << " timing " << timing;
                    EXPECT_EQ(cell->param, 3) << c.name << " timing " << timing;
                } else if (timing) {
                    EXPECT_EQ(cell, nullptr) << c.name;
                } else {
                    ASSERT_NE(cell, nullptr) << c.name;
                    EXPECT_EQ(cell->effect, 4) << c.name;
                }
            }
        }
    }
}

TEST(XmStructure, ATimingReadLeavesTheInstrumentsUnread) {
    Song song;
    song.patterns[0].cells = {{0, 0, 0x0F, 3, 1, 1}};
    song.samples = {{64}, {128}};
    const Image built = songimages::BuildXm(song);
    MemoryImage image(built.bytes);
    const auto timing =
        structure::ReadModuleStructure(image, static_cast<int64_t>(built.bytes.size()), structure::CellsKept::kTiming);
    ASSERT_TRUE(timing.has_value());
    EXPECT_TRUE(timing->instruments.empty());
    EXPECT_TRUE(timing->samples.empty());
    // Counts from the first instrument's header to the end of the file, so neither instrument
    // headers nor sample data may be fetched.
    EXPECT_EQ(image.DeliveredIn(built.instrumentAt.front(), built.bytes.size()), 0u);
    ASSERT_EQ(timing->patterns.size(), 1u);
    EXPECT_EQ(timing->patterns[0].cells.size(), 1u);
    // A full read of the same bytes finds both instruments, so the empty lists above come from the
    // timing mode and not from the image.
    EXPECT_EQ(Read(built.bytes).instruments.size(), 2u);
}

TEST(ItStructure, WalksCompressedBlocksTwoBytesEachForTheStoredSize) {
    Song song;
    // A block holds at most 0x8000 bytes once unpacked, so 0x10000 frames of 8 bits tell the
    // reader to expect two blocks.
    song.samples = {{0x10000}};  // 8-bit: two blocks of 0x8000 frames
    Image built = songimages::BuildIt(song);
    const size_t header = built.sampleHeaderAt[0];
    const size_t data = built.sampleDataAt[0];
    // Drops the plain sample data so that compressed blocks can take its place at the same offset.
    // Bit 0x08 of the flags at 0x12 marks the sample as compressed.
    built.bytes.resize(data);
    built.bytes[header + 0x12] |= 0x08;
    // Blocks of 300 and 500 bytes, then 200 bytes after the last block.
    for (unsigned length : {300u, 500u}) {
        // Each block starts with its own length, low byte first: 300 is written as 2C 01. The
        // length does not count these two bytes.
        built.bytes.push_back(static_cast<uint8_t>(length));
        built.bytes.push_back(static_cast<uint8_t>(length >> 8));
        built.bytes.insert(built.bytes.end(), length, 0x55);
    }
    built.bytes.insert(built.bytes.end(), 200, 0);
    MemoryImage image(built.bytes);
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(built.bytes.size()));
    ASSERT_TRUE(module.has_value());
    EXPECT_TRUE(module->samples[0].compressed);
    // (2 + 300) + (2 + 500) = 804. The 200 bytes behind the second block belong to no sample, so
    // the data end stops before them.
    EXPECT_EQ(module->samples[0].storedBytes, 804u);
    EXPECT_EQ(module->dataEnd, static_cast<int64_t>(data + 804));
    // Only the two length words are fetched, 2 bytes each. The reader steps over the packed
    // contents.
    EXPECT_EQ(image.DeliveredIn(data, built.bytes.size()), 4u);
}

TEST(ModuleStructure, RefusesWhatIsNoModule) {
    // 2000 bytes are long enough for a MOD header, so the refusal is due to the contents. There is
    // no known signature, and 0x41 is 65, one above the highest sample volume, so the bytes do not
    // pass for a Soundtracker file either.
    std::vector<uint8_t> bytes(2000, 0x41);
    MemoryImage image(bytes);
    EXPECT_FALSE(structure::ReadModuleStructure(image, 2000).has_value());
}

}  // namespace
