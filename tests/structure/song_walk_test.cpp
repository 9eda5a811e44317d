// The song walk over songs built byte by byte in each format: the time of
// each effect that changes it, counted in output samples at 48 kHz, and how
// the song ends.
#include "song_walk.h"

#include <gtest/gtest.h>

#include <string>

#include "module_structure.h"
#include "song_images.h"

namespace {

using songimages::Cell;
using songimages::Song;
using structure::Format;
using structure::SongEnd;

// Effects by what they do, for every format.
enum class Do { kSpeed, kTempo, kJump, kBreak, kLoopStart, kLoop, kRowDelay };

// An effect before it is put into a format's numbering, so that one table of cases serves all four
// formats.
struct Effect {
    uint16_t row;
    uint8_t channel;
    Do what;
    uint8_t value;
};

// MOD and XM share one set of effect numbers, S3M and IT one set of letters counted from A = 1: A
// speed, B jump, C break, S special, T tempo.
Cell CellFor(Format format, const Effect& e) {
    const bool pro = format == Format::kMod || format == Format::kXm;
    // The row of a break is written in decimal digits except in IT: row 32 becomes 0x32, while IT
    // gets 0x20. This holds for values below 100.
    const uint8_t decimal = static_cast<uint8_t>((e.value / 10) << 4 | e.value % 10);
    switch (e.what) {
        case Do::kSpeed:
            // MOD and XM use one effect for both speed and tempo and tell them apart by value, so
            // a case's speed must stay below 32 and its tempo must be 32 or more.
            return {e.row, e.channel, uint8_t(pro ? 0x0F : 1), e.value};
        case Do::kTempo:
            return {e.row, e.channel, uint8_t(pro ? 0x0F : 20), e.value};
        case Do::kJump:
            return {e.row, e.channel, uint8_t(pro ? 0x0B : 2), e.value};
        case Do::kBreak:
            return {e.row, e.channel, uint8_t(pro ? 0x0D : 3), format == Format::kIt ? e.value : decimal};
        case Do::kLoopStart:
            return {e.row, e.channel, uint8_t(pro ? 0x0E : 19), uint8_t(pro ? 0x60 : 0xB0)};
        case Do::kLoop:
            // The value must be 1 to 15: a zero here is the loop's start, and more would spill
            // into the command's digit.
            return {e.row, e.channel, uint8_t(pro ? 0x0E : 19), uint8_t((pro ? 0x60 : 0xB0) | e.value)};
        case Do::kRowDelay:
            return {e.row, e.channel, uint8_t(pro ? 0x0E : 19), uint8_t(0xE0 | e.value)};
    }
    return {};
}

constexpr uint64_t kTick125 = 960;  // floor(48000 x 2.5 / 125)
// Six ticks is the speed a Song starts with. A row is 5760 samples, a pattern of 64 rows 368640,
// or 7.68 seconds.
constexpr uint64_t kRow = 6 * kTick125;

struct Expected {
    uint64_t samples;
    SongEnd end;
    uint16_t firstOrder = 0;
};

// Orders name entries of the pattern list, and an empty entry is a pattern of 64 rows without
// effects.
struct WalkCase {
    const char* name;
    std::vector<uint8_t> orders;
    std::vector<std::vector<Effect>> patterns;
    std::vector<Expected> subsongs;
};

// Times are rows played times row length. BreakToRow plays rows 0 to 15, then 32 to 63 of the next
// pattern. PatternLoop plays rows 0 to 3 three times, once and two repeats, then the other 60.
// RowDelay holds row 0 for two rows more, giving 66. At tempo 150 a tick is 120000 / 150 = 800
// samples.
const WalkCase kCases[] = {
    {"OnePattern", {0}, {{}}, {{64 * kRow, SongEnd::kEndOfOrders}}},
    {"SpeedAndTempo", {0}, {{{0, 0, Do::kSpeed, 3}, {0, 1, Do::kTempo, 150}}}, {{64 * 3 * 800, SongEnd::kEndOfOrders}}},
    // 48000 x 2.5 / 137 = 875.9: a tick is a whole number of samples.
    {"TicksAreWholeSamples", {0}, {{{0, 0, Do::kTempo, 137}}}, {{64 * 6 * 875, SongEnd::kEndOfOrders}}},
    {"BreakToRow", {0, 1}, {{{15, 2, Do::kBreak, 32}}, {}}, {{(16 + 32) * kRow, SongEnd::kEndOfOrders}}},
    // Order 1 is never reached from order 0: a subsong of its own.
    {"JumpBackAndASubsong",
     {0, 1},
     {{{7, 0, Do::kJump, 0}}, {}},
     {{8 * kRow, SongEnd::kLoops}, {64 * kRow, SongEnd::kEndOfOrders, 1}}},
    {"PatternLoop",
     {0},
     {{{0, 1, Do::kLoopStart, 0}, {3, 1, Do::kLoop, 2}}},
     {{(3 * 4 + 60) * kRow, SongEnd::kEndOfOrders}}},
    {"RowDelay", {0}, {{{0, 0, Do::kRowDelay, 2}}}, {{66 * kRow, SongEnd::kEndOfOrders}}},
};

struct FormatCase {
    const char* name;
    Format format;
    songimages::Image (*build)(const Song&);
};

// Tests below pick formats by index (0 MOD, 1 S3M, 2 XM, 3 IT), so the order matters.
const FormatCase kFormats[] = {
    {"MOD", Format::kMod, songimages::BuildMod},
    {"S3M", Format::kS3m, songimages::BuildS3m},
    {"XM", Format::kXm, songimages::BuildXm},
    {"IT", Format::kIt, songimages::BuildIt},
};

structure::SongWalk WalkImage(const songimages::Bytes& bytes, structure::CellsKept kept) {
    MemoryImage image(bytes);
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()), kept);
    // An EXPECT does not stop the test, so an image that cannot be read still needs a walk to
    // return: an empty one.
    EXPECT_TRUE(module.has_value());
    return module ? structure::WalkSong(*module) : structure::SongWalk{};
}

// The walk of the image read with every cell, checked to be the walk of the
// timing cells alone.
structure::SongWalk WalkImage(const songimages::Bytes& bytes) {
    const structure::SongWalk all = WalkImage(bytes, structure::CellsKept::kAll);
    const structure::SongWalk timing = WalkImage(bytes, structure::CellsKept::kTiming);
    EXPECT_EQ(all.subsongs.size(), timing.subsongs.size());
    // Bounded by both sizes, because the check above goes on after a mismatch.
    for (size_t s = 0; s < all.subsongs.size() && s < timing.subsongs.size(); ++s) {
        EXPECT_EQ(all.subsongs[s].samples, timing.subsongs[s].samples);
        EXPECT_EQ(all.subsongs[s].rows, timing.subsongs[s].rows);
        EXPECT_EQ(all.subsongs[s].loopRow, timing.subsongs[s].loopRow);
    }
    EXPECT_EQ(all.patternPlayed, timing.patternPlayed);
    return all;
}

// The built image is a temporary that lives until the whole expression ends, long enough for the
// walks to read its bytes.
structure::SongWalk WalkSong(const FormatCase& f, Song song) { return WalkImage(f.build(song).bytes); }

class WalkInEachFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(WalkInEachFormat, TimesEveryEffectThatChangesTime) {
    const FormatCase& f = GetParam();
    for (const WalkCase& c : kCases) {
        Song song;
        song.orders = c.orders;
        // Replaces the default pattern too, so the song has just the patterns of its case.
        song.patterns.assign(c.patterns.size(), {});
        for (size_t p = 0; p < c.patterns.size(); ++p)
            for (const Effect& e : c.patterns[p]) song.patterns[p].cells.push_back(CellFor(f.format, e));
        const structure::SongWalk walk = WalkSong(f, song);
        // Stops here if the count is wrong, since the loop below indexes both lists.
        ASSERT_EQ(walk.subsongs.size(), c.subsongs.size()) << c.name;
        for (size_t s = 0; s < c.subsongs.size(); ++s) {
            EXPECT_EQ(walk.subsongs[s].samples, c.subsongs[s].samples) << c.name << " subsong " << s;
            EXPECT_EQ(walk.subsongs[s].end, c.subsongs[s].end) << c.name << " subsong " << s;
            EXPECT_EQ(walk.subsongs[s].firstOrder, c.subsongs[s].firstOrder) << c.name << " subsong " << s;
        }
    }
}

// Test names end in the format's name; GoogleTest needs these to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Walk, WalkInEachFormat, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// F00 on row 0 must leave the speed at 6: the full 64 rows at the usual length.
TEST(SongWalk, SpeedZeroDoesNotStopAProTrackerOrFastTrackerSong) {
    for (const FormatCase& f : {kFormats[0], kFormats[2]}) {
        Song song;
        song.patterns[0].cells = {{0, 0, 0x0F, 0x00}};
        EXPECT_EQ(WalkSong(f, song).subsongs[0].samples, 64 * kRow) << f.name;
    }
}

TEST(SongWalk, MarkersSkipAndEndAndTheOrdersAfterAnEndAreASubsong) {
    for (const FormatCase& f : {kFormats[1], kFormats[3]}) {
        Song song;
        // Pattern 0, a marker to skip, pattern 0 again, an end marker, pattern 1. The first
        // subsong plays orders 0 and 2 and ends at order 3; the second starts at order 4.
        song.orders = {0, 254, 0, 255, 1};
        song.patterns.resize(2);
        const structure::SongWalk walk = WalkSong(f, song);
        ASSERT_EQ(walk.subsongs.size(), 2u) << f.name;
        // Order 2 plays pattern 0 again, but a row counts as played by its
        // order and row: it plays.
        EXPECT_EQ(walk.subsongs[0].samples, 2 * 64 * kRow) << f.name;
        EXPECT_EQ(walk.subsongs[0].end, SongEnd::kEndMarker) << f.name;
        EXPECT_EQ(walk.subsongs[0].endOrder, 3) << f.name;
        EXPECT_EQ(walk.subsongs[1].firstOrder, 4) << f.name;
        EXPECT_EQ(walk.subsongs[1].samples, 64 * kRow) << f.name;
    }
}

TEST(SongWalk, AnXmOrderNamingAPatternNotStoredEndsTheSong) {
    Song song;
    // The song stores pattern 0 only, so the walk plays one pattern and stops at order 1.
    song.orders = {0, 7};
    const structure::SongWalk walk = WalkSong(kFormats[2], song);
    ASSERT_EQ(walk.subsongs.size(), 1u);
    EXPECT_EQ(walk.subsongs[0].samples, 64 * kRow);
    EXPECT_EQ(walk.subsongs[0].end, SongEnd::kMissingPattern);
    EXPECT_EQ(walk.subsongs[0].endOrder, 1);
}

TEST(SongWalk, S3mCellsOnDisabledChannelsDoNothing) {
    Song song;
    // 130 is channel 2 with the high bit set, which disables it. Were its cells obeyed, rows would
    // last 3 ticks and the pattern would break off after row 5.
    song.channelSettings = {0, 1, 130, 3};
    song.patterns[0].cells = {{0, 2, 1, 3}, {5, 2, 3, 0}};  // A03 and C00 on the disabled channel
    EXPECT_EQ(WalkSong(kFormats[1], song).subsongs[0].samples, 64 * kRow);
}

TEST(SongWalk, TempoSlidesChangeEveryTickButTheFirst) {
    for (const FormatCase& f : {kFormats[1], kFormats[3]}) {
        Song song;
        song.patterns[0].cells = {{0, 0, 20, 0x15}};             // T15: five up on ticks 1 to 5
        uint64_t expected = kTick125 + 63 * 6 * (120000 / 150);  // tempo 150 from then on
        // Each tick is rounded down by itself: 923, 888, 857, 827 and 800 samples at tempos 130 to
        // 150. With the first tick's 960, row 0 lasts 5255.
        for (unsigned t = 1; t < 6; ++t) expected += 120000 / (125 + 5 * t);
        EXPECT_EQ(WalkSong(f, song).subsongs[0].samples, expected) << f.name;
    }
}

}  // namespace
