#include "info_text.h"

#include <cstring>

#include "le_bytes.h"

std::string NumberLine(const char* label, int32_t n) { return std::string(label) + std::to_string(n); }

std::string HexText(uint32_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string reversed;
    do {
        reversed += kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string VersionText(uint32_t w) {
    std::string digits = HexText(w);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits.substr(0, 1) + "." + digits.substr(1);
}

std::string FieldName(const uint8_t* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : width;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void AppendLine(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

void AppendBlankLine(std::string& text) { text += '\n'; }

void AppendSectionLine(std::string& text, const std::string& title) {
    text += SectionMark;
    AppendLine(text, title);
}

void AppendSectionLine(std::string& text, LocalText title) { AppendSectionLine(text, LocalizedText(title)); }

void AppendValueLine(std::string& text, const char* label, int32_t n) { AppendLine(text, NumberLine(label, n)); }

void AppendTextValueLine(std::string& text, const char* label, const std::string& value) {
    AppendLine(text, label + value);
}

void AppendFlagLine(std::string& text, bool set, const FlagText& flag) {
    text += "  ";
    AppendLine(text, set ? flag.on : flag.off);
}

void AppendFlagBlock(std::string& text, uint32_t flags, const FlagText* table, size_t count) {
    AppendLine(text, "Flags:");
    for (size_t i = 0; i < count; ++i) AppendFlagLine(text, (flags >> i) & 1u, table[i]);
}

void AppendErrorLine(std::string& detail) {
    detail += ErrorMark;
    AppendLine(detail, LocalizedText(LocalText::UnexpectedEof));
}

bool AppendNameFromFile(ModuleFile& file, size_t width, std::string& detail) {
    uint8_t field[32];
    if (width > sizeof field || file.Read(field, width) < width) {
        AppendErrorLine(detail);
        return false;
    }
    AppendLine(detail, FieldName(field, width));
    return true;
}

bool AppendNamesThroughTable(ModuleFile& file, const NameTable& table, uint32_t count, std::string& detail) {
    for (int64_t i = 0; i < count; ++i) {
        uint8_t entry[4];
        const int64_t at = table.start + static_cast<int64_t>(table.entryWidth) * i;
        if (table.entryWidth > sizeof entry || file.ReadFrom(at, entry, table.entryWidth) < table.entryWidth) {
            AppendErrorLine(detail);
            return false;
        }
        const uint32_t stored = table.entryWidth == 2 ? U16At(entry) : U32At(entry);
        file.SeekFromStart(table.unit * stored + table.nameOffset);
        if (!AppendNameFromFile(file, table.nameWidth, detail)) return false;
    }
    return true;
}
