#include "xm_reference.h"

#include <cstring>

namespace inspection_test {
namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Reads n bytes; false when fewer came.
bool ReadAll(ModuleFile& file, uint8_t* buffer, size_t n) { return file.Read(buffer, n) == n; }

bool Walk(ModuleFile& file, const uint8_t* h, std::string& detail, std::string& sampleNames) {
    for (uint32_t p = 0; p < U16(h + 70); ++p) {
        uint8_t length[4], typeAndRows[3], packed[2];
        if (!ReadAll(file, length, 4) || !ReadAll(file, typeAndRows, 3) || !ReadAll(file, packed, 2)) return false;
        file.SeekRelative(Signed(U32(length) - 9 + U16(packed)));
    }
    for (uint32_t i = 0; i < U16(h + 72); ++i) {
        uint8_t size[4], name[22], type[1], count[2];
        if (!ReadAll(file, size, 4) || !ReadAll(file, name, 22) || !ReadAll(file, type, 1) || !ReadAll(file, count, 2))
            return false;
        AppendLine(detail, FieldName(name, 22));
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
            sampleNames += FieldName(sampleName, 22);
            file.SeekRelative(Signed(U32(headerSize) - 40));
            sum += U32(length);
        }
        file.SeekRelative(Signed(sum));
    }
    return true;
}

}  // namespace

void XmReferenceSummary(ModuleFile& file, std::string& general, std::string& detail) {
    file.SeekFromStart(0);
    AppendSectionLine(general, LocalText::GeneralInfo);
    uint8_t h[80];
    file.Read(h, 64);
    file.Read(h + 64, 16);
    AppendValueLine(general, "Channels Number: ", U16(h + 68));
    AppendValueLine(general, "Patterns Number: ", U16(h + 70));
    AppendValueLine(general, "Orders Number: ", U16(h + 64));
    AppendValueLine(general, "Instruments Number: ", U16(h + 72));
    AppendBlankLine(general);
    AppendTextValueLine(general, "Tracker: ", FieldName(h + 38, 20));
    AppendValueLine(general, "Version: ", U16(h + 58));
    AppendBlankLine(general);
    AppendValueLine(general, "Initial BPM: ", U16(h + 78));
    AppendValueLine(general, "Initial Tempo: ", U16(h + 76));

    file.SeekFromStart(80);
    file.SeekRelative(Signed(U32(h + 60) - 20));
    AppendSectionLine(detail, LocalText::Instruments);
    std::string sampleNames;
    if (!Walk(file, h, detail, sampleNames)) return AppendErrorLine(detail);
    AppendBlankLine(detail);
    AppendSectionLine(detail, LocalText::Samples);
    AppendLine(detail, sampleNames);
}

}  // namespace inspection_test
