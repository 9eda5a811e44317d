// XM summary: counts, tracker name, version, tempo and BPM from the 80-byte
// file header; then the walk over the patterns, the instruments and their
// sample headers (xm_walker.h), which lists the instrument names and then the
// "Samples" section.  Pattern and sample data are stepped over and never
// read.
//
// A file cut short inside the 80-byte header reads its missing fields as 0,
// and the walk starts where it would in a whole header: at 60 + header size,
// the position being set to 80 before the step of header size - 20.
#include "le_bytes.h"
#include "xm_walker.h"
#include "xmodhelp.h"

namespace {

// File header, read as 64 and 16 bytes.
constexpr size_t kFileHeaderSize = 80;
constexpr size_t kFirstHeaderRead = 64;
constexpr size_t kTrackerName = 38;
constexpr size_t kTrackerWidth = 20;
constexpr size_t kVersion = 58;
constexpr size_t kHeaderSize = 60;  // counted from offset 60
constexpr size_t kSongLength = 64;
constexpr size_t kChannels = 68;
constexpr size_t kPatterns = 70;
constexpr size_t kInstruments = 72;
constexpr size_t kTempo = 76;
constexpr size_t kBpm = 78;
constexpr uint32_t kHeaderSizeRead = kFileHeaderSize - kHeaderSize;

void AppendGeneral(const uint8_t* h, InfoText& general) {
    AppendValueLine(general, "Channels Number: ", U16At(h + kChannels));
    AppendValueLine(general, "Patterns Number: ", U16At(h + kPatterns));
    AppendValueLine(general, "Orders Number: ", U16At(h + kSongLength));
    AppendValueLine(general, "Instruments Number: ", U16At(h + kInstruments));
    AppendBlankLine(general);
    AppendTextValueLine(general, "Tracker: ", FieldView(h + kTrackerName, kTrackerWidth));
    AppendValueLine(general, "Version: ", U16At(h + kVersion));
    AppendBlankLine(general);
    AppendValueLine(general, "Initial BPM: ", U16At(h + kBpm));
    AppendValueLine(general, "Initial Tempo: ", U16At(h + kTempo));
}

}  // namespace

void XmSummary(ModuleFile& file, InfoText& text) {
    file.SeekFromStart(0);
    AppendSectionLine(text, LocalText::GeneralInfo);
    uint8_t header[kFileHeaderSize];
    file.Read(header, kFirstHeaderRead);
    file.Read(header + kFirstHeaderRead, kFileHeaderSize - kFirstHeaderRead);
    AppendGeneral(header, text);

    text.StartDetail();
    file.SeekFromStart(kFileHeaderSize);
    file.SeekRelative(XmStepAfter(U32At(header + kHeaderSize), kHeaderSizeRead));
    AppendSectionLine(text, LocalText::Instruments);
    WalkXmPatternsAndInstruments(file, U16At(header + kPatterns), U16At(header + kInstruments), text);
}
