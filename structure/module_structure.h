// The structure of a module file, read without the engine: its order list,
// every pattern's cells, its instruments and samples, and where each sample's
// data lies and how much of it the file holds.  MOD (every signature at 1080,
// and the 15-sample Soundtracker layout that has none), S3M, XM and IT.
// Results are plain data; modhost and the collection tools format them.
// This library lies outside the plug-in: modhost links it, the plug-in never
// does.
//
// What a caller may rely on:
// - Reading goes through the ModuleFile interface and its rules: reads are
//   bounded, a short read leaves zeros, nothing at or past 2^31 is read.  The
//   reader never reads sample data, except the two-byte block headers of IT's
//   compressed samples, which it must walk to learn their stored size;
//   ReadSampleData reads a sample's data when a caller asks.
// - Every count and offset below is what the file states, bounded as said at
//   each field; what the file does not hold is reported (truncated, stored,
//   availableBytes), never guessed.
// - Work is bounded whatever the input: at most kMaxPatterns patterns,
//   kMaxSamples samples, kMaxInstruments instruments and kPatternByteBudget
//   bytes of pattern data (and at most one pattern more) are parsed per
//   file, however often the pattern records overlap; at most
//   kBlockHeaderBudget block headers of compressed samples are read (a
//   sample whose walk that cuts short has extentKnown false).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module_file.h"

namespace structure {

enum class Format : uint8_t { kMod, kS3m, kXm, kIt };

// The name of a format for people: "MOD", "S3M", "XM", "IT".
const char* FormatName(Format format);

// Order list markers, as S3M and IT store them.  MOD and XM have none: there
// every entry is a pattern number.
constexpr uint16_t kOrderSkip = 254;  // "+++": play on with the next order
constexpr uint16_t kOrderEnd = 255;   // "---": the song ends here

// Notes in one numbering for every format: 1..120 from C-0 on (IT's C-5 and
// S3M's C-4 are 61, ProTracker's C-1, period 856, is 49), and three special
// values.  0 is no note.
constexpr uint8_t kNoNote = 0;
constexpr uint8_t kNoteOff = 255;   // XM's key off (97), IT's note off
constexpr uint8_t kNoteCut = 254;   // S3M's and IT's note cut
constexpr uint8_t kNoteFade = 253;  // IT's note fade (any other value above 119)
constexpr uint8_t kNoVolume = 255;  // the cell has no volume column entry

// One cell that holds something.  Effects keep the format's own numbering:
// MOD and XM store the effect number (0..35, so 0x0F is Fxx), S3M and IT the
// letter (1 = A .. 26 = Z); a MOD or XM cell with effect 0 and parameter 0
// has no effect.
struct Cell {
    uint16_t row = 0;
    uint8_t channel = 0;         // 0-based, below the module's channel count
    uint8_t note = kNoNote;      // see above
    uint8_t instrument = 0;      // as stored: 0 none, else 1-based (IT without instruments: a sample)
    uint8_t volume = kNoVolume;  // the volume column as stored (S3M 0..64, XM 0x10..0xFF, IT 0..212)
    uint8_t effect = 0;          // as stored
    uint8_t param = 0;           // as stored
    uint16_t period = 0;         // MOD only: the Amiga period as stored, 0 none
};

struct Pattern {
    bool stored = false;         // the file holds the pattern (S3M and IT: pointer 0 is an empty 64-row pattern)
    int64_t offset = 0;          // where its record starts: the header (XM, IT, S3M's length word) or the rows (MOD)
    int64_t dataOffset = 0;      // where its rows start
    uint32_t packedSize = 0;     // packed size as the header states (S3M: the length word; MOD: rows x channels x 4)
    uint32_t dataBytes = 0;      // bytes the rows took as read
    uint32_t declaredRows = 0;   // the row count as stored (MOD and S3M: always 64)
    uint16_t rows = 0;           // rows as played: declaredRows, or 64 where the format reads 0 as 64
    bool truncated = false;      // the file ends inside the rows: the missing rows are empty
    bool dataEndsEarly = false;  // XM, IT: the packed size ends before the last row does: the rest is empty
    bool overBudget = false;     // not read: the file's pattern data reached kPatternByteBudget
    std::vector<Cell> cells;     // in row order, then channel order; a channel at most once per row
    std::vector<uint32_t> rowStart;  // cells of row r: [rowStart[r], rowStart[r + 1]); rows + 1 entries
};

struct Sample {
    std::string name;          // as stored, trailing NULs removed
    int64_t headerOffset = 0;  // where the sample's header lies
    bool hasData = false;      // the header declares sample data (S3M: a PCM sample; IT: its flag)
    bool adlib = false;        // S3M: an AdLib instrument, which has no sample data by design
    int64_t dataOffset = 0;    // where its data starts
    uint32_t frames = 0;       // length in sample frames
    uint8_t bitsPerSample = 8;
    uint8_t channels = 1;
    bool compressed = false;  // IT's compressed data
    bool adpcm = false;       // XM's 4-bit ADPCM data
    bool hasLoop = false;
    uint32_t loopStart = 0;       // in frames
    uint32_t loopEnd = 0;         // in frames, one past the last
    uint64_t storedBytes = 0;     // bytes the data takes in the file as declared (compressed: as the blocks say)
    uint64_t availableBytes = 0;  // of them, bytes the file holds
    bool extentKnown = true;      // false: the walk of compressed blocks was cut short by its budget
};

struct Instrument {
    std::string name;
    int64_t headerOffset = 0;
    // XM: the instrument's samples are samples[firstSample, firstSample + sampleCount).
    uint32_t firstSample = 0;
    uint32_t sampleCount = 0;
    // The sample each note plays, as a 1-based index into samples, 0 none
    // (note 1..120 at [note - 1]).  MOD and S3M have no instruments.
    std::array<uint16_t, 120> sampleOfNote{};
};

// MOD: how the tracker that wrote the file meant its timing effects, told
// apart as the engine tells them apart (see mod_structure.cpp); all false in
// a ProTracker file and in the other formats.
struct ModTimingRules {
    bool breakToFirstRow = false;  // Dxx goes to the next pattern's row 0 whatever its parameter
    bool breakIsSlide = false;     // Dxx is a volume slide, no break (Soundtracker before 2.0)
    bool speedOnly = false;        // every Fxx sets the speed, none the tempo (vertical-blank timing)
    bool speedLowNibble = false;   // Fxx's speed is its low nibble (Soundtracker)
    bool extendedIgnored = false;  // Exx changes no time: no pattern loop, no pattern delay
};

struct ModuleStructure {
    Format format = Format::kMod;
    std::string title;
    uint16_t channels = 0;             // channels the patterns hold
    std::vector<bool> channelEnabled;  // S3M: channel setting below 128; all true elsewhere
    std::vector<uint16_t> orders;      // the order list as stored (MOD: the song length's entries)
    int64_t ordersOffset = 0;
    uint16_t restartOrder = 0;      // where the song goes on after its last order (MOD: 951 if in range; XM)
    uint8_t initialSpeed = 6;       // ticks per row, as played (a stored 0 read as the format's default)
    uint16_t initialTempo = 125;    // beats per minute, as played
    uint32_t exactTempo = 0;        // the initial tempo in 1/10000 beats per minute where it is no whole
                                    // number (Soundtracker's); 0: initialTempo
    bool usesInstruments = false;   // XM; IT with its instrument flag: cells name instruments
    std::vector<Pattern> patterns;  // indexed by pattern number
    uint32_t declaredPatterns = 0;  // the pattern count the header states (MOD: found from the orders)
    uint32_t declaredSamples = 0;
    uint32_t declaredInstruments = 0;
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    int64_t fileSize = 0;
    int64_t dataEnd = 0;  // the end of the last record or data the format places
    ModTimingRules modTiming;
};

// Bounds of the reader's work (see the header comment).
constexpr uint32_t kMaxPatterns = 4000;
constexpr uint32_t kMaxSamples = 4000;
constexpr uint32_t kMaxInstruments = 256;
constexpr uint64_t kPatternByteBudget = 8u << 20;
constexpr uint64_t kBlockHeaderBudget = 1u << 18;

// Which pattern cells the reader keeps: all, or only those whose effect can
// change the song's time or course, which is all WalkSong looks at (MOD and
// XM: Bxx, Dxx, Exx, Fxx; S3M and IT: A, B, C, S, T).  The walk gives the
// same result either way; kTiming makes reading and walking a few times
// faster.  Under kTiming a kept cell's effect and parameter are as stored,
// but its other fields may be left empty (S3M and IT do not decode them).
// kTiming also leaves out XM's instruments and samples (no instrument, no
// sample, dataEnd at the patterns' end), which lie after the patterns and
// cost a read apiece; the other formats keep theirs, which lie in or near
// the header.
enum class CellsKept : uint8_t { kAll, kTiming };

// Reads the structure of the module in file, of fileSize bytes (the caller
// knows it from the file system or the image); nothing when the file is none
// of the four formats.
std::optional<ModuleStructure> ReadModuleStructure(ModuleFile& file, int64_t fileSize,
                                                   CellsKept kept = CellsKept::kAll);

// The sample's data as stored (packed, delta-coded or compressed as the
// format keeps it), only the bytes the file holds: out gets availableBytes
// bytes.  The count read.
size_t ReadSampleData(ModuleFile& file, const Sample& sample, std::vector<uint8_t>& out);

// The pattern's cell on row and channel, or null when that cell is empty.
const Cell* CellAt(const Pattern& pattern, uint16_t row, uint8_t channel);

}  // namespace structure
