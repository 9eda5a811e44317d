// The text building blocks: number formats, the name rule, the flag block and
// the error line.
#include <gtest/gtest.h>

#include "summary_test_support.h"

namespace {

using namespace inspection_test;

// The inputs include both ends of the 32-bit range. Only leading zeros go: 0x0ABCDEF0 loses its
// first digit but keeps the last, and 0 itself still gives one digit.
TEST(HexText, UpperCaseWithoutLeadingZeros) {
    const struct {
        uint32_t n;
        const char* text;
    } cases[] = {{0, "0"},
                 {9, "9"},
                 {10, "A"},
                 {255, "FF"},
                 {0x100, "100"},
                 {65535, "FFFF"},
                 {0x0ABCDEF0, "ABCDEF0"},
                 {0xFFFFFFFF, "FFFFFFFF"}};
    for (const auto& c : cases) EXPECT_EQ(HexText(c.n), c.text) << c.n;
}

// The value is read as hex digits, not as decimal: 0x20 is padded to 020 and becomes "0.20". A
// fourth digit lengthens the part after the dot instead of moving the dot, so 0x1000 gives
// "1.000", not "10.00".
TEST(VersionText, PadsToThreeDigitsAndDotsAfterTheFirst) {
    const struct {
        uint32_t w;
        const char* text;
    } cases[] = {{0x214, "2.14"}, {0x100, "1.00"},   {0x20, "0.20"},    {5, "0.05"},     {0, "0.00"},
                 {0xFFF, "F.FF"}, {0xFFFF, "F.FFF"}, {0x1000, "1.000"}, {0x0200, "2.00"}};
    for (const auto& c : cases) EXPECT_EQ(VersionText(c.w), c.text) << c.w;
}

// The number is signed, and INT32_MIN is included because its magnitude does not fit in an
// int32_t, so negating it before printing would overflow.
TEST(ValueLine, LabelThenPlainDecimal) {
    const struct {
        const char* label;
        int32_t n;
        const char* line;
    } cases[] = {{"Orders Number: ", 0, "Orders Number: 0\n"},
                 {"Patterns Number: ", 65535, "Patterns Number: 65535\n"},
                 {"x: ", 1000000, "x: 1000000\n"},
                 {"x: ", -12, "x: -12\n"},
                 {"x: ", INT32_MIN, "x: -2147483648\n"}};
    for (const auto& c : cases) {
        // Appends accumulate, so each case needs a fresh text for the comparison with a single
        // line to hold.
        BoundedText text(kNoTextLimit);
        AppendValueLine(text, c.label, c.n);
        EXPECT_EQ(text.View(), c.line) << c.n;
    }
}

// Each field is exactly 22 bytes, the width passed below. Fields with a zero inside are built with
// an explicit length, since a plain literal would stop at that zero. Blanks, control bytes and
// 0xFF count as part of the name; only a zero ends it.
TEST(NameRule, BytesUpToTheFirstZeroWithinTheWidth) {
    const struct {
        std::string field;
        std::string name;
    } cases[] = {
        {std::string(22, 'N'), std::string(22, 'N')},
        {std::string(22, ' '), std::string(22, ' ')},
        {std::string("ab\0cd", 5) + std::string(17, 'x'), "ab"},
        {std::string("\0later", 6) + std::string(16, 'y'), ""},
        {std::string("  lead and trail  ") + std::string(4, '\0'), "  lead and trail  "},
        {std::string("\x01\x02\n\xFF") + std::string(18, 'z'), std::string("\x01\x02\n\xFF") + std::string(18, 'z')},
    };
    for (const auto& c : cases) EXPECT_EQ(FieldName(reinterpret_cast<const uint8_t*>(c.field.data()), 22), c.name);
}

TEST(NameRule, ShortFieldGivesTheErrorLineInstead) {
    // 9 letters and 13 zeros fill one 22-byte field, which leaves 3 bytes for the second. The
    // first call moves the read position on, so the same call then meets the short field, and
    // "cut" does not reach the text.
    std::string bytes = "full name" + std::string(13, '\0') + "cut";
    MemoryImage image(bytes.data(), bytes.size());
    BoundedText detail(kNoTextLimit);
    EXPECT_TRUE(AppendNameFromFile(image, 22, detail));
    EXPECT_FALSE(AppendNameFromFile(image, 22, detail));
    EXPECT_EQ(detail.View(), "full name\n" + kError);
}

TEST(FlagBlock, OneLinePerFlagInBitOrder) {
    const FlagText table[] = {{"0. On", "0. Off"}, {"1. Yes", "1. No"}, {"2. Up", "2. Down"}};
    BoundedText text(kNoTextLimit);
    // 0x5 sets bits 0 and 2 and leaves bit 1 clear, so the middle line takes its second text. Bit
    // 3 has no row in the table and must add no line.
    AppendFlagBlock(text, 0x5 | 0x8, table);
    EXPECT_EQ(text.View(), "Flags:\n  0. On\n  1. No\n  2. Up\n");
}

TEST(Lines, MarksAndBlankLines) {
    BoundedText text(kNoTextLimit);
    AppendSectionLine(text, LocalText::GeneralInfo);
    AppendValueLine(text, "Channels Number: ", 4);
    AppendBlankLine(text);
    AppendTextValueLine(text, "Tracker: ", "T");
    AppendErrorLine(text);
    EXPECT_EQ(text.View(), "\x01General Info\nChannels Number: 4\n\nTracker: T\n\x02Unexpected EOF\n");
}

// The text keeps exactly its first `limit` bytes, whatever the appends, and
// shows the whole lines among them.
TEST(InfoText, KeepsTheFirstBytesUpToItsLimit) {
    // The whole text is 48 bytes: 33 of general text, one line feed that StartDetail adds, and 14
    // of detail. The loop runs to 50 so that limits with room to spare are covered too.
    const std::string whole = "\x01General Info\nChannels Number: 4\n\n\x01Samples\nname\n";
    for (size_t limit = 0; limit <= whole.size() + 2; ++limit) {
        InfoText text(limit);
        AppendSectionLine(text, "General Info");
        AppendValueLine(text, "Channels Number: ", 4);
        text.StartDetail();
        AppendSectionLine(text, LocalText::Samples);
        AppendLine(text, "name");
        const std::string kept = whole.substr(0, limit);
        ASSERT_EQ(text.View(), kept) << limit;
        // A text that exactly fills its limit already counts as full, so 48 gives true and 49 is
        // the first limit to give false.
        EXPECT_EQ(text.Full(), limit <= whole.size()) << limit;
        // Without a line feed in the kept bytes rfind returns npos, and adding 1 wraps it to 0, so
        // the expected visible part is empty.
        EXPECT_EQ(text.Visible(), kept.substr(0, kept.rfind('\n') + 1)) << limit;
        // The general text is 33 bytes; the line feed after it is kept from 34 on.
        EXPECT_EQ(std::string(text.General()) + "\n" + std::string(text.Detail()), limit >= 34 ? kept : kept + "\n")
            << limit;
    }
}

TEST(InfoText, HostLimitIsTheInfoFieldLessItsZeroByte) {
    EXPECT_EQ(kHostInfoTextLimit, sizeof(TCheckFileRec::Info) - 1);
    InfoText text;
    // Each line is 17 bytes with its line feed, so 1000 lines far exceed the limit. 240 whole
    // lines make the 4080 visible bytes; the rest of the kept text is a cut line.
    for (int i = 0; i < 1000; ++i) AppendLine(text, "a line of a text");
    EXPECT_EQ(text.Size(), kHostInfoTextLimit);
    EXPECT_EQ(text.Visible().size(), 4080u);
}

TEST(BoundedText, RepeatsItsOwnBytesAndLowersItsLimit) {
    BoundedText list(12);
    list.Append("\nab\ncd");
    list.AppendOwn(0, 3);
    EXPECT_EQ(list.View(), "\nab\ncd\nab");
    list.LowerLimit(4);  // never below what is kept
    EXPECT_EQ(list.Limit(), 9u);
    EXPECT_TRUE(list.Full());
    // The text is at its limit of 9, so this append must leave it unchanged.
    list.AppendOwn(0, 6);
    EXPECT_EQ(list.View(), "\nab\ncd\nab");
}

}  // namespace
