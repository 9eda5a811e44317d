// S3M summary: counts, tracker version, file and sample type, volumes and
// speeds, the song flags and the stereo bit from the header; the instrument
// names through the instrument position table.  Reads only the header, the
// channel settings, the position table and the name fields.
//
// A file cut short inside the header reads its missing fields as 0: the
// header and channel-setting reads are not tested, and the file interface
// zero-fills what it did not deliver.
#include "le_bytes.h"
#include "xmodhelp.h"

namespace {

// Header fields at 29..51, read in one piece from 29.
constexpr int64_t kHeaderStart = 29;
constexpr size_t kHeaderSize = 23;
constexpr size_t kFileType = 29 - kHeaderStart;
constexpr size_t kOrderCount = 32 - kHeaderStart;
constexpr size_t kInstrumentCount = 34 - kHeaderStart;
constexpr size_t kPatternCount = 36 - kHeaderStart;
constexpr size_t kSongFlags = 38 - kHeaderStart;
constexpr size_t kCreatedWith = 40 - kHeaderStart;
constexpr size_t kSampleFormat = 42 - kHeaderStart;
constexpr size_t kMasterVolume = 48 - kHeaderStart;
constexpr size_t kInitialSpeed = 49 - kHeaderStart;
constexpr size_t kInitialTempo = 50 - kHeaderStart;
constexpr size_t kMasterByte = 51 - kHeaderStart;

constexpr int64_t kChannelSettings = 64;
constexpr size_t kChannelCount = 32;

constexpr int64_t kOrderList = 96;
constexpr int64_t kParagraph = 16;
constexpr int64_t kNameInHeader = 48;
constexpr size_t kNameWidth = 28;

constexpr uint8_t kModuleFileType = 16;
constexpr uint16_t kSignedSamples = 1;
constexpr uint16_t kVersionMask = 0x0FFF;
constexpr uint8_t kMultiplierMask = 0x0F;
constexpr uint8_t kStereoBit = 0x10;

constexpr FlagText kSongFlagTexts[] = {
    {"0. ST2 Vibrato: On", "0. ST2 Vibrato: Off"},   {"1. ST2 Tempo: On", "1. ST2 Tempo: Off"},
    {"2. Amiga Slides", "2. Linear Slides"},         {"3. Vol 0 Mix Opt: On", "3. Vol 0 Mix Opt: Off"},
    {"4. Amiga Limits: On", "4. Amiga Limits: Off"}, {"5. Filter/SFX: On", "5. Filter/SFX: Off"},
};
constexpr FlagText kStereoFlag = {"6. Stereo", "6. Mono"};

void AppendGeneral(const uint8_t* h, const uint8_t* channels, InfoText& general) {
    AppendSectionLine(general, LocalText::GeneralInfo);
    AppendValueLine(general, "Channels Number: ", LeadingChannelsOn(channels, kChannelCount));
    AppendValueLine(general, "Patterns Number: ", U16At(h + kPatternCount));
    AppendValueLine(general, "Orders Number: ", U16At(h + kOrderCount));
    AppendValueLine(general, "Instruments Number: ", U16At(h + kInstrumentCount));
    AppendBlankLine(general);
    AppendTextValueLine(general, "Created with ST: ", VersionText(U16At(h + kCreatedWith) & kVersionMask));
    AppendLine(general, h[kFileType] == kModuleFileType ? "File Type: Module" : "File Type: Song");
    AppendLine(general, U16At(h + kSampleFormat) == kSignedSamples ? "Samples Signed" : "Samples Unsigned");
    AppendBlankLine(general);
    AppendValueLine(general, "Master Volume: ", h[kMasterVolume]);
    AppendValueLine(general, "Master Multiplier: ", h[kMasterByte] & kMultiplierMask);
    AppendValueLine(general, "Initial Speed: ", h[kInitialSpeed]);
    AppendValueLine(general, "Initial Tempo: ", h[kInitialTempo]);
    AppendBlankLine(general);
    AppendFlagBlock(general, U16At(h + kSongFlags), kSongFlagTexts);
    AppendFlagLine(general, (h[kMasterByte] & kStereoBit) != 0, kStereoFlag);
}

}  // namespace

void S3mSummary(ModuleFile& file, InfoText& text) {
    uint8_t header[kHeaderSize];
    file.ReadFrom(kHeaderStart, header, sizeof header);
    uint8_t channels[kChannelCount];
    file.ReadFrom(kChannelSettings, channels, sizeof channels);

    AppendGeneral(header, channels, text);
    text.StartDetail();
    AppendSectionLine(text, LocalText::Instruments);
    const NameTable names{kOrderList + U16At(header + kOrderCount), 2, kParagraph, kNameInHeader, kNameWidth};
    AppendNamesThroughTable(file, names, U16At(header + kInstrumentCount), text);
}
