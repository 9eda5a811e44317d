// IT summary: counts, versions, volumes, speeds and the song flags from the
// header, the song message, then the sample and instrument names through the
// position tables.  Reads only the header, the channel pan table, the song
// message, the position tables and the name fields.
//
// Choices where the format leaves the reader free:
// - A file cut short inside the header reads its missing fields and pan
//   entries as 0 (the file interface zero-fills what it did not deliver).
// - The song message is the bytes actually read, up to the first 0 byte
//   among them: a message that runs past the end of the file, or lies wholly
//   beyond it, shows what the file holds of it.  When the host allocator has
//   no memory for it the message line is empty.  The buffer always goes back
//   through _mfree before the detail text is started.  Only as much of the
//   message is read as the text has room for: a longer message line ends
//   beyond what the host sees.
#include <algorithm>

#include "host_imports.h"
#include "le_bytes.h"
#include "owned.h"
#include "xmodhelp.h"

namespace {

// Header fields at 32..59, read in one piece from 32.
constexpr int64_t kHeaderStart = 32;
constexpr size_t kHeaderSize = 28;
constexpr size_t kOrderCount = 32 - kHeaderStart;
constexpr size_t kInstrumentCount = 34 - kHeaderStart;
constexpr size_t kSampleCount = 36 - kHeaderStart;
constexpr size_t kPatternCount = 38 - kHeaderStart;
constexpr size_t kCreatedWith = 40 - kHeaderStart;
constexpr size_t kCompatibleWith = 42 - kHeaderStart;
constexpr size_t kSongFlags = 44 - kHeaderStart;
constexpr size_t kSpecialFlags = 46 - kHeaderStart;
constexpr size_t kGlobalVolume = 48 - kHeaderStart;
constexpr size_t kMixVolume = 49 - kHeaderStart;
constexpr size_t kInitialSpeed = 50 - kHeaderStart;
constexpr size_t kInitialTempo = 51 - kHeaderStart;
constexpr size_t kSeparation = 52 - kHeaderStart;
constexpr size_t kMessageLength = 54 - kHeaderStart;
constexpr size_t kMessagePosition = 56 - kHeaderStart;

constexpr int64_t kChannelPan = 64;
constexpr size_t kChannelCount = 64;

constexpr int64_t kOrderList = 192;
constexpr int64_t kSampleNameInHeader = 20;
constexpr int64_t kInstrumentNameInHeader = 32;
constexpr size_t kNameWidth = 26;
constexpr uint16_t kMessageAttached = 0x0001;

constexpr FlagText kSongFlagTexts[] = {
    {"0. Stereo", "0. Mono"},
    {"1. Vol 0 Mix Opt: On", "1. Vol 0 Mix Opt: Off"},
    {"2. Use Instruments", "2. Use Samples"},
    {"3. Linear Slides", "3. Amiga Slides"},
    {"4. Old Effects", "4. New IT Effects"},
};

// A block of the host allocator, given back when the owner goes.
struct HostBlockTraits {
    using Value = uint8_t*;
    static Value None() { return nullptr; }
    static bool Valid(Value v) { return v != nullptr; }
    static void LetGo(Value v) { _mfree(v); }
};
using HostBlock = plat::Owned<HostBlockTraits>;

void AppendGeneral(const uint8_t* h, const uint8_t* pan, InfoText& general) {
    AppendSectionLine(general, LocalText::GeneralInfo);
    AppendValueLine(general, "Channels Number: ", LeadingChannelsOn(pan, kChannelCount));
    AppendValueLine(general, "Patterns Number: ", U16At(h + kPatternCount));
    AppendValueLine(general, "Orders Number: ", U16At(h + kOrderCount));
    AppendValueLine(general, "Instruments Number: ", U16At(h + kInstrumentCount));
    AppendValueLine(general, "Samples Number: ", U16At(h + kSampleCount));
    AppendBlankLine(general);
    AppendTextValueLine(general, "Created with IT: ", VersionText(U16At(h + kCreatedWith)));
    AppendTextValueLine(general, "Compatible with IT: ", VersionText(U16At(h + kCompatibleWith)));
    AppendBlankLine(general);
    AppendValueLine(general, "Global Volume: ", h[kGlobalVolume]);
    AppendValueLine(general, "Mix Volume: ", h[kMixVolume]);
    AppendValueLine(general, "Initial Speed: ", h[kInitialSpeed]);
    AppendValueLine(general, "Initial Tempo: ", h[kInitialTempo]);
    AppendValueLine(general, "Channel Separation: ", h[kSeparation]);
    AppendBlankLine(general);
    AppendFlagBlock(general, U16At(h + kSongFlags), kSongFlagTexts);
}

// The buffer holds what is read: the declared length, or less where the text
// has no room for more.
void AppendMessageLine(ModuleFile& file, uint32_t position, uint16_t length, InfoText& general) {
    const size_t wanted = std::min<size_t>(length, general.Room());
    if (wanted != 0) {
        HostBlock buffer(static_cast<uint8_t*>(_malloc(static_cast<uint32_t>(wanted))));
        if (buffer) general.Append(FieldView(buffer.get(), file.ReadFrom(position, buffer.get(), wanted)));
    }
    AppendBlankLine(general);
}

void AppendSongMessage(ModuleFile& file, const uint8_t* h, InfoText& general) {
    AppendLine(general, "Song Message Attached");
    AppendBlankLine(general);
    AppendSectionLine(general, "Song Message");
    AppendMessageLine(file, U32At(h + kMessagePosition), U16At(h + kMessageLength), general);
}

void AppendNames(ModuleFile& file, const uint8_t* h, InfoText& detail) {
    const uint16_t instruments = U16At(h + kInstrumentCount);
    const int64_t instrumentTable = kOrderList + U16At(h + kOrderCount);
    const int64_t sampleTable = instrumentTable + 4 * int64_t{instruments};

    AppendSectionLine(detail, LocalText::Samples);
    const NameTable samples{sampleTable, 4, 1, kSampleNameInHeader, kNameWidth};
    if (!AppendNamesThroughTable(file, samples, U16At(h + kSampleCount), detail)) return;
    AppendBlankLine(detail);
    AppendSectionLine(detail, LocalText::Instruments);
    const NameTable names{instrumentTable, 4, 1, kInstrumentNameInHeader, kNameWidth};
    AppendNamesThroughTable(file, names, instruments, detail);
}

}  // namespace

void ItSummary(ModuleFile& file, InfoText& text) {
    uint8_t header[kHeaderSize];
    file.ReadFrom(kHeaderStart, header, sizeof header);
    uint8_t pan[kChannelCount];
    file.ReadFrom(kChannelPan, pan, sizeof pan);

    AppendGeneral(header, pan, text);
    if (U16At(header + kSpecialFlags) & kMessageAttached) AppendSongMessage(file, header, text);
    text.StartDetail();
    AppendNames(file, header, text);
}
