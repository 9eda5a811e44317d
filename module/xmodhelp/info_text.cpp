/*
 * Builds a module's information text line by line in a buffer that cuts whatever exceeds its
 * limit, so the line helpers append without checking for room. InfoText adds the positions that
 * split the text into a general and a detail part. The helpers that list names from a file stop
 * once the text is full, which counts as success; a short read adds an error line and returns
 * false, so the caller can stop too.
 */
#include "info_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "le_bytes.h"

BoundedText::BoundedText(size_t limit) : limit_(limit) { bytes_.reserve(std::min(limit, kHostInfoTextLimit)); }

void BoundedText::Append(std::string_view bytes) { bytes_.append(bytes.data(), std::min(bytes.size(), Room())); }

void BoundedText::Append(char byte) {
    if (!Full()) bytes_ += byte;
}

// `end` must not be below `begin`, as the unsigned difference would wrap. Appending a string's own
// bytes is allowed even when it reallocates.
void BoundedText::AppendOwn(size_t begin, size_t end) { bytes_.append(bytes_, begin, std::min(end - begin, Room())); }

// The limit can neither rise nor fall below what is already written: with 40 bytes held, a limit
// of 10 becomes 40 and the text is full.
void BoundedText::LowerLimit(size_t limit) { limit_ = std::min(limit_, std::max(limit, bytes_.size())); }

void InfoText::StartDetail() {
    generalEnd_ = Size();
    Append('\n');
    detailStart_ = Size();
}

std::string_view InfoText::General() const { return View().substr(0, std::min(generalEnd_, Size())); }

std::string_view InfoText::Detail() const { return View().substr(std::min(detailStart_, Size())); }

// Drops an unfinished last line: "ab\ncd" gives "ab\n". Without a line feed, npos + 1 wraps to 0
// and the view is empty.
std::string_view InfoText::Visible() const { return View().substr(0, View().rfind('\n') + 1); }

// Digits come out lowest first and are read backwards: 0x1F4 is stored as "4F1". The loop runs at
// least once, so 0 gives "0".
std::string HexText(uint32_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[8];
    size_t count = 0;
    do {
        reversed[count++] = kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    return std::string(std::make_reverse_iterator(reversed + count), std::make_reverse_iterator(reversed));
}

// Padding to three digits leaves one before the point and at least two after it: 0x214 gives
// "2.14" and 5 gives "0.05".
std::string VersionText(uint32_t w) {
    std::string digits = HexText(w);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits.insert(1, 1, '.');
}

std::string_view FieldView(const uint8_t* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : width;
    return std::string_view(reinterpret_cast<const char*>(field), length);
}

void AppendLine(BoundedText& text, std::string_view line) {
    text.Append(line);
    text.Append('\n');
}

void AppendBlankLine(BoundedText& text) { text.Append('\n'); }

void AppendSectionLine(BoundedText& text, std::string_view title) {
    text.Append(SectionMark);
    AppendLine(text, title);
}

void AppendSectionLine(BoundedText& text, LocalText title) { AppendSectionLine(text, LocalizedText(title)); }

void AppendValueLine(BoundedText& text, const char* label, int32_t n) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    text.Append(label);
    AppendLine(text, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void AppendTextValueLine(BoundedText& text, const char* label, std::string_view value) {
    text.Append(label);
    AppendLine(text, value);
}

void AppendFlagLine(BoundedText& text, bool set, const FlagText& flag) {
    text.Append("  ");
    AppendLine(text, set ? flag.on : flag.off);
}

// Bit i selects the text of table[i], so the table's order is the bit order and `count` must not
// exceed 32.
void AppendFlagBlock(BoundedText& text, uint32_t flags, const FlagText* table, size_t count) {
    AppendLine(text, "Flags:");
    for (size_t i = 0; i < count; ++i) AppendFlagLine(text, (flags >> i) & 1u, table[i]);
}

void AppendErrorLine(BoundedText& text) {
    text.Append(ErrorMark);
    AppendLine(text, LocalizedText(LocalText::UnexpectedEof));
}

bool AppendNameFromFile(ModuleFile& file, size_t width, BoundedText& text) {
    uint8_t field[32];
    // A width above the buffer is reported like a short read, before anything is read.
    if (width > sizeof field || file.Read(field, width) < width) {
        AppendErrorLine(text);
        return false;
    }
    AppendLine(text, FieldView(field, width));
    return true;
}

bool AppendNames(ModuleFile& file, const NameRun& run, uint32_t count, BoundedText& text) {
    for (int64_t k = 0; k < count && !text.Full(); ++k) {
        file.SeekFromStart(run.first + run.stride * k);
        if (!AppendNameFromFile(file, run.nameWidth, text)) return false;
    }
    return true;
}

bool AppendNamesThroughTable(ModuleFile& file, const NameTable& table, uint32_t count, BoundedText& text) {
    for (int64_t i = 0; i < count && !text.Full(); ++i) {
        uint8_t entry[4];
        const int64_t at = table.start + static_cast<int64_t>(table.entryWidth) * i;
        if (table.entryWidth > sizeof entry || file.ReadFrom(at, entry, table.entryWidth) < table.entryWidth) {
            AppendErrorLine(text);
            return false;
        }
        const uint32_t stored = table.entryWidth == 2 ? U16At(entry) : U32At(entry);
        // The stored value counts units: with a unit of 16, a stored 32 and a name offset of 48,
        // the name is at 560.
        file.SeekFromStart(table.unit * stored + table.nameOffset);
        if (!AppendNameFromFile(file, table.nameWidth, text)) return false;
    }
    return true;
}
