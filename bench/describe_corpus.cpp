#include "describe_corpus.h"

#include <algorithm>
#include <cctype>

namespace describecorpus {
namespace {

constexpr unsigned kModInstruments = 31;
constexpr unsigned kModMaxPatterns = 128;
constexpr uint32_t kModMaxSampleBytes = 2 * 65535;
constexpr size_t kS3mParagraph = 16;
constexpr unsigned kXmChannels = 8;
constexpr unsigned kRowsPerPattern = 64;
constexpr uint8_t kOrderEnd = 255;

// Words for names of every length up to a field's width, so that the name
// lines differ the way a real module's do.
constexpr const char* kNameWords[] = {"bass",  "lead", "strings", "kick",  "snare", "hihat", "pad",
                                      "choir", "bell", "organ",   "piano", "flute", "brass", "sweep"};

std::string NameOf(const char* kind, unsigned index, size_t width) {
    std::string name = std::string(kind) + " " + std::to_string(index) + " ";
    for (unsigned k = index; name.size() < width - 2 - index % 5; k = k * 7 + 3)
        name += std::string(kNameWords[k % std::size(kNameWords)]) + " ";
    name.resize(std::min(name.size(), width - index % 4));
    return name;
}

std::vector<uint8_t> OrdersOf(unsigned patterns, size_t limit) {
    std::vector<uint8_t> orders;
    for (unsigned p = 0; p < patterns && orders.size() < limit; ++p) orders.push_back(static_cast<uint8_t>(p));
    return orders;
}

uint16_t U16At(const fixtures::Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t U32At(const fixtures::Bytes& bytes, size_t at) {
    return static_cast<uint32_t>(U16At(bytes, at) | uint32_t{U16At(bytes, at + 2)} << 16);
}

// Note data of the kind every tracker writes: a note with its instrument on
// every other row of the first kNoteChannels channels, so that a loader has
// real events to decode.
constexpr unsigned kNoteChannels = 4;

struct Note {
    uint8_t semitone;    // 0..11
    uint8_t instrument;  // 1..instruments
};

bool NoteAt(unsigned pattern, unsigned row, unsigned channel, unsigned instruments, Note& note) {
    if (channel >= kNoteChannels || (row + channel) % 2 != 0) return false;
    const unsigned k = pattern * 7 + row * 3 + channel;
    note = {static_cast<uint8_t>(k % 12), static_cast<uint8_t>(1 + k % std::max(1u, instruments))};
    return true;
}

// The rows of S3M and IT patterns: the channels' events, then 0.
template <typename Encode>
void PackRows(fixtures::Bytes& packed, unsigned pattern, unsigned instruments, Encode encode) {
    Note note;
    for (unsigned row = 0; row < kRowsPerPattern; ++row) {
        for (unsigned channel = 0; channel < kNoteChannels; ++channel)
            if (NoteAt(pattern, row, channel, instruments, note)) encode(packed, channel, note);
        packed.push_back(0);
    }
}

// S3M event: channel | 0x20 (note and instrument follow), note as octave <<
// 4 | semitone, instrument.  The first word is the packed size.
fixtures::Bytes S3mPattern(unsigned pattern, unsigned instruments) {
    fixtures::Bytes packed = {0, 0};
    PackRows(packed, pattern, instruments, [](fixtures::Bytes& out, unsigned channel, const Note& note) {
        out.insert(out.end(),
                   {static_cast<uint8_t>(0x20 | channel), static_cast<uint8_t>(0x40 | note.semitone), note.instrument});
    });
    fixtures::PutU16(packed, 0, static_cast<uint16_t>(packed.size()));
    return packed;
}

// IT event: (channel + 1) | 0x80 (a mask follows), mask 0x03 (note and
// instrument), note, instrument.  An 8-byte header first: data size, rows.
fixtures::Bytes ItPattern(unsigned pattern, unsigned instruments) {
    constexpr size_t kHeader = 8;
    fixtures::Bytes packed(kHeader, 0);
    PackRows(packed, pattern, instruments, [](fixtures::Bytes& out, unsigned channel, const Note& note) {
        out.insert(out.end(), {static_cast<uint8_t>((channel + 1) | 0x80), 0x03,
                               static_cast<uint8_t>(48 + note.semitone), note.instrument});
    });
    fixtures::PutU16(packed, 0, static_cast<uint16_t>(packed.size() - kHeader));
    fixtures::PutU16(packed, 2, kRowsPerPattern);
    return packed;
}

// XM: every channel of every row, 0x83 with note and instrument, or 0x80 for
// an empty one.
fixtures::Bytes XmPattern(unsigned pattern, unsigned instruments) {
    fixtures::Bytes packed;
    Note note;
    for (unsigned row = 0; row < kRowsPerPattern; ++row)
        for (unsigned channel = 0; channel < kXmChannels; ++channel)
            if (NoteAt(pattern, row, channel, instruments, note))
                packed.insert(packed.end(), {0x83, static_cast<uint8_t>(49 + note.semitone), note.instrument});
            else
                packed.push_back(0x80);
    return packed;
}

// Appends bytes on a paragraph; where they start.
size_t AppendOnParagraph(fixtures::Bytes& bytes, const fixtures::Bytes& data) {
    const size_t at = (bytes.size() + kS3mParagraph - 1) / kS3mParagraph * kS3mParagraph;
    bytes.resize(at, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
}

// A sample of `size` bytes at the end of the image, on a paragraph; where it
// starts.  A saw wave: nothing a loader could skip or fold.
size_t AppendSampleData(fixtures::Bytes& bytes, uint32_t size) {
    fixtures::Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 3);
    return AppendOnParagraph(bytes, data);
}

fixtures::Bytes BuildMod(const Shape& shape) {
    fixtures::ModSpec spec;
    spec.title = "large mod benchmark";
    const uint16_t words = static_cast<uint16_t>(std::min(shape.sampleBytes, kModMaxSampleBytes) / 2);
    for (unsigned k = 0; k < kModInstruments; ++k) {
        spec.names.push_back(NameOf("mod", k, 22));
        spec.sampleWords.push_back(words);
    }
    spec.orders = OrdersOf(std::min(shape.patterns, kModMaxPatterns), kModMaxPatterns);
    spec.songLength = static_cast<uint8_t>(spec.orders.size());
    return fixtures::BuildMod(spec).bytes;
}

// S3M and IT: title, pattern count, and an order list that plays every
// pattern once (pattern numbers are bytes; 254 and 255 are markers), ended by
// the end marker.
template <typename Spec>
void SetSong(Spec& spec, const char* title, const Shape& shape) {
    spec.title = title;
    spec.orders = OrdersOf(shape.patterns, 254);
    spec.orders.push_back(kOrderEnd);
    spec.patterns = static_cast<uint16_t>(shape.patterns);
}

// The fixture's instrument headers point at 32-byte samples; each gets a
// sample of the shape's size at the end of the file instead.
fixtures::Bytes BuildS3m(const Shape& shape) {
    fixtures::S3mSpec spec;
    SetSong(spec, "large s3m benchmark", shape);
    for (unsigned j = 0; j < shape.instruments; ++j) spec.names.push_back(NameOf("s3m", j, 28));
    fixtures::Bytes bytes = fixtures::BuildS3m(spec).bytes;

    fixtures::ImageWriter w(bytes);
    const size_t table = 96 + spec.orders.size();
    // The fixture's patterns are filler; real ones follow the image (their
    // 16-bit paragraph positions reach 1 MiB, so before the sample data).
    const size_t patternTable = table + 2 * size_t{shape.instruments};
    for (unsigned p = 0; p < shape.patterns; ++p) {
        const size_t at = AppendOnParagraph(bytes, S3mPattern(p, shape.instruments));
        w.U16(patternTable + 2 * p, static_cast<uint16_t>(at / kS3mParagraph));
    }
    for (unsigned j = 0; j < shape.instruments; ++j) {
        const size_t header = size_t{U16At(bytes, table + 2 * j)} * kS3mParagraph;
        const size_t paragraph = AppendSampleData(bytes, shape.sampleBytes) / kS3mParagraph;
        w.U8(header + 13, static_cast<uint8_t>(paragraph >> 16));  // sample pointer, high byte
        w.U16(header + 14, static_cast<uint16_t>(paragraph));      // and low word
        w.U32(header + 16, shape.sampleBytes);                     // length
        w.U8(header + 28, 64);                                     // volume
    }
    return bytes;
}

fixtures::Bytes BuildXm(const Shape& shape) {
    fixtures::XmSpec spec;
    spec.title = "large xm benchmark";
    spec.channels = kXmChannels;
    spec.songLength = static_cast<uint16_t>(shape.patterns);
    std::vector<fixtures::Bytes> packed;
    spec.patterns.clear();
    for (unsigned p = 0; p < shape.patterns; ++p) {
        packed.push_back(XmPattern(p, shape.instruments));
        spec.patterns.push_back({9, kRowsPerPattern, static_cast<uint16_t>(packed.back().size())});
    }
    for (unsigned i = 0; i < shape.instruments; ++i) {
        fixtures::XmInstrument instrument;
        instrument.name = NameOf("xm", i, 22);
        for (unsigned k = 0; k < shape.samples; ++k)
            instrument.samples.push_back({NameOf("smp", i * shape.samples + k, 22), shape.sampleBytes});
        spec.instruments.push_back(instrument);
    }
    // The builder fills each pattern's data with filler and lists the
    // patterns' ranges first among the bulk data.
    fixtures::Image image = fixtures::BuildXm(spec);
    for (unsigned p = 0; p < shape.patterns; ++p)
        std::copy(packed[p].begin(), packed[p].end(),
                  image.bytes.begin() + static_cast<ptrdiff_t>(image.bulkData[p].begin));
    return image.bytes;
}

// A song message of lines ended by carriage returns, as trackers store it.
std::string SongMessage() {
    std::string message;
    for (unsigned line = 0; line < 24; ++line) message += NameOf("message line", line, 60) + "\r";
    return message;
}

// The fixture's sample headers point at 32-byte samples and say there is no
// sample; each gets an 8-bit signed sample of the shape's size at the end of
// the file instead.
fixtures::Bytes BuildIt(const Shape& shape) {
    fixtures::ItSpec spec;
    SetSong(spec, "large it benchmark", shape);
    for (unsigned j = 0; j < shape.instruments; ++j) spec.instrumentNames.push_back(NameOf("inst", j, 26));
    for (unsigned i = 0; i < shape.samples; ++i) spec.sampleNames.push_back(NameOf("smp", i, 26));
    spec.special = 1;
    spec.message = SongMessage();
    spec.message.push_back('\0');
    fixtures::Bytes bytes = fixtures::BuildIt(spec).bytes;

    fixtures::ImageWriter w(bytes);
    const size_t table = 192 + spec.orders.size() + 4 * size_t{shape.instruments};
    // The fixture's patterns are filler; real ones follow the image.
    const size_t patternTable = table + 4 * size_t{shape.samples};
    for (unsigned p = 0; p < shape.patterns; ++p)
        w.U32(patternTable + 4 * p, static_cast<uint32_t>(AppendOnParagraph(bytes, ItPattern(p, shape.instruments))));
    for (unsigned i = 0; i < shape.samples; ++i) {
        const size_t header = U32At(bytes, table + 4 * i);
        const size_t data = AppendSampleData(bytes, shape.sampleBytes);
        w.U8(header + 18, 0x01);  // flags: a sample is there, 8-bit
        w.U8(header + 19, 64);    // default volume
        w.U8(header + 46, 0x01);  // signed samples
        w.U32(header + 48, shape.sampleBytes);
        w.U32(header + 72, static_cast<uint32_t>(data));
    }
    return bytes;
}

struct FormatEntry {
    Format format;
    const char* name;
    const char* extension;
    TModuleType type;
    Shape large;
    fixtures::Bytes (*build)(const Shape&);
    std::vector<Dimension> dimensions;  // the counts that mean something for the format
};

// A MOD's instrument and sample counts are fixed, an S3M's samples are its
// instruments.
const FormatEntry kFormatTable[] = {
    {Format::kMod,
     "MOD",
     ".mod",
     mtMOD,
     {64, kModInstruments, kModInstruments, 65536},
     BuildMod,
     {Dimension::kPatterns, Dimension::kSampleData}},
    {Format::kS3m,
     "S3M",
     ".s3m",
     mtS3M,
     {100, 99, 99, 32768},
     BuildS3m,
     {Dimension::kPatterns, Dimension::kInstruments, Dimension::kSampleData}},
    {Format::kXm,
     "XM",
     ".xm",
     mtXM,
     {64, 128, 16, 2048},
     BuildXm,
     {Dimension::kPatterns, Dimension::kInstruments, Dimension::kSamples, Dimension::kSampleData}},
    {Format::kIt,
     "IT",
     ".it",
     mtIT,
     {100, 100, 200, 16384},
     BuildIt,
     {Dimension::kPatterns, Dimension::kInstruments, Dimension::kSamples, Dimension::kSampleData}},
};

const FormatEntry& EntryOf(Format format) {
    for (const FormatEntry& entry : kFormatTable)
        if (entry.format == format) return entry;
    return kFormatTable[0];
}

struct DimensionEntry {
    Dimension dimension;
    const char* name;
    uint32_t Shape::*count;
};

constexpr DimensionEntry kDimensionTable[] = {
    {Dimension::kPatterns, "patterns", &Shape::patterns},
    {Dimension::kInstruments, "instruments", &Shape::instruments},
    {Dimension::kSamples, "samples", &Shape::samples},
    {Dimension::kSampleData, "sample_bytes", &Shape::sampleBytes},
};

const DimensionEntry& EntryOf(Dimension dimension) {
    for (const DimensionEntry& entry : kDimensionTable)
        if (entry.dimension == dimension) return entry;
    return kDimensionTable[0];
}

}  // namespace

const char* FormatName(Format format) { return EntryOf(format).name; }
const char* Extension(Format format) { return EntryOf(format).extension; }
TitleField TitleOf(Format format) { return FormatOfType(EntryOf(format).type)->title; }

bool FormatOfExtension(const std::filesystem::path& file, Format& format) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatEntry& entry : kFormatTable)
        if (extension == entry.extension) return format = entry.format, true;
    return false;
}
Shape LargeShape(Format format) { return EntryOf(format).large; }
std::vector<Dimension> DimensionsOf(Format format) { return EntryOf(format).dimensions; }
fixtures::Bytes BuildModule(Format format, const Shape& shape) { return EntryOf(format).build(shape); }

const char* DimensionName(Dimension dimension) { return EntryOf(dimension).name; }
uint32_t CountOf(const Shape& shape, Dimension dimension) { return shape.*EntryOf(dimension).count; }

namespace {

// A fixed sequence, so that every run builds the same collection.
class ShapeDraw {
public:
    explicit ShapeDraw(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    uint32_t Between(uint32_t low, uint32_t high) {
        state_ = state_ * 1664525u + 1013904223u;
        return low + (state_ >> 8) % (high - low + 1);
    }

private:
    uint32_t state_;
};

Shape RealLikeShape(Format format, ShapeDraw& draw) {
    switch (format) {
        case Format::kMod:
            return {draw.Between(8, 48), kModInstruments, kModInstruments, draw.Between(2, 24) * 1024};
        case Format::kS3m: {
            const uint32_t instruments = draw.Between(8, 30);
            return {draw.Between(10, 50), instruments, instruments, draw.Between(4, 24) * 1024};
        }
        case Format::kXm:
            return {draw.Between(10, 50), draw.Between(10, 30), draw.Between(1, 3), draw.Between(2, 12) * 1024};
        case Format::kIt:
            return {draw.Between(10, 50), draw.Between(10, 30), draw.Between(10, 40), draw.Between(4, 20) * 1024};
    }
    return {};
}

}  // namespace

std::vector<Shape> RealLikeShapes(Format format, unsigned count) {
    ShapeDraw draw(static_cast<uint32_t>(format) + 1);
    std::vector<Shape> shapes;
    for (unsigned k = 0; k < count; ++k) shapes.push_back(RealLikeShape(format, draw));
    return shapes;
}

Shape Scaled(Shape shape, Dimension dimension, unsigned quarters) {
    uint32_t& count = shape.*EntryOf(dimension).count;
    count = std::max<uint32_t>(1, count * quarters / 4);
    return shape;
}

}  // namespace describecorpus
