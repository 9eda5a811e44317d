// XM summary: the whole text of a fixture, the walk's edges (no instruments,
// instruments without samples, larger sample headers, files cut in patterns,
// sample headers and sample data), and a header cut short.
#include <gtest/gtest.h>

#include "summary_test_support.h"
#include "xm_reference.h"

namespace {

using namespace inspection_test;

const SummaryFunction Xm = XmSummary;

// Covers three shapes at once: two samples with one name holding a zero byte, no samples at all,
// and a 48-byte sample header in place of the usual 40. The explicit length 11 keeps the bytes
// after the zero in the string.
fixtures::XmSpec ThreeInstruments() {
    fixtures::XmSpec spec;
    spec.tracker = "FastTracker v2.00   ";
    spec.instruments = {
        {"Piano", {{"Piano C", 100}, {std::string("Piano\0 soft", 11), 50}}, 0, 40},
        {"Empty", {}, 0, 40},
        {"Strings", {{"Violin", 30}}, 0, 48},
    };
    return spec;
}

const std::string kInstrumentsOfThree = Section("Instruments") + "Piano\nEmpty\nStrings\n";

TEST(XmSummary, WholeText) {
    Summary s = Summarize(Xm, fixtures::BuildXm(ThreeInstruments()).bytes);
    EXPECT_EQ(s.general,
              "\x01General Info\n"
              "Channels Number: 8\n"
              "Patterns Number: 2\n"
              "Orders Number: 2\n"
              "Instruments Number: 3\n"
              "\n"
              "Tracker: FastTracker v2.00   \n"
              "Version: 260\n"
              "\n"
              "Initial BPM: 125\n"
              "Initial Tempo: 6\n");
    // The blank line under the Samples heading comes from the line break put before each sample
    // name. "Piano\0 soft" ends at its zero byte, and the instrument without samples adds no line
    // here.
    EXPECT_EQ(s.detail, kInstrumentsOfThree + "\n" + Section("Samples") + "\nPiano C\nPiano\nViolin\n");
}

// Names that fill their field have no zero byte to end them and must come out whole, while a name
// that begins with a zero byte still takes a line, an empty one.
TEST(XmSummary, NamesTakeTheNameRule) {
    fixtures::XmSpec spec;
    spec.tracker = std::string(20, 'T');
    spec.instruments = {{std::string(22, 'I'), {{std::string(22, 'S'), 1}, {std::string("\0x", 2), 1}}, 0, 40},
                        {std::string("\0y", 2), {}, 0, 40}};
    Summary s = Summarize(Xm, fixtures::BuildXm(spec).bytes);
    EXPECT_EQ(Lines(s.general)[6], "Tracker: " + std::string(20, 'T'));
    // The three line breaks end the 22-letter name, form the second instrument's empty line and
    // separate the sections.
    EXPECT_EQ(s.detail, Section("Instruments") + std::string(22, 'I') + "\n\n\n" + Section("Samples") + "\n" +
                            std::string(22, 'S') + "\n\n");
}

TEST(XmSummary, NoInstruments) {
    fixtures::XmSpec spec;
    EXPECT_EQ(Summarize(Xm, fixtures::BuildXm(spec).bytes).detail,
              Section("Instruments") + "\n" + Section("Samples") + "\n");
}

// The first instrument is found at 60 + header size when there is no pattern.
TEST(XmSummary, NoPatternsStartsAtTheHeadersEnd) {
    // The walk starts at 80, 81, 336 and 460 for these sizes; 20 puts the first instrument
    // directly behind the 80 header bytes.
    for (uint32_t headerSize : {20u, 21u, 276u, 400u}) {
        fixtures::XmSpec spec;
        spec.headerSize = headerSize;
        spec.patterns.clear();
        spec.instruments = {{"found", {{"s", 4}}, 0, 40}};
        EXPECT_EQ(Summarize(Xm, fixtures::BuildXm(spec).bytes).detail,
                  Section("Instruments") + "found\n\n" + Section("Samples") + "\ns\n")
            << headerSize;
    }
}

TEST(XmSummary, CutShortInTheWalk) {
    fixtures::Image image = fixtures::BuildXm(ThreeInstruments());
    const std::vector<fixtures::Range>& data = image.bulkData;  // 2 patterns, then sample data of 1 and 3
    ASSERT_EQ(data.size(), 4u);

    // The second pattern's header is whole, but the skip over its data passes the end, so the
    // first instrument's size cannot be read and no name is listed.
    EXPECT_EQ(Summarize(Xm, Cut(image.bytes, data[1].begin + 10)).detail, Section("Instruments") + kError);
    // Inside the third instrument's sample header (after its name was listed).
    EXPECT_EQ(Summarize(Xm, Cut(image.bytes, data[3].begin - 48 + 30)).detail, kInstrumentsOfThree + kError);
    // Inside the last instrument's sample data: nothing more is read.
    EXPECT_EQ(Summarize(Xm, Cut(image.bytes, data[3].begin + 1)).detail,
              kInstrumentsOfThree + "\n" + Section("Samples") + "\nPiano C\nPiano\nViolin\n");
    // Right after the first instrument's name.
    const size_t firstInstrument = data[1].end;
    // 29 bytes reach through the sample count, which leaves 2 of the 4 bytes of the sample header
    // size: the name is listed, then the read fails.
    EXPECT_EQ(Summarize(Xm, Cut(image.bytes, firstInstrument + 31)).detail,
              Section("Instruments") + "Piano\n" + kError);
}

TEST(XmSummary, VersionIsDecimalAndBpmComesFirst) {
    fixtures::XmSpec spec;
    // 1 * 256 + 4 = 260, shown as a plain decimal and not as 1.04.
    spec.version = 0x0104;
    spec.tempo = 3;
    spec.bpm = 255;
    std::vector<std::string> general = Lines(Summarize(Xm, fixtures::BuildXm(spec).bytes).general);
    EXPECT_EQ(general[7], "Version: 260");
    EXPECT_EQ(general[9], "Initial BPM: 255");
    EXPECT_EQ(general[10], "Initial Tempo: 3");
}

// Header fields past the end read as 0; the walk starts at 60 + header size.
TEST(XmSummary, HeaderCutShort) {
    // Channels at offset 68 and patterns at 70 survive the cut; instruments at 72, tempo at 76 and
    // BPM at 78 do not. The two patterns still counted make the walk read past the end, hence the
    // error.
    fixtures::Bytes bytes = Cut(fixtures::BuildXm(ThreeInstruments()).bytes, 72);
    Summary s = Summarize(Xm, bytes);
    std::vector<std::string> general = Lines(s.general);
    EXPECT_EQ(general[1], "Channels Number: 8");
    EXPECT_EQ(general[2], "Patterns Number: 2");
    EXPECT_EQ(general[4], "Instruments Number: 0");
    EXPECT_EQ(general[9], "Initial BPM: 0");
    EXPECT_EQ(s.detail, Section("Instruments") + kError);

    // Now the pattern count is gone too, so the walk has nothing to read and cannot fail: both
    // lists are empty, without an error line.
    fixtures::Bytes head = Cut(bytes, 16);
    Summary headOnly = Summarize(Xm, head);
    EXPECT_EQ(Lines(headOnly.general)[6], "Tracker: ");
    EXPECT_EQ(headOnly.detail, Section("Instruments") + "\n" + Section("Samples") + "\n");
}

TEST(XmSummary, MatchesTheReferenceWalkOnFixtures) {
    for (const fixtures::Bytes& bytes : {fixtures::BuildXm(ThreeInstruments()).bytes, fixtures::BuildXm({}).bytes}) {
        // Cuts at each length, from the empty file to the whole one, so that each field boundary
        // is met from both sides. The cost grows with the square of the file's size, which calls
        // for small fixtures.
        for (size_t length = 0; length <= bytes.size(); ++length) {
            MemoryImage a(Cut(bytes, length)), b(Cut(bytes, length));
            Summary bounded = Summarize(Xm, a), reference;
            XmReferenceSummary(b, reference.general, reference.detail);
            ASSERT_EQ(bounded.general, reference.general) << length;
            ASSERT_EQ(bounded.detail, reference.detail) << length;
        }
    }
}

}  // namespace
