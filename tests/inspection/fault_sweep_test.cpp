// Every fixture cut at every length: detection, title and summary give a well
// formed result (every line ends with a line feed, an error line only as the
// last line of the detail text) and, under the sanitizers, read no memory a
// read did not fill.
#include <gtest/gtest.h>

#include "module_fixtures_test_support.h"

namespace {

using namespace inspection_test;

bool StartsWith(const std::string& line, char mark) { return !line.empty() && line[0] == mark; }

void ExpectWellFormed(const Summary& s, const std::string& what) {
    ASSERT_FALSE(s.general.empty()) << what;
    ASSERT_EQ(s.general.back(), '\n') << what;
    ASSERT_FALSE(s.detail.empty()) << what;
    ASSERT_EQ(s.detail.back(), '\n') << what;
    ASSERT_EQ(s.general[0], SectionMark) << what;
    for (const std::string& line : Lines(s.general)) ASSERT_FALSE(StartsWith(line, ErrorMark)) << what;
    std::vector<std::string> detail = Lines(s.detail);
    for (size_t i = 0; i + 1 < detail.size(); ++i) ASSERT_FALSE(StartsWith(detail[i], ErrorMark)) << what;
}

TEST(FaultSweep, EveryCutOfEveryFixtureIsWellFormed) {
    for (const FormatCase& format : RichFixtures()) {
        const fixtures::Bytes& full = format.image.bytes;
        size_t cutsWithError = 0;
        for (size_t length = 0; length <= full.size(); ++length) {
            const std::string what = std::string(format.name) + " cut at " + std::to_string(length);
            MemoryImage image(Cut(full, length));
            const TModuleType detected = DetectModuleType(image);
            EXPECT_TRUE(detected == format.type || detected == mtUnknown) << what;
            EXPECT_LE(ReadModuleTitle(format.type, image).size(), 28u) << what;
            Summary s = Summarize(format.summary, image);
            ExpectWellFormed(s, what);
            if (s.detail.find(ErrorMark) != std::string::npos) ++cutsWithError;
        }
        EXPECT_GT(cutsWithError, 0u) << format.name;
        Summary whole = Summarize(format.summary, full);
        EXPECT_EQ(whole.detail.find(ErrorMark), std::string::npos) << format.name;
    }
}

}  // namespace
