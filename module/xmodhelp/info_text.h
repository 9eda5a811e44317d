// Building blocks of the information text, shared by the four summaries.
//
// The text is single-byte, every line ends with one line feed (no carriage
// returns), and bytes taken from the module file pass through unchanged.
// Section title lines begin with SectionMark, error lines with ErrorMark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "local_texts.h"
#include "module_file.h"
#include "plugin_abi.h"

inline constexpr char SectionMark = '\x01';
inline constexpr char ErrorMark = '\x02';

// The bytes of an information text that reach the host: its Info field less
// the 0 byte.
inline constexpr size_t kHostInfoTextLimit = sizeof(TCheckFileRec::Info) - 1;
// A limit no text reaches: the whole text is kept (tests, reference walks).
inline constexpr size_t kNoTextLimit = SIZE_MAX;

// A text that keeps only its first `limit` bytes: an append that reaches the
// limit is cut there and the rest dropped, and from then on the text is
// full.  Since every line ends with a line feed, the kept bytes up to their
// last line feed are exactly the longest run of whole lines of the whole
// text that fits in `limit` bytes.  Space for the kept bytes is taken once,
// up front, so appends never allocate.
class BoundedText {
public:
    explicit BoundedText(size_t limit = kHostInfoTextLimit);

    void Append(std::string_view bytes);
    void Append(char byte);
    // Appends bytes [begin, end) of this text again (a list repeated).
    void AppendOwn(size_t begin, size_t end);

    bool Full() const { return bytes_.size() >= limit_; }
    size_t Size() const { return bytes_.size(); }
    size_t Limit() const { return limit_; }
    // Bytes that can still be kept.
    size_t Room() const { return limit_ - bytes_.size(); }
    // Lowers the limit to `limit` (never below what is kept already).
    void LowerLimit(size_t limit);
    std::string_view View() const { return bytes_; }

private:
    std::string bytes_;
    size_t limit_;
};

// The information text as the file check hands it to the host: the general
// text, one line feed, the detail text, of which the host sees the longest
// run of whole lines within kHostInfoTextLimit bytes.  A summary appends its
// general lines, calls StartDetail once, and appends its detail lines; its
// walks stop as soon as the text is Full(), since nothing they could add
// would be seen.
class InfoText : public BoundedText {
public:
    explicit InfoText(size_t limit = kHostInfoTextLimit) : BoundedText(limit) {}

    // Ends the general text with the line feed that separates the two.
    void StartDetail();
    std::string_view General() const;
    std::string_view Detail() const;
    // The whole lines kept: what the host's field shows.
    std::string_view Visible() const;

private:
    size_t generalEnd_ = SIZE_MAX;
    size_t detailStart_ = SIZE_MAX;
};

// n in upper-case hexadecimal, no leading zeros, no prefix; "0" for 0.
std::string HexText(uint32_t n);
// A version word in dotted form: HexText(w), padded with "0" in front to at
// least 3 digits, with "." after the first digit (0x214 -> "2.14",
// 0xFFFF -> "F.FFF").
std::string VersionText(uint32_t w);
// The name rule for a fixed-width field read whole: its bytes up to the first
// 0 byte, all `width` bytes when there is none.  No trimming, no conversion.
std::string_view FieldView(const uint8_t* field, size_t width);
inline std::string FieldName(const uint8_t* field, size_t width) { return std::string(FieldView(field, width)); }

// One flag of a flag block: the text shown when its bit is set, and when not.
struct FlagText {
    const char* on;
    const char* off;
};

void AppendLine(BoundedText& text, std::string_view line);  // line, LF
void AppendBlankLine(BoundedText& text);
void AppendSectionLine(BoundedText& text, std::string_view title);
void AppendSectionLine(BoundedText& text, LocalText title);
// label, the decimal text of n (no leading zeros, no blanks, a minus sign
// when negative), LF.
void AppendValueLine(BoundedText& text, const char* label, int32_t n);
void AppendTextValueLine(BoundedText& text, const char* label, std::string_view value);
// Two blanks, the flag's text for its state, LF.
void AppendFlagLine(BoundedText& text, bool set, const FlagText& flag);
// "Flags:", then one flag line per table entry, entry i showing bit i.
void AppendFlagBlock(BoundedText& text, uint32_t flags, const FlagText* table, size_t count);
template <size_t N>
void AppendFlagBlock(BoundedText& text, uint32_t flags, const FlagText (&table)[N]) {
    AppendFlagBlock(text, flags, table, N);
}
// ErrorMark, the localized "Unexpected EOF", LF.
void AppendErrorLine(BoundedText& text);

// The name rule at the file's position: reads the whole field of `width`
// bytes (at most 32) and appends its name line, or the error line when the
// read comes up short.  false after the error line.
bool AppendNameFromFile(ModuleFile& file, size_t width, BoundedText& text);

// Names in records `stride` bytes apart, the first name field at `first`.
struct NameRun {
    int64_t first;
    int64_t stride;
    size_t nameWidth;
};

// A table of little-endian positions (2 or 4 bytes an entry), each pointing at
// a record that holds a name field: the record starts at unit x the entry.
struct NameTable {
    int64_t start;
    size_t entryWidth;
    int64_t unit;
    int64_t nameOffset;  // of the name field in the record
    size_t nameWidth;
};

// The name walks: one name line per record, read in order, until the count
// is reached or the text is full.  A short read appends the error line and
// ends the walk; false then.  Through a table each name costs two reads (the
// entry, then the name).
bool AppendNames(ModuleFile& file, const NameRun& run, uint32_t count, BoundedText& text);
bool AppendNamesThroughTable(ModuleFile& file, const NameTable& table, uint32_t count, BoundedText& text);
