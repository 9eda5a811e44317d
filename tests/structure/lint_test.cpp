// The lint over damaged copies of small songs, one for each code: the code
// found, and its place.
#include "lint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "song_images.h"

namespace {

using songimages::Bytes;
using songimages::Image;
using songimages::Song;

// Stores the low byte first, so 4000 (0x0FA0) becomes A0 0F. It overwrites in place and never
// grows the image, so both bytes must already exist.
void Put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Takes an image through the reader, the walk and the lint. An image the reader refuses records a
// test failure and gives an empty list, so a caller that indexes the findings must first check
// that there are some.
std::vector<structure::Finding> Lint(const Bytes& bytes) {
    MemoryImage image(bytes);
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(module.has_value());
    // EXPECT_TRUE lets the function go on, so this return keeps the empty optional from being
    // dereferenced.
    if (!module) return {};
    return structure::LintModule(*module, structure::WalkSong(*module));
}

// A song of two samples that both play, so that only the damage is found.
Song PlayedSong() {
    // A cell is row, channel, effect, parameter, note and sample. Sample 1 plays on row 0 of the
    // first channel and sample 2 on row 1 of the second. The cases below damage this song or add
    // to it.
    Song song;
    song.samples = {{64}, {64}};
    song.patterns[0].cells = {{0, 0, 0, 0, 49, 1}, {1, 1, 0, 0, 49, 2}};
    return song;
}

// Six channels of loops inside loops, each of 16 passes: far more rows than
// the walk follows.
Bytes NestedLoops() {
    Song song = PlayedSong();
    songimages::AddNestedLoops(song, 6);
    return songimages::BuildIt(song).bytes;
}

// 4000 patterns that share one record of 65535 bytes: more pattern data than
// a file is read for.
Bytes SharedHugePatterns() {
    // The built image is taken apart after its 0xC0 header bytes and put together again with a
    // longer pattern pointer table. Old positions stay valid in the new image once the shift is
    // added.
    Song song = PlayedSong();
    Image built = songimages::BuildIt(song);
    Bytes& b = built.bytes;
    const size_t record = b.size();
    b.resize(record + 8 + 65535, 0x01);  // 0x01: channel 1 with its last mask, again and again
    // The record's header starts with the packed length and the row count. Its data starts 8 bytes
    // in, which is why the resize adds 8 to the 65535.
    Put16(b, record, 65535);
    Put16(b, record + 2, 200);
    Bytes out(b.begin(), b.begin() + 0xC0);
    // The pattern count is changed in the copied header. The order and sample counts stay as
    // built, which fits the one order and two sample pointers written next.
    Put16(out, 0x26, 4000);
    out.push_back(0);  // one order
    const size_t samplePointers = out.size();
    out.resize(samplePointers + 8 + 4 * 4000, 0);
    // The samples' headers and data and the pattern record, moved after the
    // new pointer table.
    const size_t shift = out.size() - (0xC0 + 1 + 8 + 4);
    // The old tables took 1 + 8 + 4 bytes and the new ones take 1 + 8 + 16000, so the shift is
    // 15996, the size of the 3999 added pointers.
    for (int s = 0; s < 2; ++s) {
        const uint32_t at = static_cast<uint32_t>(built.sampleHeaderAt[s] + shift);
        std::memcpy(&out[samplePointers + 4 * s], &at, 4);
    }
    // Every pointer names the same record, so the file stays small while its patterns add up to
    // 4000 * 65535 bytes, about 262 million.
    for (int p = 0; p < 4000; ++p) {
        const uint32_t at = static_cast<uint32_t>(record + shift);
        std::memcpy(&out[samplePointers + 8 + 4 * p], &at, 4);
    }
    out.insert(out.end(), b.begin() + 0xC0 + 1 + 8 + 4, b.end());
    // The word at 0x48 of a sample header is the file position of the sample's data. The data
    // moved together with the headers, so this pointer needs the same shift or it would point into
    // the wrong bytes.
    for (int s = 0; s < 2; ++s) {
        uint32_t data;
        std::memcpy(&data, &out[built.sampleHeaderAt[s] + shift + 0x48], 4);
        data += static_cast<uint32_t>(shift);
        std::memcpy(&out[built.sampleHeaderAt[s] + shift + 0x48], &data, 4);
    }
    return out;
}

struct LintCase {
    const char* name;
    std::function<Bytes()> build;
    const char* code;
    structure::Place place;  // the fields given must match; -2 means any
};

// The wildcard cannot be -1, because -1 in a place is a value of its own: the finding has no such
// field, and the test checks that too.
constexpr int kAny = -2;

// Orders, patterns and rows count from 0, while channels, samples and instruments count from 1. A
// cell built on channel 2 is therefore expected at channel 3.
structure::Place At(int64_t offset, int order, int pattern, int row, int channel, int sample, int instrument) {
    return {offset, order, pattern, row, channel, sample, instrument};
}

const LintCase kCases[] = {
    {"PatternCut",
     [] {
         // A MOD row takes 16 bytes, so 100 bytes keep rows 0 to 5 and one cell of row 6. The
         // finding's place is the start of the pattern, not the cut.
         Image i = songimages::BuildMod(PlayedSong());
         i.bytes.resize(i.patternAt[0] + 100);
         return i.bytes;
     },
     "pattern-truncated", At(1084, -1, 0, -1, -1, -1, -1)},
    {"XmPatternHeaderCut",
     [] {
         // Both patterns are ordered, and the cut leaves 5 bytes of the second one's header, which
         // ends it just before the row count.
         Song song = PlayedSong();
         song.patterns.resize(2);
         song.orders = {0, 1};
         Image i = songimages::BuildXm(song);
         i.bytes.resize(i.patternAt[1] + 5);
         return i.bytes;
     },
     "pattern-truncated", At(kAny, -1, 1, -1, -1, -1, -1)},
    {"SampleTail",
     [] {
         // Sample 2 keeps 24 of its 64 bytes, while its header still declares all of them.
         Image i = songimages::BuildS3m(PlayedSong());
         i.bytes.resize(i.sampleDataAt[1] + 24);
         return i.bytes;
     },
     "sample-truncated", At(kAny, -1, -1, -1, -1, 2, -1)},
    {"PatternOverBudget", SharedHugePatterns, "pattern-unread", At(kAny, -1, kAny, -1, -1, -1, -1)},
    {"XmOrderMissing",
     [] {
         // An XM order table starts at byte 80, so the entry at order 1, which names pattern 5,
         // lies at byte 81.
         Song song = PlayedSong();
         song.orders = {0, 5};
         return songimages::BuildXm(song).bytes;
     },
     "order-missing-pattern", At(81, 1, 5, -1, -1, -1, -1)},
    {"XmNoRows",
     [] {
         // The row count is the word 5 bytes into an XM pattern header.
         Image i = songimages::BuildXm(PlayedSong());
         Put16(i.bytes, i.patternAt[0] + 5, 0);
         return i.bytes;
     },
     "pattern-rows", At(kAny, -1, 0, -1, -1, -1, -1)},
    {"ItTooManyRows",
     [] {
         // An IT pattern has at most 200 rows.
         Song song = PlayedSong();
         song.patterns[0].rows = 256;
         return songimages::BuildIt(song).bytes;
     },
     "pattern-rows", At(kAny, -1, 0, -1, -1, -1, -1)},
    {"S3mLengthWord",
     [] {
         // Each of the 64 rows ends with a byte of its own, so a length of 20 cannot cover the
         // pattern.
         Image i = songimages::BuildS3m(PlayedSong());
         Put16(i.bytes, i.patternAt[0], 20);
         return i.bytes;
     },
     "packed-length", At(kAny, -1, 0, -1, -1, -1, -1)},
    {"ItPackedShort",
     [] {
         Image i = songimages::BuildIt(PlayedSong());
         Put16(i.bytes, i.patternAt[0], 10);
         return i.bytes;
     },
     "packed-length", At(kAny, -1, 0, -1, -1, -1, -1)},
    {"LoopPastEnd",
     [] {
         // The sample has 64 bytes and a loop from 10 to 200, so only the loop's end is out of
         // range.
         Song song = PlayedSong();
         song.samples[1] = {64, 10, 200};
         return songimages::BuildS3m(song).bytes;
     },
     "loop-past-end", At(kAny, -1, -1, -1, -1, 2, -1)},
    {"MissingSample",
     [] {
         // Row 5 asks for sample 9 in a song that has two.
         Song song = PlayedSong();
         song.patterns[0].cells.push_back({5, 2, 0, 0, 49, 9});
         return songimages::BuildS3m(song).bytes;
     },
     "missing-instrument", At(-1, -1, 0, 5, 3, 9, -1)},
    {"SilentSample",
     [] {
         // Sample 3 is declared but has no bytes, so it differs from a missing one: the note names
         // a slot that exists and cannot sound.
         Song song = PlayedSong();
         song.samples.push_back({0});
         song.patterns[0].cells.push_back({7, 3, 0, 0, 49, 3});
         return songimages::BuildMod(song).bytes;
     },
     "silent-instrument", At(-1, -1, 0, 7, 4, 3, -1)},
    {"DisabledChannel",
     [] {
         // Setting 131 is 128 + 3, and the high bit turns the channel off. The added cell holds
         // only an effect, which is enough for the finding. The place has no row because the
         // finding is for the channel in the whole pattern.
         Song song = PlayedSong();
         song.channelSettings = {0, 1, 2, 131};
         song.patterns[0].cells.push_back({9, 3, 1, 4});
         return songimages::BuildS3m(song).bytes;
     },
     "disabled-channel-cells", At(-1, -1, 0, -1, 4, -1, -1)},
    {"WalkLimit", NestedLoops, "walk-limit", At(-1, -1, -1, -1, -1, -1, -1)},
    {"TrailingBytes",
     [] {
         Image i = songimages::BuildMod(PlayedSong());
         const size_t end = i.bytes.size();
         i.bytes.resize(end + 100, 0);
         return i.bytes;
     },
     "trailing-bytes", At(1084 + 1024 + 128, -1, -1, -1, -1, -1, -1)},
    {"UnusedPattern",
     [] {
         // The order list is left as it was, so nothing plays the added pattern 1.
         Song song = PlayedSong();
         song.patterns.resize(2);
         return songimages::BuildIt(song).bytes;
     },
     "unused-pattern", At(kAny, -1, 1, -1, -1, -1, -1)},
    {"UnusedSample",
     [] {
         Song song = PlayedSong();
         song.samples.push_back({32});
         return songimages::BuildS3m(song).bytes;
     },
     "unused-sample", At(kAny, -1, -1, -1, -1, 3, -1)},
    {"UnusedInstrument",
     [] {
         // The same extra sample as in the S3M case, but an XM cell names instruments, so the
         // finding carries an instrument number and no sample number.
         Song song = PlayedSong();
         song.samples.push_back({32});
         return songimages::BuildXm(song).bytes;
     },
     "unused-instrument", At(kAny, -1, -1, -1, -1, -1, 3)},
    {"NeverEnds",
     [] {
         // Effect 0x0B with parameter 0 jumps back to order 0, and the expected place is the row
         // the song returns to, not row 10 where the jump stands.
         Song song = PlayedSong();
         song.patterns[0].cells.push_back({10, 2, 0x0B, 0});
         return songimages::BuildMod(song).bytes;
     },
     "song-never-ends", At(-1, 0, -1, 0, -1, -1, -1)},
};

// Only the expected side can be the wildcard, so the arguments must not be swapped.
bool Matches(int64_t expected, int64_t found) { return expected == kAny || expected == found; }

bool PlaceMatches(const structure::Place& e, const structure::Place& f) {
    return Matches(e.offset, f.offset) && Matches(e.order, f.order) && Matches(e.pattern, f.pattern) &&
           Matches(e.row, f.row) && Matches(e.channel, f.channel) && Matches(e.sample, f.sample) &&
           Matches(e.instrument, f.instrument);
}

TEST(Lint, EachDamageIsFoundWithItsCodeAndPlace) {
    // Other findings beside the expected one are allowed, since one damage can lead to several.
    // Every sentence must still end with a full stop, and the test for an empty one comes first
    // because back() needs a character.
    for (const LintCase& c : kCases) {
        const auto findings = Lint(c.build());
        bool found = false;
        for (const structure::Finding& f : findings)
            found = found || (std::string(f.code->code) == c.code && PlaceMatches(c.place, f.place));
        EXPECT_TRUE(found) << c.name << ": no " << c.code << " at the expected place";
        for (const structure::Finding& f : findings)
            EXPECT_FALSE(f.sentence.empty() || f.sentence.back() != '.') << c.name << ": " << f.sentence;
    }
}

// Shows that the undamaged song is silent in all four formats, so that a finding in the cases
// above comes from their change.
TEST(Lint, AnIntactSongHasNoFindings) {
    for (auto build : {songimages::BuildMod, songimages::BuildS3m, songimages::BuildXm, songimages::BuildIt}) {
        const auto findings = Lint(build(PlayedSong()).bytes);
        for (const structure::Finding& f : findings) ADD_FAILURE() << f.code->code << ": " << f.sentence;
    }
}

// Of the second sample's 64 bytes 24 remain, which leaves 40 missing. The finding must come first
// in the list, and its offset is the end of the cut file, where the missing bytes would begin.
TEST(Lint, TheMissingBytesOfACutSampleAreCounted) {
    Image i = songimages::BuildMod(PlayedSong());
    i.bytes.resize(i.sampleDataAt[1] + 24);
    const auto findings = Lint(i.bytes);
    ASSERT_FALSE(findings.empty());
    EXPECT_STREQ(findings[0].code->code, "sample-truncated");
    EXPECT_EQ(findings[0].place.offset, static_cast<int64_t>(i.sampleDataAt[1] + 24));
    EXPECT_NE(findings[0].sentence.find("40 of its 64 bytes are missing"), std::string::npos) << findings[0].sentence;
}

// Compares each pair of codes once, by their text and not by their pointers.
TEST(Lint, EveryCodeHasAMeaningAndCodesAreUnique) {
    for (size_t i = 0; i < structure::kLintCodeCount; ++i) {
        EXPECT_GT(std::strlen(structure::kLintCodes[i].meaning), 10u);
        for (size_t j = i + 1; j < structure::kLintCodeCount; ++j)
            EXPECT_STRNE(structure::kLintCodes[i].code, structure::kLintCodes[j].code);
    }
}

}  // namespace
