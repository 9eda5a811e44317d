// Building blocks of the information text, shared by the four summaries.
//
// The text is single-byte, every line ends with one line feed (no carriage
// returns), and bytes taken from the module file pass through unchanged.
// Section title lines begin with SectionMark, error lines with ErrorMark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "local_texts.h"
#include "module_file.h"

inline constexpr char SectionMark = '\x01';
inline constexpr char ErrorMark = '\x02';

// label followed by the decimal text of n: no leading zeros, no blanks, a
// minus sign when negative.
std::string NumberLine(const char* label, int32_t n);
// n in upper-case hexadecimal, no leading zeros, no prefix; "0" for 0.
std::string HexText(uint32_t n);
// A version word in dotted form: HexText(w), padded with "0" in front to at
// least 3 digits, with "." after the first digit (0x214 -> "2.14",
// 0xFFFF -> "F.FFF").
std::string VersionText(uint32_t w);
// The name rule for a fixed-width field read whole: its bytes up to the first
// 0 byte, all `width` bytes when there is none.  No trimming, no conversion.
std::string FieldName(const uint8_t* field, size_t width);

// One flag of a flag block: the text shown when its bit is set, and when not.
struct FlagText {
    const char* on;
    const char* off;
};

void AppendLine(std::string& text, const std::string& line);  // line, LF
void AppendBlankLine(std::string& text);
void AppendSectionLine(std::string& text, const std::string& title);
void AppendSectionLine(std::string& text, LocalText title);
void AppendValueLine(std::string& text, const char* label, int32_t n);
void AppendTextValueLine(std::string& text, const char* label, const std::string& value);
// Two blanks, the flag's text for its state, LF.
void AppendFlagLine(std::string& text, bool set, const FlagText& flag);
// "Flags:", then one flag line per table entry, entry i showing bit i.
void AppendFlagBlock(std::string& text, uint32_t flags, const FlagText* table, size_t count);
template <size_t N>
void AppendFlagBlock(std::string& text, uint32_t flags, const FlagText (&table)[N]) {
    AppendFlagBlock(text, flags, table, N);
}
// ErrorMark, the localized "Unexpected EOF", LF.
void AppendErrorLine(std::string& detail);

// The name rule at the file's position: reads the whole field of `width`
// bytes (at most 32) and appends its name line, or the error line when the
// read comes up short.  false after the error line.
bool AppendNameFromFile(ModuleFile& file, size_t width, std::string& detail);

// A table of little-endian positions (2 or 4 bytes an entry), each pointing at
// a record that holds a name field: the record starts at unit x the entry.
struct NameTable {
    int64_t start;
    size_t entryWidth;
    int64_t unit;
    int64_t nameOffset;  // of the name field in the record
    size_t nameWidth;
};

// One name line per entry, each name costing two reads (the entry, then the
// name).  A short read of either appends the error line and ends the walk;
// false then.
bool AppendNamesThroughTable(ModuleFile& file, const NameTable& table, uint32_t count, std::string& detail);
