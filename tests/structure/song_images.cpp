/*
 * Builds one song description into the bytes of four module formats. A builder zero-fills a fixed
 * header, then appends patterns, sample headers and sample data in the order its format wants,
 * noting each part's offset in the returned Image as it is placed. Where an earlier field must
 * hold an offset or length not yet known, room is reserved first and patched once the part exists.
 * The Put helpers write into bytes that are already there and do not grow the vector, so appending
 * has to come before putting.
 */
#include "song_images.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace songimages {
namespace {

// Little-endian, as S3M, XM and IT store numbers. Only the low 16 bits are kept: 0x1320 becomes 20
// 13.
void Put16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Big-endian, used for the sample fields of MOD: 32 becomes 00 20.
void PutBig16(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// The terminating zero is not copied, so a text may fill its field exactly. A shorter one is ended
// by the zeros already in the header.
void PutText(Bytes& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

// Growing the vector may move its storage, so the builders keep offsets across calls and take a
// raw pointer only after the append.
void Append(Bytes& b, size_t n, uint8_t value = 0) { b.insert(b.end(), n, value); }

void AppendSampleData(Image& image, const Song& song) {
    for (const SampleSpec& sample : song.samples) {
        image.sampleDataAt.push_back(image.bytes.size());
        // A square wave that flips every 32 bytes: 0xC0 for bytes 0 to 31, 0x40 for 32 to 63. MOD
        // samples are signed, so that is -64, then +64.
        for (uint32_t i = 0; i < sample.bytes; ++i) image.bytes.push_back(static_cast<uint8_t>(i & 0x20 ? 0x40 : 0xC0));
    }
}

// The cells of a pattern by row and channel.
std::map<std::pair<uint16_t, uint8_t>, Cell> CellMap(const PatternSpec& pattern) {
    std::map<std::pair<uint16_t, uint8_t>, Cell> cells;
    // A later cell at the same row and channel replaces an earlier one. The map sorts by row, then
    // channel, so a pattern's cells may be listed in any order.
    for (const Cell& cell : pattern.cells) cells[{cell.row, cell.channel}] = cell;
    return cells;
}

}  // namespace

// The header is 20 bytes of title, 31 sample headers of 30, the order count and its neighbour, 128
// orders and the four-byte tag: 1084 in all. Patterns and then sample data follow with no
// pointers, so a reader finds them by counting.
Image BuildMod(const Song& song) {
    Image image;
    Bytes& b = image.bytes;
    b.assign(1084, 0);
    PutText(b, 0, "song");
    for (size_t s = 0; s < song.samples.size() && s < 31; ++s) {
        const SampleSpec& sample = song.samples[s];
        const size_t at = 20 + 30 * s;
        image.sampleHeaderAt.push_back(at);
        PutText(b, at, "sample");
        // MOD counts sample lengths and loops in words of two bytes: 64 bytes are stored as 32.
        PutBig16(b, at + 22, sample.bytes / 2);
        b[at + 25] = 64;
        PutBig16(b, at + 26, sample.loopStart / 2);
        // The field is a length, not an end: a loop from 16 to 48 is stored as start 8 and length
        // 16. A length of one word is how MOD says there is no loop.
        PutBig16(b, at + 28, sample.loopEnd ? (sample.loopEnd - sample.loopStart) / 2 : 1);
    }
    b[950] = static_cast<uint8_t>(song.orders.size());
    b[951] = 127;
    // The table has room for 128 orders, up to the tag at 1080.
    std::copy(song.orders.begin(), song.orders.end(), b.begin() + 952);
    // M!K! rather than M.K.: the engine reads an M.K. file whose patterns
    // NoiseTracker could play as NoiseTracker's, whose Dxx go to row 0.
    PutText(b, 1080, song.channels == 4 ? "M!K!" : song.channels == 6 ? "6CHN" : "8CHN");
    for (const PatternSpec& pattern : song.patterns) {
        image.patternAt.push_back(b.size());
        const size_t at = b.size();
        Append(b, 64u * song.channels * 4);
        for (const Cell& cell : pattern.cells) {
            // Cells are stored by position, four bytes each: with 4 channels, row 2 channel 3 lies
            // (2 * 4 + 3) * 4 = 44 bytes into the pattern. The row must be below 64 and the
            // channel below song.channels.
            uint8_t* p = b.data() + at + (cell.row * song.channels + cell.channel) * 4u;
            // Every note gets the same period, as only its presence matters here. 428 is 0x1AC:
            // the 1 shares the first byte with the instrument's high four bits, and AC fills the
            // second.
            const unsigned period = cell.note ? 428 : 0;
            p[0] = static_cast<uint8_t>((cell.instrument & 0xF0) | (period >> 8));
            p[1] = static_cast<uint8_t>(period);
            p[2] = static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F));
            p[3] = cell.param;
        }
    }
    AppendSampleData(image, song);
    return image;
}

// S3M points to its parts in paragraphs of 16 bytes, so sample headers, patterns and sample data
// each start on a multiple of 16. The pointer tables follow the orders directly, samples first,
// then patterns.
Image BuildS3m(const Song& song) {
    Image image;
    Bytes& b = image.bytes;
    b.assign(96, 0);
    PutText(b, 0, "song");
    b[28] = 0x1A;
    b[29] = 16;
    Put16(b, 32, static_cast<unsigned>(song.orders.size()));
    Put16(b, 34, static_cast<unsigned>(song.samples.size()));
    Put16(b, 36, static_cast<unsigned>(song.patterns.size()));
    Put16(b, 40, 0x1320);
    // Marks the samples as unsigned, which the values written at the end rely on.
    Put16(b, 42, 2);
    PutText(b, 44, "SCRM");
    b[48] = 64;
    b[49] = song.speed;
    b[50] = song.tempo;
    b[51] = 0xB0;
    // A given setting wins. Past the given ones a channel below song.channels gets its own number,
    // and the rest get 255, unused.
    for (size_t c = 0; c < 32; ++c)
        b[64 + c] = c < song.channelSettings.size() ? song.channelSettings[c] : c < song.channels ? uint8_t(c) : 255;
    b.insert(b.end(), song.orders.begin(), song.orders.end());
    const size_t pointers = b.size();
    Append(b, 2 * (song.samples.size() + song.patterns.size()));
    auto paragraph = [&b]() {
        // Pads with zeros up to the next multiple of 16, and adds nothing if already there: 101
        // bytes grow to 112, stored as paragraph 7.
        b.resize((b.size() + 15) / 16 * 16, 0);
        return b.size();
    };
    for (size_t s = 0; s < song.samples.size(); ++s) {
        const size_t at = paragraph();
        image.sampleHeaderAt.push_back(at);
        Put16(b, pointers + 2 * s, static_cast<unsigned>(at / 16));
        Append(b, 80);
        b[at] = 1;
        Put32(b, at + 16, song.samples[s].bytes);
        Put32(b, at + 20, song.samples[s].loopStart);
        Put32(b, at + 24, song.samples[s].loopEnd);
        b[at + 28] = 64;
        b[at + 31] = song.samples[s].loopEnd ? 1 : 0;
        Put16(b, at + 32, 8363);
        PutText(b, at + 48, "sample");
        PutText(b, at + 76, "SCRS");
    }
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const size_t at = paragraph();
        image.patternAt.push_back(at);
        Put16(b, pointers + 2 * (song.samples.size() + p), static_cast<unsigned>(at / 16));
        // Room for the packed length, which is known only after the rows are written.
        Append(b, 2);
        const auto cells = CellMap(song.patterns[p]);
        for (uint16_t row = 0; row < 64; ++row) {
            for (const auto& [key, cell] : cells) {
                if (key.first != row) continue;
                // The low five bits hold the channel, 0x20 says that a note and an instrument
                // follow, and 0x80 that an effect and its parameter follow. A parameter without an
                // effect is therefore not stored.
                uint8_t what = cell.channel;
                if (cell.note || cell.instrument) what |= 0x20;
                if (cell.effect) what |= 0x80;
                b.push_back(what);
                if (what & 0x20) {
                    // An instrument alone still needs a note byte; 255 is S3M's empty note.
                    b.push_back(cell.note ? cell.note : 255);
                    b.push_back(cell.instrument);
                }
                if (what & 0x80) {
                    b.push_back(cell.effect);
                    b.push_back(cell.param);
                }
            }
            // A zero ends every row, even an empty one, so a pattern without cells packs to 64
            // zeros.
            b.push_back(0);
        }
        // S3M's length includes its own two bytes: 66 for an empty pattern.
        Put16(b, at, static_cast<unsigned>(b.size() - at));
    }
    for (size_t s = 0; s < song.samples.size(); ++s) {
        const size_t at = paragraph();
        const size_t header = image.sampleHeaderAt[s];
        // The paragraph number is split, with the high byte first and the low 16 bits after it:
        // data at 0x120 is paragraph 0x12, stored as 00 12 00.
        b[header + 13] = static_cast<uint8_t>((at / 16) >> 16);
        Put16(b, header + 14, static_cast<unsigned>((at / 16) & 0xFFFF));
        image.sampleDataAt.push_back(at);
        // The same wave as in MOD, low half first, but centred on 0x80 because the samples are
        // unsigned.
        for (uint32_t i = 0; i < song.samples[s].bytes; ++i) b.push_back(static_cast<uint8_t>(i & 0x20 ? 0xC0 : 0x40));
    }
    return image;
}

Image BuildXm(const Song& song) {
    Image image;
    Bytes& b = image.bytes;
    b.assign(60 + 276, 0);
    PutText(b, 0, "Extended Module: song");
    b[37] = 0x1A;
    PutText(b, 38, "builder");
    Put16(b, 58, 0x0104);
    // The size counts from this field itself, so 60 + 276 = 336 is where the first pattern starts.
    // The order table at 80 runs up to there.
    Put32(b, 60, 276);
    Put16(b, 64, static_cast<unsigned>(song.orders.size()));
    Put16(b, 68, song.channels);
    Put16(b, 70, static_cast<unsigned>(song.patterns.size()));
    Put16(b, 72, static_cast<unsigned>(song.samples.size()));
    Put16(b, 74, 1);
    Put16(b, 76, song.speed);
    Put16(b, 78, song.tempo);
    std::copy(song.orders.begin(), song.orders.end(), b.begin() + 80);
    for (const PatternSpec& pattern : song.patterns) {
        const size_t at = b.size();
        image.patternAt.push_back(at);
        Append(b, 9);
        Put32(b, at, 9);
        Put16(b, at + 5, pattern.rows);
        const auto cells = CellMap(pattern);
        for (uint16_t row = 0; row < pattern.rows; ++row) {
            for (uint8_t channel = 0; channel < song.channels; ++channel) {
                const auto found = cells.find({row, channel});
                if (found == cells.end()) {
                    // XM stores a cell for every channel of every row, and a reader keeps its
                    // place by counting them, so an empty cell still takes this one byte.
                    b.push_back(0x80);
                    continue;
                }
                const Cell& cell = found->second;
                // The low bits tell which bytes follow: 1 note, 2 instrument, 8 effect, 16
                // parameter. Effect and parameter are always written, so a cell with note and
                // instrument starts with 0x9B.
                b.push_back(0x80 | (cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) | 0x08 | 0x10);
                if (cell.note) b.push_back(cell.note);
                if (cell.instrument) b.push_back(cell.instrument);
                b.push_back(cell.effect);
                b.push_back(cell.param);
            }
        }
        // Unlike S3M's, this length leaves out the header: 64 rows of 4 empty channels give 256.
        Put16(b, at + 7, static_cast<unsigned>(b.size() - at - 9));
    }
    // One instrument per sample.
    for (const SampleSpec& sample : song.samples) {
        const size_t at = b.size();
        image.instrumentAt.push_back(at);
        Append(b, 263);
        Put32(b, at, 263);
        PutText(b, at + 4, "instrument");
        Put16(b, at + 27, 1);
        Put32(b, at + 29, 40);
        const size_t header = b.size();
        image.sampleHeaderAt.push_back(header);
        Append(b, 40);
        Put32(b, header, sample.bytes);
        Put32(b, header + 4, sample.loopStart);
        // XM stores the loop's length where S3M and IT store its end: 16 to 48 becomes 32.
        Put32(b, header + 8, sample.loopEnd ? sample.loopEnd - sample.loopStart : 0);
        b[header + 12] = 64;
        b[header + 14] = sample.loopEnd ? 1 : 0;
        PutText(b, header + 18, "sample");
        image.sampleDataAt.push_back(b.size());
        // XM samples are stored as differences, so a run of ones is a rising ramp.
        Append(b, sample.bytes, 1);
    }
    return image;
}

// IT points to its parts by plain byte offsets in 32 bits, so nothing needs aligning.
Image BuildIt(const Song& song) {
    Image image;
    Bytes& b = image.bytes;
    b.assign(0xC0, 0);
    PutText(b, 0, "IMPM");
    PutText(b, 4, "song");
    Put16(b, 0x20, static_cast<unsigned>(song.orders.size()));
    Put16(b, 0x24, static_cast<unsigned>(song.samples.size()));
    Put16(b, 0x26, static_cast<unsigned>(song.patterns.size()));
    Put16(b, 0x28, 0x0214);
    Put16(b, 0x2A, 0x0214);
    Put16(b, 0x2C, 0x09);
    b[0x30] = 128;
    b[0x31] = 48;
    b[0x32] = song.speed;
    b[0x33] = song.tempo;
    for (size_t c = 0; c < 64; ++c) b[0x40 + c] = 32, b[0x80 + c] = 64;
    b.insert(b.end(), song.orders.begin(), song.orders.end());
    const size_t pointers = b.size();
    Append(b, 4 * (song.samples.size() + song.patterns.size()));
    for (size_t s = 0; s < song.samples.size(); ++s) {
        const size_t at = b.size();
        image.sampleHeaderAt.push_back(at);
        Put32(b, pointers + 4 * s, static_cast<uint32_t>(at));
        Append(b, 0x50);
        PutText(b, at, "IMPS");
        b[at + 0x11] = 64;
        b[at + 0x12] = static_cast<uint8_t>(0x01 | (song.samples[s].loopEnd ? 0x10 : 0));
        b[at + 0x13] = 64;
        PutText(b, at + 0x14, "sample");
        b[at + 0x2E] = 1;
        Put32(b, at + 0x30, song.samples[s].bytes);
        Put32(b, at + 0x34, song.samples[s].loopStart);
        Put32(b, at + 0x38, song.samples[s].loopEnd);
        Put32(b, at + 0x3C, 8363);
    }
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const size_t at = b.size();
        image.patternAt.push_back(at);
        Put32(b, pointers + 4 * (song.samples.size() + p), static_cast<uint32_t>(at));
        Append(b, 8);
        Put16(b, at + 2, song.patterns[p].rows);
        const auto cells = CellMap(song.patterns[p]);
        for (uint16_t row = 0; row < song.patterns[p].rows; ++row) {
            for (const auto& [key, cell] : cells) {
                if (key.first != row) continue;
                // Channels count from one, which keeps channel 0 (0x81) apart from the zero that
                // ends a row. The high bit announces a mask byte, so no cell depends on the mask
                // last used on its channel.
                b.push_back(static_cast<uint8_t>(0x80 | (cell.channel + 1)));
                b.push_back(static_cast<uint8_t>((cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) | 0x08));
                if (cell.note) b.push_back(cell.note);
                if (cell.instrument) b.push_back(cell.instrument);
                b.push_back(cell.effect);
                b.push_back(cell.param);
            }
            b.push_back(0);
        }
        // The eight header bytes are not counted: an empty pattern of 64 rows has length 64.
        Put16(b, at, static_cast<unsigned>(b.size() - at - 8));
    }
    for (size_t s = 0; s < song.samples.size(); ++s) {
        image.sampleDataAt.push_back(b.size());
        // Patches the sample header written earlier, now that its data has a place.
        Put32(b, image.sampleHeaderAt[s] + 0x48, static_cast<uint32_t>(b.size()));
        Append(b, song.samples[s].bytes, 2);
    }
    return image;
}

// Channel c loops over rows 0 to c + 2, so each channel's loop runs again all those of the
// channels before it. Pattern 0 must exist and have at least channels + 2 rows. The song's channel
// count is raised if needed, not lowered.
void AddNestedLoops(Song& song, uint8_t channels) {
    song.channels = std::max(song.channels, channels);
    for (uint8_t c = 0; c < channels; ++c) {
        song.patterns[0].cells.push_back({0, c, 19, 0xB0});
        song.patterns[0].cells.push_back({uint16_t(c + 2), c, 19, 0xBF});
    }
}

}  // namespace songimages
