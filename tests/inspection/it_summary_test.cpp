// IT summary: the whole text of a fixture, the header fields, the song
// message in all its forms (with the host allocator), and the ends of the
// sample and instrument walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "hostcore_testing.h"
#include "summary_test_support.h"
#include "temporary_file.h"

namespace {

using namespace inspection_test;
using testsupport::TemporaryFile;

enum : size_t { kChannels = 1, kCreated = 7, kCompatible = 8, kFlags = 16, kFlag4 = 21, kMessageLine = 25 };

Summary ItOf(const std::function<void(fixtures::ItSpec&)>& change) {
    fixtures::ItSpec spec;
    change(spec);
    return Summarize(ItSummary, fixtures::BuildIt(spec).bytes);
}

std::vector<std::string> GeneralLines(const std::function<void(fixtures::ItSpec&)>& change) {
    return Lines(ItOf(change).general);
}

TEST(ItSummary, WholeText) {
    fixtures::ItSpec spec;
    spec.sampleNames = {"Bass", std::string(26, 'S'), std::string("\0gone", 5), std::string("half\0way", 8)};
    spec.instrumentNames = {"Lead", ""};
    spec.special = 1;
    spec.message = "Line one\rLine two";
    Summary s = Summarize(ItSummary, fixtures::BuildIt(spec).bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\n"
              "Channels Number: 16\n"
              "Patterns Number: 1\n"
              "Orders Number: 2\n"
              "Instruments Number: 2\n"
              "Samples Number: 4\n"
              "\n"
              "Created with IT: 2.14\n"
              "Compatible with IT: 2.00\n"
              "\n"
              "Global Volume: 128\n"
              "Mix Volume: 48\n"
              "Initial Speed: 6\n"
              "Initial Tempo: 125\n"
              "Channel Separation: 128\n"
              "\n"
              "Flags:\n"
              "  0. Stereo\n"
              "  1. Vol 0 Mix Opt: Off\n"
              "  2. Use Instruments\n"
              "  3. Linear Slides\n"
              "  4. New IT Effects\n"
              "Song Message Attached\n"
              "\n"
              "\x01Song Message\n"
              "Line one\rLine two\n");
    EXPECT_EQ(s.detail, Section("Samples") + "Bass\n" + std::string(26, 'S') + "\n\nhalf\n\n" + Section("Instruments") +
                            "Lead\n\n");
}

TEST(ItSummary, ChannelCountStopsAtTheFirstPanOf128OrMore) {
    const struct {
        size_t below;  // leading entries below 128
        uint8_t stop;  // the entry after them
        int count;
    } cases[] = {{0, 128, 0}, {0, 255, 0}, {40, 128, 40}, {63, 200, 63}, {64, 0, 64}};
    for (const auto& c : cases) {
        auto general = GeneralLines([&](fixtures::ItSpec& s) {
            s.pan.fill(100);  // below 128, so only the stop entry ends the count
            if (c.below < s.pan.size()) s.pan[c.below] = c.stop;
        });
        EXPECT_EQ(general[kChannels], "Channels Number: " + std::to_string(c.count));
    }
}

TEST(ItSummary, VersionsTakeTheWholeWord) {
    auto general = GeneralLines([](fixtures::ItSpec& s) {
        s.createdWith = 0x1000;
        s.compatibleWith = 0xFFFF;
    });
    EXPECT_EQ(general[kCreated], "Created with IT: 1.000");
    EXPECT_EQ(general[kCompatible], "Compatible with IT: F.FFF");
}

TEST(ItSummary, FiveFlagsInBitOrderAndNoMessageWithoutBit0) {
    auto clear = GeneralLines([](fixtures::ItSpec& s) {
        s.flags = 0xFFE0;
        s.special = 0xFFFE;
        s.message = "not shown";
    });
    auto set = GeneralLines([](fixtures::ItSpec& s) { s.flags = 0x001F; });
    EXPECT_EQ(std::vector<std::string>(clear.begin() + kFlags, clear.end()),
              (std::vector<std::string>{"Flags:", "  0. Mono", "  1. Vol 0 Mix Opt: Off", "  2. Use Samples",
                                        "  3. Amiga Slides", "  4. New IT Effects"}));
    EXPECT_EQ(std::vector<std::string>(set.begin() + kFlags, set.end()),
              (std::vector<std::string>{"Flags:", "  0. Stereo", "  1. Vol 0 Mix Opt: On", "  2. Use Instruments",
                                        "  3. Linear Slides", "  4. Old Effects"}));
}

// The message line for a message of the given stored bytes and length field.
std::string MessageLine(const std::function<void(fixtures::ItSpec&, fixtures::Bytes&)>& change) {
    fixtures::ItSpec spec;
    spec.special = 1;
    spec.message = "placeholder";
    spec.instrumentNames = {"after the message"};
    fixtures::Image image = fixtures::BuildIt(spec);
    change(spec, image.bytes);
    std::vector<std::string> general = Lines(Summarize(ItSummary, image.bytes).general);
    EXPECT_EQ(general.size(), kMessageLine + 1);
    return general.back();
}

TEST(ItSummary, SongMessageIsTheBytesReadUpToTheFirstZero) {
    auto store = [](fixtures::Bytes& bytes, const std::string& text, uint16_t length) {
        const size_t at = bytes[56] | bytes[57] << 8;  // where the builder put the message
        for (size_t i = 0; i < text.size(); ++i) bytes[at + i] = static_cast<uint8_t>(text[i]);
        fixtures::PutU16(bytes, 54, length);
    };
    // A 0 in the middle; no 0 at all, with an "IMPI" header right behind it.
    EXPECT_EQ(MessageLine([&](auto&, auto& b) { store(b, std::string("ab\0cdefghij", 11), 11); }), "ab");
    EXPECT_EQ(MessageLine([&](auto&, auto& b) { store(b, "placeholder", 11); }), "placeholder");
    EXPECT_EQ(MessageLine([&](auto&, auto& b) { store(b, "place", 5); }), "place");
    EXPECT_EQ(MessageLine([&](auto&, auto& b) { store(b, "", 0); }), "");
    // Past the end of the file: the bytes that are there; wholly beyond: none.
    EXPECT_EQ(MessageLine([&](auto&, auto& b) {
                  store(b, "tail", 500);
                  fixtures::PutU32(b, 56, static_cast<uint32_t>(b.size() - 2));
              }),
              "\x77\x77");  // the last two bytes of the pattern data
    EXPECT_EQ(MessageLine([&](auto&, auto& b) { fixtures::PutU32(b, 56, 0xFFFFFFF0); }), "");
}

TEST(ItSummary, SongMessageBufferComesFromTheHostAndGoesBack) {
    const int32_t live = hostcoreLiveBlocks();
    EXPECT_EQ(MessageLine([](auto&, auto&) {}), "placeholder");
    EXPECT_EQ(hostcoreLiveBlocks(), live);

    hostcoreFailNextAllocations(1);
    Summary s = ItOf([](fixtures::ItSpec& spec) {
        spec.special = 1;
        spec.message = "no memory for this";
        spec.sampleNames = {"still listed"};
    });
    hostcoreFailNextAllocations(0);
    EXPECT_EQ(Lines(s.general)[kMessageLine], "");
    EXPECT_EQ(s.detail, Section("Samples") + "still listed\n\n" + Section("Instruments"));
    EXPECT_EQ(hostcoreLiveBlocks(), live);
}

// The buffer is as large as what is read: a declared length the text has no
// room for asks for no more than the room.
TEST(ItSummary, SongMessageBufferIsWhatIsRead) {
    fixtures::ItSpec spec;
    spec.special = 1;
    spec.message = "short";
    fixtures::Bytes bytes = fixtures::BuildIt(spec).bytes;
    fixtures::PutU16(bytes, 54, 0xFFFF);
    const struct {
        const char* name;
        size_t limit;
        uint32_t largest;
    } kRooms[] = {
        {"all the room it declares", kNoTextLimit, 0xFFFF},
        {"the host's field", 4096, 4096},
        {"a small text", 600, 600},
    };
    for (const auto& room : kRooms) {
        SCOPED_TRACE(room.name);
        hostcoreTakeLargestRequest();
        const Summary s = Summarize(ItSummary, bytes, room.limit);
        EXPECT_EQ(Lines(s.general)[kMessageLine].substr(0, 5), "short");
        const uint32_t asked = hostcoreTakeLargestRequest();
        EXPECT_GT(asked, 0u);
        EXPECT_LE(asked, room.largest);
    }
}

// A file of more than 64 KiB, its sample header past 0x10000 and its song
// message placed around the end: positions are 32-bit, and the message
// buffer goes back to the host whatever was read.  At every position cut to
// 16 bits lies a decoy, which a reader that cut it would show.
TEST(ItSummary, PositionsPast64KiB) {
    constexpr size_t kSize = 0x13000, kSampleHeader = 0x11000, kSampleTable = 192;
    auto put = [](fixtures::Bytes& bytes, size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    fixtures::ItSpec spec;
    spec.orders = {};
    spec.sampleNames = {"moved away"};
    spec.special = 1;
    fixtures::Bytes base = fixtures::BuildIt(spec).bytes;
    ASSERT_LT(base.size(), 0x1000u);
    base.resize(kSize);
    fixtures::PutU32(base, kSampleTable, kSampleHeader);
    put(base, kSampleHeader, "IMPS");
    put(base, kSampleHeader + 20, "far sample");
    put(base, (kSampleHeader & 0xFFFF) + 20, "near sample");

    const struct {
        const char* name;
        uint32_t position;
        const char* stored;  // the bytes at the position, up to the end of the file
        const char* line;
    } kPlacements[] = {
        {"inside", 0x12000, "far message", "far message"},
        {"straddling the end", kSize - 4, "tail", "tail"},
        {"beyond the end", kSize + 0x100, "", ""},
        {"at 0xFFFFFFFF", 0xFFFFFFFF, "", ""},
    };
    for (const auto& p : kPlacements) {
        SCOPED_TRACE(p.name);
        fixtures::Bytes bytes = base;
        fixtures::PutU32(bytes, 56, p.position);
        fixtures::PutU16(bytes, 54, 11);
        if (p.position < kSize) put(bytes, p.position, p.stored);
        put(bytes, p.position & 0xFFFF, "near text");
        const int32_t live = hostcoreLiveBlocks();
        const Summary s = Summarize(ItSummary, bytes);
        EXPECT_EQ(hostcoreLiveBlocks(), live);
        EXPECT_EQ(Lines(s.general)[kMessageLine], p.line);
        EXPECT_EQ(s.detail, Section("Samples") + "far sample\n\n" + Section("Instruments"));
    }
}

TEST(ItSummary, NoSamplesAndNoInstruments) {
    EXPECT_EQ(ItOf([](fixtures::ItSpec&) {}).detail, Section("Samples") + "\n" + Section("Instruments"));
}

TEST(ItSummary, WalkEndsWithTheErrorLine) {
    fixtures::ItSpec spec;
    spec.orders = {};
    spec.instrumentNames = {"i0", "i1"};
    spec.sampleNames = {"s0", "s1", "s2"};
    const fixtures::Bytes full = fixtures::BuildIt(spec).bytes;
    const size_t instrumentTable = 192, sampleTable = 192 + 8;
    const std::string samplesOk = Section("Samples") + "s0\ns1\ns2\n\n" + Section("Instruments");

    fixtures::Bytes beyond = full;  // the second sample header past the end
    fixtures::PutU32(beyond, sampleTable + 4, static_cast<uint32_t>(full.size()));
    EXPECT_EQ(Summarize(ItSummary, beyond).detail, Section("Samples") + "s0\n" + kError);

    fixtures::Bytes partly = full;  // the second instrument's name field cut by the end
    fixtures::PutU32(partly, instrumentTable + 4, static_cast<uint32_t>(full.size() - 32 - 10));
    EXPECT_EQ(Summarize(ItSummary, partly).detail, samplesOk + "i0\n" + kError);

    // Both tables at the front of the file, cut inside the third sample entry:
    // the headers are pointed back into the header area (their names read
    // from the pan table, 0x20 bytes then 0xA0).
    fixtures::Bytes cutTable = full;
    for (size_t i = 0; i < 2; ++i) fixtures::PutU32(cutTable, sampleTable + 4 * i, 64 - 20);
    cutTable.resize(sampleTable + 8 + 2);
    const std::string panName = std::string(16, ' ') + std::string(10, '\xA0');
    EXPECT_EQ(Summarize(ItSummary, cutTable).detail, Section("Samples") + panName + "\n" + panName + "\n" + kError);
}

TEST(ItSummary, HeaderCutShortReadsMissingFieldsAsZero) {
    fixtures::ItSpec spec;
    spec.sampleNames = {"x"};
    Summary s = Summarize(ItSummary, Cut(fixtures::BuildIt(spec).bytes, 41));
    std::vector<std::string> general = Lines(s.general);
    EXPECT_EQ(general[kChannels], "Channels Number: 64");
    EXPECT_EQ(general[5], "Samples Number: 1");
    EXPECT_EQ(general[kCreated], "Created with IT: 0.14");  // the high byte is missing
    EXPECT_EQ(general[kCompatible], "Compatible with IT: 0.00");
    EXPECT_EQ(general.size(), kFlag4 + 1);
    EXPECT_EQ(s.detail, Section("Samples") + kError);
}

// Through the platform file: stored positions plus the name offset that pass
// what the platform can set read nothing, and never read at the wrapped
// 32-bit position.
TEST(ItSummary, StoredPositionsBeyondTheReachOfThePlatformGiveTheErrorLine) {
    for (uint32_t stored : {0xFFFFFFFFu, 0x7FFFFFF0u, 0xFFFFFFECu}) {
        fixtures::ItSpec spec;
        spec.orders = {};
        spec.sampleNames = {"only"};
        fixtures::Bytes bytes = fixtures::BuildIt(spec).bytes;
        fixtures::PutU32(bytes, 192, stored);
        TemporaryFile temporary(bytes);
        PlatformFile file(temporary.path());
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(Summarize(ItSummary, file).detail, Section("Samples") + kError) << stored;
    }
}

}  // namespace
