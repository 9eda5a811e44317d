// S3M summary: the whole text of a fixture, then the header fields one by one
// (byte 51, version mask, file and sample type, channel settings, flags) and
// the instrument walk's ends.
#include <gtest/gtest.h>

#include <functional>

#include "summary_test_support.h"

namespace {

using namespace inspection_test;

// Applies the caller's change to a default spec and returns the general text split into lines, so
// a test sets only the fields it is about and finds its lines by the numbers below.
std::vector<std::string> GeneralLines(const std::function<void(fixtures::S3mSpec&)>& change) {
    fixtures::S3mSpec spec;
    change(spec);
    return Lines(Summarize(S3mSummary, fixtures::BuildS3m(spec).bytes).general);
}

// Line numbers of the general text.
enum : size_t { kChannels = 1, kPatterns, kOrders, kInstruments, kCreated = 6, kFileType, kSamples };
enum : size_t { kMasterVolume = 10, kMultiplier, kSpeed, kTempo, kFlags = 15, kFirstFlag, kStereo = 22 };

TEST(S3mSummary, WholeText) {
    fixtures::S3mSpec spec;
    // The names cover a short one, one filling all 28 bytes with no 0 after it, one whose first
    // byte is 0 and one cut by a 0 in the middle. The last two need explicit lengths, since a
    // string made from a plain literal would stop at the 0.
    spec.names = {"Piano", std::string(28, 'Z'), std::string("\0first zero", 11), std::string("mid\0dle", 7)};
    Summary s = Summarize(S3mSummary, fixtures::BuildS3m(spec).bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\n"
              "Channels Number: 8\n"
              "Patterns Number: 2\n"
              "Orders Number: 3\n"
              "Instruments Number: 4\n"
              "\n"
              "Created with ST: 3.20\n"
              "File Type: Module\n"
              "Samples Unsigned\n"
              "\n"
              "Master Volume: 48\n"
              "Master Multiplier: 0\n"
              "Initial Speed: 6\n"
              "Initial Tempo: 125\n"
              "\n"
              "Flags:\n"
              "  0. ST2 Vibrato: Off\n"
              "  1. ST2 Tempo: Off\n"
              "  2. Linear Slides\n"
              "  3. Vol 0 Mix Opt: On\n"
              "  4. Amiga Limits: Off\n"
              "  5. Filter/SFX: Off\n"
              "  6. Stereo\n");
    EXPECT_EQ(s.detail, Section("Instruments") + "Piano\n" + std::string(28, 'Z') + "\n\nmid\n");
}

// Byte 51: the multiplier in bits 0 to 3, stereo in bit 4 (not bit 7).
TEST(S3mSummary, MasterByteSplitsIntoMultiplierAndStereo) {
    // 0x80 has bit 7 alone and must still read as mono, and 0xEF has all bits but bit 4, so a test
    // of the wrong bit shows up.
    const struct {
        uint8_t byte51;
        const char* multiplier;
        const char* stereo;
    } cases[] = {{0x80, "0", "  6. Mono"},
                 {0x1F, "15", "  6. Stereo"},
                 {0x10, "0", "  6. Stereo"},
                 {0x0F, "15", "  6. Mono"},
                 {0xEF, "15", "  6. Mono"}};
    for (const auto& c : cases) {
        auto general = GeneralLines([&](fixtures::S3mSpec& s) { s.byte51 = c.byte51; });
        EXPECT_EQ(general[kMultiplier], std::string("Master Multiplier: ") + c.multiplier) << int(c.byte51);
        EXPECT_EQ(general[kStereo], c.stereo) << int(c.byte51);
        EXPECT_EQ(general.size(), kStereo + 1);
    }
    // 0x33 is 51, while byte 51 holds 0x44, or 68: a volume taken from the wrong byte would
    // differ.
    auto general = GeneralLines([](fixtures::S3mSpec& s) {
        s.masterVolume = 0x33;
        s.byte51 = 0x44;
    });
    EXPECT_EQ(general[kMasterVolume], "Master Volume: 51");
}

// The top four bits are dropped and the rest is written in hexadecimal: 0x1320 leaves 320 and so
// 3.20, and 0x3005 leaves 5, which needs zeros in front to become 0.05.
TEST(S3mSummary, VersionUsesTheLowTwelveBits) {
    const struct {
        uint16_t word;
        const char* text;
    } cases[] = {{0x1320, "3.20"}, {0x2100, "1.00"}, {0xFFFF, "F.FF"}, {0, "0.00"}, {0x3005, "0.05"}};
    for (const auto& c : cases)
        EXPECT_EQ(GeneralLines([&](fixtures::S3mSpec& s) { s.createdWith = c.word; })[kCreated],
                  std::string("Created with ST: ") + c.text);
}

TEST(S3mSummary, FileTypeAndSampleFormatCompareWholeValues) {
    // 17 and 0x90 also have the bit of value 16 set, so only a comparison of the whole byte calls
    // them songs.
    for (uint8_t type : {16, 17, 0, 0x90})
        EXPECT_EQ(GeneralLines([&](fixtures::S3mSpec& s) { s.fileType = type; })[kFileType],
                  type == 16 ? "File Type: Module" : "File Type: Song");
    // The low byte of 0x0101 is 1, so looking at one byte in place of the 16-bit word would give
    // signed.
    for (uint16_t format : {1, 2, 0, 0x0101})
        EXPECT_EQ(GeneralLines([&](fixtures::S3mSpec& s) { s.sampleFormat = format; })[kSamples],
                  format == 1 ? "Samples Signed" : "Samples Unsigned");
}

TEST(S3mSummary, ChannelCountStopsAtTheFirstSettingOf128OrMore) {
    const struct {
        std::vector<std::pair<size_t, uint8_t>> settings;  // changes to all-zero settings
        int count;
    } cases[] = {
        {{{0, 255}}, 0}, {{}, 32}, {{{5, 128}}, 5}, {{{5, 127}, {31, 200}}, 31}, {{{2, 0x80}, {3, 1}}, 2},
    };
    for (const auto& c : cases) {
        auto general = GeneralLines([&](fixtures::S3mSpec& s) {
            // The default settings end at 8 channels, so they are cleared first. In the last case
            // channel 3 is below 128 but comes after the stop at 2 and is not counted.
            s.channels.fill(0);
            for (auto [index, value] : c.settings) s.channels[index] = value;
        });
        EXPECT_EQ(general[kChannels], "Channels Number: " + std::to_string(c.count));
    }
}

TEST(S3mSummary, SixFlagsInBitOrderThenStereo) {
    auto clear = GeneralLines([](fixtures::S3mSpec& s) {
        // Bits 6 to 15 are set and the six named ones clear, which shows that the upper bits
        // neither print lines nor switch a flag on.
        s.flags = 0xFFC0;
        s.byte51 = 0;
    });
    auto set = GeneralLines([](fixtures::S3mSpec& s) {
        s.flags = 0x003F;
        s.byte51 = 0x10;
    });
    const std::vector<std::string> clearTexts = {"Flags:",
                                                 "  0. ST2 Vibrato: Off",
                                                 "  1. ST2 Tempo: Off",
                                                 "  2. Linear Slides",
                                                 "  3. Vol 0 Mix Opt: Off",
                                                 "  4. Amiga Limits: Off",
                                                 "  5. Filter/SFX: Off",
                                                 "  6. Mono"};
    const std::vector<std::string> setTexts = {"Flags:",
                                               "  0. ST2 Vibrato: On",
                                               "  1. ST2 Tempo: On",
                                               "  2. Amiga Slides",
                                               "  3. Vol 0 Mix Opt: On",
                                               "  4. Amiga Limits: On",
                                               "  5. Filter/SFX: On",
                                               "  6. Stereo"};
    // Comparing up to the end also checks that nothing follows the stereo line.
    EXPECT_EQ(std::vector<std::string>(clear.begin() + kFlags, clear.end()), clearTexts);
    EXPECT_EQ(std::vector<std::string>(set.begin() + kFlags, set.end()), setTexts);
}

TEST(S3mSummary, InstrumentWalkEnds) {
    fixtures::S3mSpec none;
    EXPECT_EQ(Summarize(S3mSummary, fixtures::BuildS3m(none).bytes).detail, Section("Instruments"));

    fixtures::S3mSpec spec;
    spec.names = {"a", "b", "c"};
    const fixtures::Bytes full = fixtures::BuildS3m(spec).bytes;
    const size_t table = 96 + spec.orders.size();

    fixtures::Bytes beyond = full;  // the third name lies past the end
    // The third entry sits at table + 4. For a file of 400 bytes it becomes 23, so the record
    // starts at 368 and its name at 416; whatever the size, the name starts at least one byte past
    // the end.
    fixtures::PutU16(beyond, table + 4, static_cast<uint16_t>(full.size() / 16 - 2));
    EXPECT_EQ(Summarize(S3mSummary, beyond).detail, Section("Instruments") + "a\nb\n" + kError);

    // The first header moved to paragraph 1 (its name field at 64 starts with
    // channel setting 0, a 0 byte), the file cut inside the second entry.
    fixtures::Bytes cutTable = full;
    fixtures::PutU16(cutTable, table, 1);
    // Three bytes keep entry 0 whole and half of entry 1, so the failure comes from the table and
    // not from a name.
    cutTable.resize(table + 3);
    EXPECT_EQ(Summarize(S3mSummary, cutTable).detail, Section("Instruments") + "\n" + kError);
}

// Header fields past the end of the file read as 0.
TEST(S3mSummary, HeaderCutShortReadsMissingFieldsAsZero) {
    fixtures::S3mSpec spec;
    spec.names = {"a"};
    // The 50 bytes kept end with the speed at offset 49. The tempo at 50 and byte 51 are gone, and
    // so is the position table, which turns the one counted instrument into an error line.
    Summary s = Summarize(S3mSummary, Cut(fixtures::BuildS3m(spec).bytes, 50));
    std::vector<std::string> general = Lines(s.general);
    EXPECT_EQ(general[kChannels], "Channels Number: 32");  // all 32 settings missing, so 0
    EXPECT_EQ(general[kInstruments], "Instruments Number: 1");
    EXPECT_EQ(general[kSpeed], "Initial Speed: 6");
    EXPECT_EQ(general[kTempo], "Initial Tempo: 0");
    EXPECT_EQ(general[kStereo], "  6. Mono");
    EXPECT_EQ(s.detail, Section("Instruments") + kError);
}

}  // namespace
