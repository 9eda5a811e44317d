// MOD layouts beyond ProTracker's, and the trackers' readings of their
// timing effects, over images built byte by byte: FLT8's patterns stored as
// two halves, Soundtracker's 15 samples without a signature, NoiseTracker's
// pattern break, Startrekker's timing.  Every expected time is libopenmpt's
// duration of the same image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_structure.h"
#include "song_walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A cell as stored: the pattern record it lies in (4 channels of 64 rows
// each), its row and channel there, the Amiga period, effect and parameter.
struct StoredCell {
    uint16_t record;
    uint8_t row;
    uint8_t channel;
    uint16_t period;
    uint8_t effect;
    uint8_t param;
};

struct ModImage {
    std::string signature = "M.K.";  // empty: Soundtracker's 15-sample layout
    std::vector<uint8_t> orders = {0, 1};
    std::vector<StoredCell> cells;
    int songLength = -1;  // -1: the orders' count
    uint8_t restart = 0;
    uint16_t records = 2;
};

constexpr size_t kRecordBytes = 64 * 4 * 4;
constexpr size_t kSampleBytes = 200;

// Sample 1 holds kSampleBytes at volume 64; the rest are empty.
Bytes Build(const ModImage& m) {
    const bool soundtracker = m.signature.empty();
    const size_t songArea = soundtracker ? 470 : 950;
    const size_t patterns = soundtracker ? 600 : 1084;
    Bytes b(patterns + m.records * kRecordBytes + kSampleBytes, 0);
    b[20 + 22] = static_cast<uint8_t>(kSampleBytes / 2 >> 8);
    b[20 + 23] = static_cast<uint8_t>(kSampleBytes / 2);
    b[20 + 25] = 64;
    b[songArea] = static_cast<uint8_t>(m.songLength < 0 ? m.orders.size() : m.songLength);
    b[songArea + 1] = m.restart;
    std::copy(m.orders.begin(), m.orders.end(), b.begin() + static_cast<ptrdiff_t>(songArea + 2));
    for (size_t i = 0; i < m.signature.size(); ++i) b[1080 + i] = static_cast<uint8_t>(m.signature[i]);
    for (const StoredCell& c : m.cells) {
        uint8_t* p = b.data() + patterns + c.record * kRecordBytes + (c.row * 4u + c.channel) * 4u;
        p[0] = static_cast<uint8_t>(c.period >> 8);
        p[1] = static_cast<uint8_t>(c.period);
        p[2] = c.effect;
        p[3] = c.param;
    }
    return b;
}

structure::ModuleStructure Read(const Bytes& bytes) {
    MemoryImage image(bytes);
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(module.has_value());
    return module.value_or(structure::ModuleStructure{});
}

structure::ModuleStructure Read(const Bytes& bytes, structure::CellsKept kept) {
    MemoryImage image(bytes);
    auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()), kept);
    EXPECT_TRUE(module.has_value());
    return module.value_or(structure::ModuleStructure{});
}

TEST(ModLayouts, Flt8PlaysTwoStoredHalvesAsOnePatternAndItsOrdersNameTheLeftHalves) {
    ModImage m;
    m.signature = "FLT8";
    m.orders = {0, 2};
    m.records = 4;
    m.cells = {{0, 0, 0, 0, 0x0F, 0x40}, {1, 10, 1, 0, 0x0D, 0x05}, {2, 20, 3, 0, 0x0E, 0xE3}, {3, 30, 2, 0, 0x0B, 0}};
    const Bytes bytes = Build(m);
    const structure::ModuleStructure module = Read(bytes);

    EXPECT_EQ(module.channels, 8);
    EXPECT_EQ(module.orders, (std::vector<uint16_t>{0, 1}));
    ASSERT_EQ(module.patterns.size(), 2u);
    EXPECT_EQ(module.patterns[1].offset, static_cast<int64_t>(1084 + 2 * kRecordBytes));
    const structure::Cell* breakCell = structure::CellAt(module.patterns[0], 10, 5);
    ASSERT_NE(breakCell, nullptr);
    EXPECT_EQ(breakCell->effect, 0x0D);
    EXPECT_NE(structure::CellAt(module.patterns[1], 20, 3), nullptr);
    EXPECT_NE(structure::CellAt(module.patterns[1], 30, 6), nullptr);
    EXPECT_EQ(module.patterns[0].cells.size() + module.patterns[1].cells.size(), 4u);
    EXPECT_EQ(module.samples[0].dataOffset, static_cast<int64_t>(1084 + 4 * kRecordBytes));
    EXPECT_EQ(module.samples[0].availableBytes, kSampleBytes);

    // Vertical-blank timing: F40 is speed 31, the most a MOD has; EE3 does
    // nothing.  Rows 0-10 of pattern 0, 5-30 of pattern 1, then the jump
    // back to a row already played.
    const structure::Subsong song = structure::WalkSong(module).subsongs.at(0);
    EXPECT_EQ(song.samples, 1101120u);  // 22.94 s
    EXPECT_EQ(song.end, structure::SongEnd::kLoops);
}

TEST(ModLayouts, ASoundtrackerFileHasFifteenSamplesItsSongAt470AndPatternsFrom600) {
    ModImage m;
    m.signature = "";
    m.restart = 0x60;  // its tempo: 100.95 beats per minute
    m.cells = {{0, 10, 0, 428, 0x0D, 0x20}, {0, 0, 1, 428, 0x0F, 0x34}};
    const Bytes bytes = Build(m);
    const structure::ModuleStructure module = Read(bytes);

    EXPECT_EQ(module.samples.size(), 15u);
    EXPECT_EQ(module.declaredSamples, 15u);
    EXPECT_EQ(module.orders, (std::vector<uint16_t>{0, 1}));
    ASSERT_EQ(module.patterns.size(), 2u);
    EXPECT_EQ(module.patterns[0].offset, 600);
    EXPECT_EQ(module.patterns[1].offset, static_cast<int64_t>(600 + kRecordBytes));
    const structure::Cell* speed = structure::CellAt(module.patterns[0], 0, 1);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->note, 61 - 12 + 12);  // period 428 is C-2
    EXPECT_EQ(module.samples[0].dataOffset, static_cast<int64_t>(600 + 2 * kRecordBytes));
    EXPECT_EQ(module.samples[0].storedBytes, kSampleBytes);
    EXPECT_EQ(module.restartOrder, 0);

    // F34 is speed 4; the one D20 breaks to the next pattern's row 0.
    EXPECT_EQ(structure::WalkSong(module).subsongs.at(0).samples, 356400u);  // 7.425 s

    // Not a Soundtracker file: a volume above 64.
    Bytes loud = bytes;
    loud[20 + 25] = 65;
    MemoryImage image(loud);
    EXPECT_FALSE(structure::ReadModuleStructure(image, static_cast<int64_t>(loud.size())).has_value());
}

// Pattern 0 breaks on row 10 to row 20 of pattern 1 (D20), unless the
// tracker's rules say otherwise.
const std::vector<StoredCell> kBreakOnRow10 = {{0, 10, 0, 428, 0x0D, 0x20}};

// The cells, and a note on channel 2 every 4 rows up to row `last` of record 0.
std::vector<StoredCell> WithFiller(uint8_t last, std::vector<StoredCell> cells) {
    for (uint8_t row = 0; row <= last; row += 4) cells.push_back({0, row, 2, 428, 0, 0});
    return cells;
}

struct TimingCase {
    const char* name;
    ModImage image;
    uint64_t samples;  // libopenmpt's duration at 48 kHz
};

const TimingCase kTimingCases[] = {
    {"ProTrackerBreaksToTheRowItNames",
     {"M.K.", {0, 1}, {{0, 10, 0, 428, 0x0D, 0x20}, {1, 3, 0, 428, 0x09, 1}}},
     316800},
    // Nothing in the patterns that NoiseTracker lacks: Dxx goes to row 0.
    {"AProTrackerFileThatNoiseTrackerCouldPlay", {"M.K.", {0, 1}, kBreakOnRow10}, 432000},
    {"NoiseTrackerSignature", {"N.T.", {0, 1}, kBreakOnRow10}, 432000},
    // A period outside the Amiga's octaves, as the engine rounds: 882 and
    // 110 are none of them, 881 and 111 are.
    {"Period882IsNoAmigaNote", {"M.K.", {0, 1}, {{0, 10, 0, 882, 0x0D, 0x20}}}, 316800},
    {"Period881IsAnAmigaNote", {"M.K.", {0, 1}, {{0, 10, 0, 881, 0x0D, 0x20}}}, 432000},
    {"Period110IsNoAmigaNote", {"M.K.", {0, 1}, {{0, 10, 0, 110, 0x0D, 0x20}}}, 316800},
    // Song length 0: the order table up to its last entry that is not 0.
    {"SongLengthZero", {"M.K.", {0, 1, 0, 1}, {{0, 10, 0, 428, 0x0F, 0x03}}, 0}, 766080},
    // Startrekker: F50 is speed 31, and E6x loops nothing.
    {"StartrekkerTiming",
     {"FLT4", {0, 1}, {{0, 0, 0, 428, 0x0F, 0x50}, {0, 2, 1, 0, 0x0E, 0x60}, {0, 5, 1, 0, 0x0E, 0x62}}},
     3809280},
    // Soundtracker: three Dxx in a pattern, each followed by cells soon, are
    // volume slides.
    {"SoundtrackerSlides",
     {"",
      {0, 1},
      WithFiller(60, {{0, 10, 0, 428, 0x0D, 0x20}, {0, 12, 0, 428, 0x0D, 0x20}, {0, 13, 0, 428, 0x0D, 0x20}})},
     737280},
    // 32 empty cells after a Dxx make it Soundtracker 2.0, whose Dxx break to row 0.
    {"SoundtrackerBreaksBeforeEmptyCells",
     {"",
      {0, 1},
      WithFiller(40, {{0, 10, 0, 428, 0x0D, 0x20},
                      {0, 12, 0, 428, 0x0D, 0x20},
                      {0, 13, 0, 428, 0x0D, 0x20},
                      {0, 44, 0, 428, 0x0D, 0x20}})},
     432000},
    // So do a jump, and one or two Dxx in a pattern; F34 is speed 4, and
    // restart byte 200 a tempo of 363.4.
    {"SoundtrackerJumps", {"", {0, 1}, {{1, 10, 0, 428, 0x0B, 0}, {0, 5, 3, 0, 0x0D, 0}}, -1, 200}, 33660},
    {"SoundtrackerBreaksOnce",
     {"", {0, 1}, {{0, 10, 0, 428, 0x0D, 0x20}, {0, 0, 1, 428, 0x0F, 0x34}}, -1, 0x60},
     356400},
};

class ModTiming : public testing::TestWithParam<TimingCase> {};

// The same with every cell and with the timing cells only.
TEST_P(ModTiming, PlaysAsTheEngineReadsTheTracker) {
    const Bytes bytes = Build(GetParam().image);
    for (const structure::CellsKept kept : {structure::CellsKept::kAll, structure::CellsKept::kTiming})
        EXPECT_EQ(structure::WalkSong(Read(bytes, kept)).subsongs.at(0).samples, GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(Structure, ModTiming, testing::ValuesIn(kTimingCases),
                         [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

}  // namespace
