// Type detection: signature order, case, and files too short for a signature;
// titles from each format's field.
#include <gtest/gtest.h>

#include "summary_test_support.h"

namespace {

// A file of `size` bytes of 0x20 with texts placed at offsets.
struct Placed {
    size_t offset;
    std::string text;
};

// Texts are placed in list order, and whatever falls past `size` is dropped, which is how the cut
// signatures arise: "SCRM" at 44 in a 47-byte file leaves only "SCR". The blank filler contains no
// zero byte and no signature.
fixtures::Bytes FileOf(size_t size, std::initializer_list<Placed> texts) {
    fixtures::Bytes bytes(size, 0x20);
    for (const Placed& p : texts)
        for (size_t i = 0; i < p.text.size() && p.offset + i < size; ++i)
            bytes[p.offset + i] = static_cast<uint8_t>(p.text[i]);
    return bytes;
}

TModuleType Detect(const fixtures::Bytes& bytes) {
    MemoryImage image(bytes);
    return DetectModuleType(image);
}

// A 4-byte signature at 44 needs 48 bytes and one at 1080 needs 1084, so the sizes one below must
// give mtUnknown. Rows with several signatures fix the precedence: SCRM wins over the XM text and
// M.K., and both IMPM and the XM text win over M.K.
TEST(DetectModuleType, SignaturesInOrderAndWhole) {
    const struct {
        const char* what;
        fixtures::Bytes bytes;
        TModuleType type;
    } cases[] = {
        {"empty", {}, mtUnknown},
        {"SCRM at 44", FileOf(48, {{44, "SCRM"}}), mtS3M},
        {"SCRM cut at 47", FileOf(47, {{44, "SCRM"}}), mtUnknown},
        {"XM text and SCRM", FileOf(2000, {{0, "Extended Module:"}, {44, "SCRM"}, {1080, "M.K."}}), mtS3M},
        {"IMPM, 10 bytes", FileOf(10, {{0, "IMPM"}}), mtIT},
        {"IMPM, 4 bytes", FileOf(4, {{0, "IMPM"}}), mtIT},
        {"IMP, 3 bytes", FileOf(3, {{0, "IMPM"}}), mtUnknown},
        {"impm", FileOf(100, {{0, "impm"}}), mtUnknown},
        {"IMPM and M.K.", FileOf(1084, {{0, "IMPM"}, {1080, "M.K."}}), mtIT},
        {"XM, 16 bytes", FileOf(16, {{0, "Extended Module:"}}), mtXM},
        {"XM, 15 bytes", FileOf(15, {{0, "Extended Module:"}}), mtUnknown},
        {"XM with a blank", FileOf(100, {{0, "Extended Module "}}), mtUnknown},
        {"XM in lower case", FileOf(100, {{0, "extended module:"}}), mtUnknown},
        {"XM and M.K.", FileOf(1084, {{0, "Extended Module:"}, {1080, "M.K."}}), mtXM},
        {"M.K. at 1080", FileOf(1084, {{1080, "M.K."}}), mtMOD},
        {"M.K. cut at 1083", FileOf(1083, {{1080, "M.K."}}), mtUnknown},
        {"M.K. at 0 only", FileOf(1084, {{0, "M.K."}}), mtUnknown},
        {"m.k. at 1080", FileOf(1084, {{1080, "m.k."}}), mtUnknown},
        {"33CH at 1080", FileOf(1084, {{1080, "33CH"}}), mtUnknown},
        {"no signature anywhere", FileOf(5000, {}), mtUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(Detect(c.bytes), c.type) << c.what;
}

TEST(DetectModuleType, EveryModSignature) {
    const char* signatures[] = {"M.K.", "M!K!", "FLT4", "FLT8", "N.T.", "CD81"};
    std::vector<std::string> all(std::begin(signatures), std::end(signatures));
    for (int n = 1; n <= 9; ++n) all.push_back("TDZ" + std::to_string(n));
    for (int n = 1; n <= 9; ++n) all.push_back(std::to_string(n) + "CHN");
    for (int n = 10; n <= 32; ++n) all.push_back(std::to_string(n) + "CH");
    // 6 fixed signatures, 9 TDZ, 9 CHN and 23 two-digit CH ones make 47; the count guards the
    // loops' bounds.
    ASSERT_EQ(all.size(), 47u);
    for (const std::string& s : all) EXPECT_EQ(Detect(FileOf(1084, {{1080, s}})), mtMOD) << s;
    // Near misses around the accepted sets: channel digit 0, one digit with the two-digit form's
    // "CH", and neighbours of FLT4 and CD81.
    for (const char* s : {"0CHN", "TDZ0", "9CH ", "FLT5", "CD82"})
        EXPECT_EQ(Detect(FileOf(1084, {{1080, s}})), mtUnknown) << s;
}

// The type is passed in rather than detected, so the test bytes need no signature.
std::string Title(TModuleType type, const fixtures::Bytes& bytes) {
    MemoryImage image(bytes);
    return ReadModuleTitle(type, image);
}

// The letters repeat every 26 bytes, so a title shows where it was read from: one starting at
// offset 17 begins with "R". No byte is zero, so nothing ends a field early.
fixtures::Bytes Counting(size_t size) {
    fixtures::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('A' + i % 26);
    return bytes;
}

// Builds the pattern up to the end of the wanted range and drops the first `from` bytes, so (17,
// 3) gives "RST", the same letters a file made by Counting holds there.
std::string CountingText(size_t from, size_t length) {
    fixtures::Bytes bytes = Counting(from + length);
    return std::string(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end());
}

// With no zero byte in the file, each title must come back at its field's full width; a wrong
// offset or width would change the letters or the length.
TEST(ReadModuleTitle, EachFormatsFieldWhenFull) {
    EXPECT_EQ(Title(mtMOD, Counting(100)), CountingText(0, 20));
    EXPECT_EQ(Title(mtS3M, Counting(100)), CountingText(0, 28));
    EXPECT_EQ(Title(mtXM, Counting(100)), CountingText(17, 20));
    EXPECT_EQ(Title(mtIT, Counting(100)), CountingText(4, 26));
}

TEST(ReadModuleTitle, ZeroByteShortFileAndUnknownType) {
    fixtures::Bytes zeroFirst = Counting(100);
    // Offset 4 is the first byte of the IT title, so the title is empty although letters follow.
    zeroFirst[4] = 0;
    EXPECT_EQ(Title(mtIT, zeroFirst), "");
    fixtures::Bytes zeroInside = Counting(100);
    // The XM title starts at 17, so a zero at 20 leaves the three bytes 17 to 19.
    zeroInside[20] = 0;
    EXPECT_EQ(Title(mtXM, zeroInside), CountingText(17, 3));
    EXPECT_EQ(Title(mtS3M, Counting(10)), CountingText(0, 10));  // ends inside the field
    EXPECT_EQ(Title(mtXM, Counting(17)), "");                    // ends before it

    MemoryImage image(Counting(100));
    EXPECT_EQ(ReadModuleTitle(mtUnknown, image), "");
    // An unknown type has no title field, so the empty result must come without a single read of
    // the image.
    EXPECT_EQ(image.Counters().reads, 0u);
}

}  // namespace
