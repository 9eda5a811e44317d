// MOD summary: the whole text of a fixture, then the counts by signature, the
// order table rules and a file cut inside the name records.
#include <gtest/gtest.h>

#include "summary_test_support.h"

namespace {

using namespace inspection_test;

TEST(ModSummary, WholeText) {
    fixtures::ModSpec spec;
    spec.names = {"Kick",
                  "Snare  drum  ",
                  std::string(22, 'X'),
                  std::string("cut\0here", 8),
                  std::string("\0x", 2),
                  std::string("\x01\x02\n", 3)};
    spec.sampleWords = {100, 200};
    spec.songLength = 3;
    spec.orders = {0, 5, 2, 9};
    Summary s = Summarize(ModSummary, fixtures::BuildMod(spec).bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\n"
              "Channels Number: 4\n"
              "Patterns Number: 6\n"
              "Orders Number: 3\n"
              "Instruments Number: 31\n");
    std::string names = "Kick\nSnare  drum  \n" + std::string(22, 'X') + "\ncut\n\n\x01\x02\n\n";
    EXPECT_EQ(s.detail, Section("Instruments") + names + std::string(25, '\n'));
}

struct LayoutCase {
    const char* signature;
    int channels;
    int instruments;
};

TEST(ModSummary, ChannelsAndInstrumentsBySignature) {
    const LayoutCase cases[] = {{"M.K.", 4, 31}, {"M!K!", 4, 31},  {"FLT4", 4, 31},  {"FLT8", 8, 31},
                                {"N.T.", 4, 15}, {"CD81", 8, 31},  {"TDZ1", 1, 31},  {"TDZ4", 4, 31},
                                {"TDZ8", 8, 31}, {"1CHN", 1, 31},  {"4CHN", 4, 31},  {"8CHN", 8, 31},
                                {"9CHN", 9, 31}, {"10CH", 10, 31}, {"16CH", 16, 31}, {"32CH", 32, 31}};
    for (const LayoutCase& c : cases) {
        fixtures::ModSpec spec;
        spec.signature = c.signature;
        Summary s = Summarize(ModSummary, fixtures::BuildMod(spec).bytes);
        std::vector<std::string> general = Lines(s.general);
        ASSERT_EQ(general.size(), 5u);
        EXPECT_EQ(general[1], "Channels Number: " + std::to_string(c.channels)) << c.signature;
        EXPECT_EQ(general[4], "Instruments Number: " + std::to_string(c.instruments)) << c.signature;
        EXPECT_EQ(Lines(s.detail).size(), 1u + c.instruments) << c.signature;
    }
}

// The song length byte as read, and the highest pattern number among the
// entries it covers, never beyond the 128 entries of the table.
TEST(ModSummary, PatternCountFromTheUsedOrderEntries) {
    const struct {
        uint8_t songLength;
        std::vector<uint8_t> orders;
        int patterns;
    } cases[] = {
        {0, {7}, 1},
        {4, {0, 0, 0, 0}, 1},
        {2, {200, 3}, 201},
        {3, {1, 255, 2}, 256},
        {2, {1, 2, 90}, 3},                        // 90 lies after the song length
        {255, std::vector<uint8_t>(128, 17), 18},  // a length above 128 scans the 128 entries
        {128,
         [] {
             std::vector<uint8_t> o(128, 1);
             o[127] = 99;
             return o;
         }(),
         100},
    };
    for (const auto& c : cases) {
        fixtures::ModSpec spec;
        spec.songLength = c.songLength;
        spec.orders = c.orders;
        std::vector<std::string> general = Lines(Summarize(ModSummary, fixtures::BuildMod(spec).bytes).general);
        EXPECT_EQ(general[2], "Patterns Number: " + std::to_string(c.patterns)) << int(c.songLength);
        EXPECT_EQ(general[3], "Orders Number: " + std::to_string(c.songLength));
    }
}

TEST(ModSummary, FifteenInstrumentLayoutReadsTheSongAt470) {
    fixtures::ModSpec spec;
    spec.signature = "N.T.";
    spec.songLength = 2;
    spec.orders = {3, 4};
    spec.names = {"first"};
    fixtures::Bytes bytes = fixtures::BuildMod(spec).bytes;
    bytes[950] = 99;  // where the 31-instrument layout would look
    Summary s = Summarize(ModSummary, bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\nChannels Number: 4\nPatterns Number: 5\nOrders Number: 2\n"
              "Instruments Number: 15\n");
    EXPECT_EQ(s.detail, Section("Instruments") + "first\n" + std::string(14, '\n'));
}

// Unreachable through the file check, which detects no type: the fallback
// layout of 4 channels and 15 instruments.
TEST(ModSummary, UnknownSignatureFallsBackToTheOldLayout) {
    fixtures::ModSpec spec;
    spec.signature = "????";
    spec.songLength = 1;
    fixtures::Bytes bytes = fixtures::BuildMod(spec).bytes;
    bytes[470] = 9;
    bytes[472] = 41;
    Summary s = Summarize(ModSummary, bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\nChannels Number: 4\nPatterns Number: 42\nOrders Number: 9\n"
              "Instruments Number: 15\n");
    EXPECT_EQ(Lines(s.detail).size(), 16u);
}

// A file that shrank after detection: the names read whole, then the error
// line.  The counts read as zeros where the file no longer holds them.
TEST(ModSummary, CutInsideTheNameRecords) {
    fixtures::ModSpec spec;
    spec.names = {"one", "two", "three"};
    fixtures::Bytes bytes = Cut(fixtures::BuildMod(spec).bytes, 20 + 30 * 2 + 21);
    Summary s = Summarize(ModSummary, bytes);
    EXPECT_EQ(s.detail, Section("Instruments") + "one\ntwo\n" + kError);
    EXPECT_EQ(s.general,
              "\x01General Info\nChannels Number: 4\nPatterns Number: 1\nOrders Number: 0\n"
              "Instruments Number: 15\n");
}

}  // namespace
