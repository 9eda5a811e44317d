/*
 * Each of the three format functions reads its header fields at known offsets, writes a general
 * and a detail text side by side, and joins the two with a line feed. Names go through one helper,
 * either straight from computed positions or by way of a table of stored positions. A name or
 * table entry that comes up short makes the helpers return false, and the format function then
 * closes the detail text with a single error line.
 */
#include "reference_summaries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mod_signatures.h"
#include "plugin_abi.h"

namespace inspection_test {
namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, because moving a byte of 128 or more into
// bit 31 of an int would overflow it.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::string Name(const uint8_t* field, size_t width) {
    // Without a 0 byte the search stops at the field's end, so a name filling the whole width is
    // kept entire.
    const size_t length = std::find(field, field + width, 0) - field;
    return std::string(reinterpret_cast<const char*>(field), length);
}

std::string Hex(uint32_t n) {
    const char* digits = "0123456789ABCDEF";
    std::string text;
    do text.insert(text.begin(), digits[n % 16]);
    while ((n /= 16) != 0);
    return text;
}

std::string Version(uint32_t w) {
    // Padding to three digits keeps two of them after the point: 5 becomes 005, then 0.05. A
    // four-digit word such as 0x1234 gives 1.234.
    std::string text = Hex(w);
    while (text.size() < 3) text.insert(0, "0");
    return text.insert(1, ".");
}

// Lines of a text under construction.
struct Text {
    std::string bytes;
    void Line(const std::string& line) { bytes += line + "\n"; }
    void Section(const char* title) { Line(std::string("\x01") + title); }
    void Value(const char* label, long n) { Line(label + std::to_string(n)); }
    void Error() { Line("\x02Unexpected EOF"); }
    void Flags(uint32_t flags, const std::vector<std::pair<const char*, const char*>>& table) {
        Line("Flags:");
        // Row i belongs to bit i, so the table's order is the bit order; bits past the last row
        // are ignored.
        for (size_t i = 0; i < table.size(); ++i)
            Line(std::string("  ") + (flags >> i & 1 ? table[i].first : table[i].second));
    }
};

int LeadingBelow128(const uint8_t* table, int count) {
    int on = 0;
    while (on < count && table[on] < 128) ++on;
    return on;
}

// Reads a name field of `width` bytes at `at`; false when it came up short.
bool NameLine(ModuleFile& file, int64_t at, size_t width, Text& detail) {
    // The width must not exceed these 32 bytes; the callers use 22, 26 and 28.
    uint8_t field[32];
    if (file.ReadFrom(at, field, width) < width) return false;
    detail.Line(Name(field, width));
    return true;
}

// Names through a table of little-endian positions: entry i at
// tableStart + width x i, the name at unit x entry + nameOffset.
bool NamesThroughTable(ModuleFile& file, int64_t tableStart, size_t width, int64_t unit, int64_t nameOffset,
                       size_t nameWidth, uint32_t count, Text& detail) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[4];
        if (file.ReadFrom(tableStart + static_cast<int64_t>(width) * i, entry, width) < width) return false;
        const uint32_t stored = width == 2 ? U16(entry) : U32(entry);
        // The 64-bit unit makes the product 64 bits wide, so a large four-byte position does not
        // wrap. Lines added before a failure stay in the text.
        if (!NameLine(file, unit * stored + nameOffset, nameWidth, detail)) return false;
    }
    return true;
}

}  // namespace

std::string ModReferenceText(ModuleFile& file) {
    uint8_t tag[4];
    file.ReadFrom(1080, tag, 4);
    const ModSignature* found = FindModSignature(tag);
    const int channels = found != nullptr ? found->channels : 4;
    const int instruments = found != nullptr ? found->instruments : 15;
    uint8_t song[130];
    // The song block follows 20 bytes of title and the 30-byte instrument records: 20 + 30 x 31 =
    // 950, 20 + 30 x 15 = 470.
    file.ReadFrom(instruments == 31 ? 950 : 470, song, sizeof song);
    int highest = 0;
    // The orders start at song[2] and the buffer holds 128 of them, hence the cap; the order count
    // printed below is not capped. Orders 0, 2, 1 give a highest of 2 and so 3 patterns.
    for (int i = 0; i < std::min<int>(song[0], 128); ++i) highest = std::max<int>(highest, song[2 + i]);

    Text general, detail;
    general.Section("General Info");
    general.Value("Channels Number: ", channels);
    general.Value("Patterns Number: ", highest + 1);
    general.Value("Orders Number: ", song[0]);
    general.Value("Instruments Number: ", instruments);
    detail.Section("Instruments");
    for (int k = 0; k < instruments; ++k)
        if (!NameLine(file, 20 + 30 * k, 22, detail)) {
            detail.Error();
            break;
        }
    return general.bytes + "\n" + detail.bytes;
}

std::string S3mReferenceText(ModuleFile& file) {
    // The buffer is indexed by file offset, so h + 36 is the field at byte 36; the read covers
    // bytes 29 to 51.
    uint8_t h[64] = {};
    file.ReadFrom(29, h + 29, 23);
    uint8_t channels[32];
    file.ReadFrom(64, channels, 32);

    Text general, detail;
    general.Section("General Info");
    general.Value("Channels Number: ", LeadingBelow128(channels, 32));
    general.Value("Patterns Number: ", U16(h + 36));
    general.Value("Orders Number: ", U16(h + 32));
    general.Value("Instruments Number: ", U16(h + 34));
    general.Line("");
    general.Line("Created with ST: " + Version(U16(h + 40) & 0x0FFF));
    general.Line(h[29] == 16 ? "File Type: Module" : "File Type: Song");
    general.Line(U16(h + 42) == 1 ? "Samples Signed" : "Samples Unsigned");
    general.Line("");
    general.Value("Master Volume: ", h[48]);
    general.Value("Master Multiplier: ", h[51] & 0x0F);
    general.Value("Initial Speed: ", h[49]);
    general.Value("Initial Tempo: ", h[50]);
    general.Line("");
    general.Flags(U16(h + 38), {{"0. ST2 Vibrato: On", "0. ST2 Vibrato: Off"},
                                {"1. ST2 Tempo: On", "1. ST2 Tempo: Off"},
                                {"2. Amiga Slides", "2. Linear Slides"},
                                {"3. Vol 0 Mix Opt: On", "3. Vol 0 Mix Opt: Off"},
                                {"4. Amiga Limits: On", "4. Amiga Limits: Off"},
                                {"5. Filter/SFX: On", "5. Filter/SFX: Off"}});
    general.Line(h[51] & 0x10 ? "  6. Stereo" : "  6. Mono");

    detail.Section("Instruments");
    // The position table follows the 96 header bytes and the order list. A stored 20 means a
    // record at 16 x 20 = 320 and its name at 368.
    if (!NamesThroughTable(file, 96 + U16(h + 32), 2, 16, 48, 28, U16(h + 34), detail)) detail.Error();
    return general.bytes + "\n" + detail.bytes;
}

std::string ItReferenceText(ModuleFile& file) {
    uint8_t h[64] = {};
    file.ReadFrom(32, h + 32, 28);
    uint8_t pan[64];
    file.ReadFrom(64, pan, 64);

    Text general, detail;
    general.Section("General Info");
    general.Value("Channels Number: ", LeadingBelow128(pan, 64));
    general.Value("Patterns Number: ", U16(h + 38));
    general.Value("Orders Number: ", U16(h + 32));
    general.Value("Instruments Number: ", U16(h + 34));
    general.Value("Samples Number: ", U16(h + 36));
    general.Line("");
    general.Line("Created with IT: " + Version(U16(h + 40)));
    general.Line("Compatible with IT: " + Version(U16(h + 42)));
    general.Line("");
    general.Value("Global Volume: ", h[48]);
    general.Value("Mix Volume: ", h[49]);
    general.Value("Initial Speed: ", h[50]);
    general.Value("Initial Tempo: ", h[51]);
    general.Value("Channel Separation: ", h[52]);
    general.Line("");
    general.Flags(U16(h + 44), {{"0. Stereo", "0. Mono"},
                                {"1. Vol 0 Mix Opt: On", "1. Vol 0 Mix Opt: Off"},
                                {"2. Use Instruments", "2. Use Samples"},
                                {"3. Linear Slides", "3. Amiga Slides"},
                                {"4. Old Effects", "4. New IT Effects"}});
    if (U16(h + 46) & 1) {
        general.Line("Song Message Attached");
        general.Line("");
        general.Section("Song Message");
        std::vector<uint8_t> message(U16(h + 54));
        const size_t got = message.empty() ? 0 : file.ReadFrom(U32(h + 56), message.data(), message.size());
        general.Line(Name(message.data(), got));
    }

    const uint16_t instruments = U16(h + 34);
    const int64_t instrumentTable = 192 + U16(h + 32);
    detail.Section("Samples");
    // Sample positions are stored after the instrument positions, four bytes each, though the
    // samples are printed first.
    bool whole = NamesThroughTable(file, instrumentTable + 4 * instruments, 4, 1, 20, 26, U16(h + 36), detail);
    if (whole) {
        // This section appears only after a complete sample walk, so a failure in either walk
        // leaves one error line at the end.
        detail.Line("");
        detail.Section("Instruments");
        whole = NamesThroughTable(file, instrumentTable, 4, 1, 32, 26, instruments, detail);
    }
    if (!whole) detail.Error();
    return general.bytes + "\n" + detail.bytes;
}

std::string AsTheHostSeesIt(const std::string& text) {
    constexpr size_t kVisible = sizeof(TCheckFileRec::Info) - 1;
    if (text.size() <= kVisible) return text;
    // The search begins at the last visible byte, so the line feed it finds still fits; a first
    // line too long for the field gives an empty text.
    const size_t lastFeed = text.rfind('\n', kVisible - 1);
    return lastFeed == std::string::npos ? std::string() : text.substr(0, lastFeed + 1);
}

}  // namespace inspection_test
