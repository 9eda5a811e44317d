// MOD summary: channel and instrument counts from the signature at 1080, the
// pattern count from the order table, the instrument names.  Reads only the
// header area (the first 1084 bytes); never pattern or sample data.
//
// Choices where the format leaves the reader free:
// - The pattern count scans the used order entries but never past the 128
//   entries the table holds, so a song length byte above 128 scans them all;
//   "Orders Number: " shows the song length byte as read, whatever its value.
// - Bytes at 1080 that match no signature (unreachable through the file
//   check) are read as the oldest layout: 4 channels, 15 instruments.
#include "mod_signatures.h"
#include "xmodhelp.h"

namespace {

constexpr int64_t kSignatureOffset = 1080;
constexpr int64_t kFirstNameOffset = 20;
constexpr int64_t kInstrumentRecordSize = 30;
constexpr size_t kNameWidth = 22;
constexpr size_t kOrderEntries = 128;

// Song length, one unused byte, then the order table: 950 for the
// 31-instrument layout, 470 for the 15-instrument one.
constexpr int64_t kSongArea31 = 950;
constexpr int64_t kSongArea15 = 470;
constexpr size_t kSongLength = 0;
constexpr size_t kOrderTable = 2;
constexpr size_t kSongAreaSize = kOrderTable + kOrderEntries;

// A file whose bytes at 1080 match no signature never reaches this builder
// through the file check; if one does, it is read as the oldest layout: 4
// channels, 15 instruments, song length at 470.
constexpr ModSignature kFallbackLayout{{0, 0, 0, 0}, 4, 15};

const ModSignature& ReadLayout(ModuleFile& file) {
    uint8_t tag[4];
    file.ReadFrom(kSignatureOffset, tag, sizeof tag);
    const ModSignature* found = FindModSignature(tag);
    return found != nullptr ? *found : kFallbackLayout;
}

// The highest pattern number among the first songLength order entries, plus
// one.  The scan stops at the 128 entries the table holds, whatever the song
// length byte claims.
int32_t PatternCount(const uint8_t* orders, uint8_t songLength) {
    size_t used = songLength < kOrderEntries ? songLength : kOrderEntries;
    int32_t highest = 0;
    for (size_t i = 0; i < used; ++i)
        if (orders[i] > highest) highest = orders[i];
    return highest + 1;
}

}  // namespace

void ModSummary(ModuleFile& file, InfoText& text) {
    const ModSignature& layout = ReadLayout(file);

    // The counts are not tested: a file detected as MOD holds every byte up to
    // 1084.  Bytes a read did not deliver count as 0.
    uint8_t songArea[kSongAreaSize];
    file.ReadFrom(layout.instruments == 31 ? kSongArea31 : kSongArea15, songArea, sizeof songArea);
    const uint8_t songLength = songArea[kSongLength];

    AppendSectionLine(text, LocalText::GeneralInfo);
    AppendValueLine(text, "Channels Number: ", layout.channels);
    AppendValueLine(text, "Patterns Number: ", PatternCount(songArea + kOrderTable, songLength));
    AppendValueLine(text, "Orders Number: ", songLength);
    AppendValueLine(text, "Instruments Number: ", layout.instruments);

    text.StartDetail();
    AppendSectionLine(text, LocalText::Instruments);
    AppendNames(file, {kFirstNameOffset, kInstrumentRecordSize, kNameWidth}, layout.instruments, text);
}
