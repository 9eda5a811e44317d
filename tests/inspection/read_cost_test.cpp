// What the readers cost: no byte of pattern or sample data is ever delivered,
// the reads grow with the records walked and not with the file's size, and a
// small module checked through the platform file costs one platform read.
#include <gtest/gtest.h>

#include "module_fixtures_test_support.h"
#include "temporary_file.h"

namespace {

using namespace inspection_test;
using testsupport::TemporaryFile;

void Inspect(const FormatCase& format, ModuleFile& file) {
    EXPECT_EQ(DetectModuleType(file), format.type) << format.name;
    ReadModuleTitle(format.type, file);
    Summarize(format.summary, file);
}

TEST(ReadCost, NoPatternOrSampleDataIsRead) {
    for (const FormatCase& format : RichFixtures()) {
        MemoryImage image(format.image.bytes);
        Inspect(format, image);
        ASSERT_FALSE(format.image.bulkData.empty());
        for (const fixtures::Range& data : format.image.bulkData)
            EXPECT_EQ(image.DeliveredIn(data.begin, data.end), 0u)
                << format.name << " data at " << data.begin << ".." << data.end;
    }
}

// Each name costs two reads (position, name) in S3M and IT, one in MOD; the
// header reads are fixed.
TEST(ReadCost, NameWalksReadTwicePerName) {
    auto summaryReads = [](SummaryFunction summary, const fixtures::Bytes& bytes) {
        MemoryImage image(bytes);
        Summarize(summary, image);
        return image.Counters().reads;
    };
    for (size_t names : {0u, 1u, 7u}) {
        fixtures::ModSpec mod;
        EXPECT_EQ(summaryReads(ModSummary, fixtures::BuildMod(mod).bytes), 2u + 31u);
        fixtures::S3mSpec s3m;
        s3m.names.assign(names, "n");
        EXPECT_EQ(summaryReads(S3mSummary, fixtures::BuildS3m(s3m).bytes), 2u + 2u * names);
        fixtures::ItSpec it;
        it.sampleNames.assign(names, "s");
        it.instrumentNames.assign(names + 1, "i");
        EXPECT_EQ(summaryReads(ItSummary, fixtures::BuildIt(it).bytes), 2u + 2u * (2 * names + 1));
        it.special = 1;
        it.message = "with a message";
        EXPECT_EQ(summaryReads(ItSummary, fixtures::BuildIt(it).bytes), 3u + 2u * (2 * names + 1));
    }
}

// Two header reads, one per pattern, one per instrument, and for an
// instrument with samples one more for the sample header size and one for
// all its sample headers; whatever the size of the data stepped over.
fixtures::XmSpec XmOf(size_t patterns, size_t instruments, size_t samples, uint32_t dataSize) {
    fixtures::XmSpec spec;
    spec.patterns.assign(patterns, fixtures::XmPattern{9, 64, static_cast<uint16_t>(dataSize % 65536)});
    for (size_t i = 0; i < instruments; ++i) {
        fixtures::XmInstrument instrument{"i" + std::to_string(i), {}, 0, 40};
        for (size_t k = 0; k < samples; ++k) instrument.samples.push_back({"s" + std::to_string(k), dataSize});
        spec.instruments.push_back(instrument);
    }
    return spec;
}

TEST(ReadCost, XmReadsGrowWithRecordsNotWithData) {
    for (size_t patterns : {0u, 1u, 10u})
        for (size_t instruments : {0u, 1u, 6u})
            for (size_t samples : {0u, 1u, 16u}) {
                FileCounters counted[2];
                for (int large = 0; large < 2; ++large) {
                    const uint32_t dataSize = large ? 60000 : 8;
                    fixtures::Image image = fixtures::BuildXm(XmOf(patterns, instruments, samples, dataSize));
                    MemoryImage file(image.bytes);
                    Summarize(XmSummary, file);
                    counted[large] = file.Counters();
                    for (const fixtures::Range& data : image.bulkData)
                        ASSERT_EQ(file.DeliveredIn(data.begin, data.end), 0u);
                }
                const uint64_t expected = 2 + patterns + instruments * (samples == 0 ? 1 : 3);
                EXPECT_EQ(counted[0].reads, expected) << patterns << " " << instruments << " " << samples;
                EXPECT_EQ(counted[1].reads, counted[0].reads);
                EXPECT_EQ(counted[1].bytesDelivered, counted[0].bytesDelivered);
            }
}

// Through the platform file: detection, title and summary of a module whose
// header area fits the first 4 KiB cost one plain platform read; an XM
// with 1 MB of sample data costs a window per record group, not per byte.
TEST(ReadCost, PlatformReadsOfAWholeCheck) {
    for (const FormatCase& format : RichFixtures()) {
        TemporaryFile temporary(format.image.bytes);
        PlatformFile file(temporary.path());
        Inspect(format, file);
        if (format.image.bytes.size() <= PlatformFile::kBlockSize) {
            EXPECT_EQ(file.Counters().platformReads, 1u) << format.name;
            EXPECT_EQ(file.Counters().platformReadsAt, 0u) << format.name;
        }
    }
    fixtures::Image big = fixtures::BuildXm(XmOf(4, 8, 4, 60000));
    ASSERT_GT(big.bytes.size(), 1000000u);
    TemporaryFile temporary(big.bytes);
    PlatformFile file(temporary.path());
    Summarize(XmSummary, file);
    EXPECT_LE(file.Counters().platformReads, 2u + 4u + 8u * 2u);
    EXPECT_LE(file.Counters().platformBytes, (2u + 4u + 8u * 2u) * PlatformFile::kBlockSize);
}

// An XM laid out as real ones are: 40 patterns of 3 KB, whose gaps cost less
// to read along than a call, then instruments each followed by sample data.
// The windows go along the patterns, sized to what is left of them, and start
// afresh at each instrument: the pattern area costs a few reads, not one per
// pattern, and sample data longer than kReadAlong is never read.  Where the
// windows follow the walk, neither is shorter sample data that a window would
// only reach in a call of its own; and an instrument whose sample data is
// short makes the window read the next ones along with it, a few in one call.
TEST(ReadCost, XmWindowsGoAlongThePatternsAndNeverThroughSampleData) {
    const bool follow = PlatformFile::kWindowFollowsTheWalk;
    const uint32_t kLong = static_cast<uint32_t>(PlatformFile::kReadAlong) + 14000;
    const struct {
        uint32_t sampleData;
        size_t instruments;
        bool skipped;    // no byte of the sample data is read
        uint64_t reads;  // at most, for the whole check
    } cases[] = {
        {kLong, 8, true, 4 + 8},
        {7000, 16, follow, 4 + 16},
        {64, 24, false, follow ? 4 + 24 / 4 : 4 + 8},
    };
    for (const auto& c : cases) {
        fixtures::XmSpec spec;
        spec.patterns.assign(40, fixtures::XmPattern{9, 64, 3000});
        for (size_t i = 0; i < c.instruments; ++i)
            spec.instruments.push_back({"i" + std::to_string(i), {{"s", c.sampleData}}, 0, 40});
        const fixtures::Image image = fixtures::BuildXm(spec);
        const size_t patternArea = 60 + spec.headerSize + 40 * (9 + 3000);
        TemporaryFile temporary(image.bytes);
        PlatformFile file(temporary.path());
        const Summary s = Summarize(XmSummary, file);
        const std::string last = "i" + std::to_string(c.instruments - 1) + "\n";
        ASSERT_NE(s.detail.find(last), std::string::npos) << c.sampleData;
        // The pattern windows may reach a quarter past the patterns.
        if (c.skipped) {
            EXPECT_LE(file.Counters().platformBytes, patternArea * 5 / 4 + c.instruments * PlatformFile::kBlockSize)
                << c.sampleData;
        }
        EXPECT_LE(file.Counters().platformReads, c.reads) << c.sampleData;
    }
}

}  // namespace
