/*
 * Builds the two summary texts of an XM module by following the lengths stored in the file from
 * one block to the next. The 80-byte header gives the general text and the counts that drive the
 * walk. The walk skips the patterns, writes instrument names straight into the detail text and
 * gathers sample names apart for the later section. Each step starts where the last one ended, so
 * reads and seeks must keep their order.
 */
#include "xm_reference.h"

#include <algorithm>
#include <cstring>

namespace inspection_test {
namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// A step backwards arrives as a wrapped unsigned value: size 20 less 29 is 0xFFFFFFF7, which
// becomes -9.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Reads n bytes; false when fewer came.
bool ReadAll(ModuleFile& file, uint8_t* buffer, size_t n) { return file.Read(buffer, n) == n; }

std::string Name(const uint8_t* field, size_t width) {
    // Without a zero byte std::find returns the end, so the full width is the name.
    return std::string(reinterpret_cast<const char*>(field), std::find(field, field + width, 0) - field);
}

void Line(std::string& text, const std::string& line) { text += line + "\n"; }
void Value(std::string& text, const char* label, long n) { Line(text, label + std::to_string(n)); }

bool Walk(ModuleFile& file, const uint8_t* h, std::string& detail, std::string& sampleNames) {
    for (uint32_t p = 0; p < U16(h + 70); ++p) {
        uint8_t length[4], typeAndRows[3], packed[2];
        if (!ReadAll(file, length, 4) || !ReadAll(file, typeAndRows, 3) || !ReadAll(file, packed, 2)) return false;
        // The stored length includes the 9 bytes just read: length 9 with 64 packed bytes skips
        // 64.
        file.SeekRelative(Signed(U32(length) - 9 + U16(packed)));
    }
    for (uint32_t i = 0; i < U16(h + 72); ++i) {
        uint8_t size[4], name[22], type[1], count[2];
        if (!ReadAll(file, size, 4) || !ReadAll(file, name, 22) || !ReadAll(file, type, 1) || !ReadAll(file, count, 2))
            return false;
        Line(detail, Name(name, 22));
        if (U16(count) == 0) {
            file.SeekRelative(Signed(U32(size) - 29));
            continue;
        }
        uint8_t headerSize[4];
        if (!ReadAll(file, headerSize, 4)) return false;
        file.SeekRelative(Signed(U32(size) - 33));
        uint32_t sum = 0;
        for (uint32_t k = 0; k < U16(count); ++k) {
            uint8_t length[4], sampleType[1], sampleName[22];
            if (!ReadAll(file, length, 4)) return false;
            file.SeekRelative(10);
            if (!ReadAll(file, sampleType, 1)) return false;
            file.SeekRelative(3);
            if (!ReadAll(file, sampleName, 22)) return false;
            sampleNames += '\n';
            sampleNames += Name(sampleName, 22);
            // 4 + 10 + 1 + 3 + 22 = 40 bytes are behind us, so a 48-byte header skips 8 more.
            file.SeekRelative(Signed(U32(headerSize) - 40));
            sum += U32(length);
        }
        // The data of an instrument's samples follows all their headers, hence one skip by the
        // sum.
        file.SeekRelative(Signed(sum));
    }
    return true;
}

}  // namespace

void XmReferenceSummary(ModuleFile& file, std::string& general, std::string& detail) {
    file.SeekFromStart(0);
    Line(general, "\x01General Info");
    uint8_t h[80];
    file.Read(h, 64);
    file.Read(h + 64, 16);
    Value(general, "Channels Number: ", U16(h + 68));
    Value(general, "Patterns Number: ", U16(h + 70));
    Value(general, "Orders Number: ", U16(h + 64));
    Value(general, "Instruments Number: ", U16(h + 72));
    Line(general, "");
    Line(general, "Tracker: " + Name(h + 38, 20));
    Value(general, "Version: ", U16(h + 58));
    Line(general, "");
    Value(general, "Initial BPM: ", U16(h + 78));
    Value(general, "Initial Tempo: ", U16(h + 76));

    file.SeekFromStart(80);
    file.SeekRelative(Signed(U32(h + 60) - 20));
    Line(detail, "\x01Instruments");
    std::string sampleNames;
    // Instruments listed before the cut stay in the detail text; the sample names gathered so far
    // are dropped.
    if (!Walk(file, h, detail, sampleNames)) return Line(detail, "\x02Unexpected EOF");
    Line(detail, "");
    Line(detail, "\x01Samples");
    Line(detail, sampleNames);
}

}  // namespace inspection_test
