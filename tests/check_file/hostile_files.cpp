#include "hostile_files.h"

#include <functional>

namespace hostile {
namespace {

using fixtures::Bytes;
using fixtures::ImageWriter;

Bytes Cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

Bytes Text(const std::string& text, size_t size) {
    Bytes bytes(size, 0);
    ImageWriter(bytes).Text(0, text, std::min(text.size(), size));
    return bytes;
}

// MOD ----------------------------------------------------------------------

std::vector<NamedFile> ModFiles() {
    fixtures::ModSpec lengthZero;
    lengthZero.names = {"kick", "snare"};
    lengthZero.songLength = 0;
    lengthZero.orders = {7, 3};  // beyond the song length: not counted
    lengthZero.channels = 1;

    // 255 claims more entries than the 128 of the table; the scan stops at
    // them and never reads the signature after the table as orders.
    fixtures::ModSpec length255;
    length255.names = {"a"};
    length255.songLength = 255;
    for (uint8_t i = 0; i < 128; ++i) length255.orders.push_back(i % 11);
    length255.channels = 1;

    fixtures::ModSpec control;
    control.title = ControlName(20);
    control.names = {ControlName(22), std::string(22, '\xFF'), "\x02Unexpected EOF"};
    control.channels = 1;

    fixtures::ModSpec header;
    header.names = {"only the header"};
    header.songLength = 2;
    header.orders = {0, 1};

    return {
        {"mod-song-length-0.mod", fixtures::BuildMod(lengthZero).bytes},
        {"mod-song-length-255.mod", fixtures::BuildMod(length255).bytes},
        {"mod-names-control.mod", fixtures::BuildMod(control).bytes},
        {"size-1083-mk.mod", Cut(fixtures::BuildMod(header).bytes, 1083)},
        {"size-1084-mk.mod", Cut(fixtures::BuildMod(header).bytes, 1084)},
    };
}

// Files of a few bytes ---------------------------------------------------

std::vector<NamedFile> SmallFiles() {
    Bytes it47(47, 0);
    ImageWriter w47(it47);
    w47.Text(0, "IMPM", 4);
    w47.Text(4, "short", 5);
    w47.U16(40, 0x0214);
    w47.U16(42, 0x0200);
    w47.U16(44, 0x0001);
    w47.U8(46, 0x01);  // message attached; its length lies beyond the end

    Bytes scr47(47, 0);
    ImageWriter(scr47).Text(44, "SCR", 3);

    Bytes s3m48(48, 0);
    ImageWriter w48(s3m48);
    w48.Text(0, "tiny", 4);
    w48.U8(29, 16);
    w48.U16(38, 0x0001);
    w48.U16(40, 0x1320);
    w48.U16(42, 1);
    w48.Text(44, "SCRM", 4);

    Bytes itMk(1084, 0);
    ImageWriter(itMk).Text(0, "IMPM", 4);
    ImageWriter(itMk).Text(1080, "M.K.", 4);

    return {
        {"size-0.mod", {}},
        {"size-3-imp.it", Text("IMP", 3)},
        {"size-4-impm.it", Text("IMPM", 4)},
        {"size-4-mk.mod", Text("M.K.", 4)},
        {"size-15-extended-module.xm", Text("Extended Module", 15)},
        {"size-16-extended-module.xm", Text("Extended Module:", 16)},
        {"size-47-scr.s3m", scr47},
        {"size-47-impm.it", it47},
        {"size-48-scrm.s3m", s3m48},
        {"size-1084-impm-mk.it", itMk},
    };
}

// S3M ----------------------------------------------------------------------

std::vector<NamedFile> S3mFiles() {
    fixtures::S3mSpec empty;
    empty.orders = {};
    empty.patterns = 0;

    fixtures::S3mSpec one;
    one.names = {"lead"};
    Bytes counts = fixtures::BuildS3m(one).bytes;
    for (size_t at : {32, 34, 36}) fixtures::PutU16(counts, at, 0xFFFF);

    // Five instruments, table at 99, headers at 128 + 80 x j.  Entries: 0
    // (the name field is header bytes 48..75), 2 (bytes 80..95: channel
    // settings of 255), 5 (byte 128: the first header's type and file
    // name), the fourth's own, 0xFFFF (past the end).
    fixtures::S3mSpec five;
    five.names = {"first", "second", "third", "fourth", "fifth"};
    Bytes positions = fixtures::BuildS3m(five).bytes;
    fixtures::PutU16(positions, 99, 0);
    fixtures::PutU16(positions, 101, 2);
    fixtures::PutU16(positions, 103, 5);
    fixtures::PutU16(positions, 107, 0xFFFF);

    fixtures::S3mSpec control;
    control.names = {ControlName(28), std::string(28, '\r')};

    // Two instruments: table at 99, headers at 112 and 192, names at 160 and
    // 240.
    fixtures::S3mSpec two;
    two.names = {"lead", "bass"};
    const Bytes whole = fixtures::BuildS3m(two).bytes;

    Bytes impm = fixtures::BuildS3m(one).bytes;
    ImageWriter(impm).Text(0, "IMPM", 4);
    Bytes xm = fixtures::BuildS3m(one).bytes;
    ImageWriter(xm).Text(0, "Extended Module:", 16);

    return {
        {"s3m-counts-0.s3m", fixtures::BuildS3m(empty).bytes},
        {"s3m-counts-65535.s3m", counts},
        {"s3m-positions.s3m", positions},
        {"s3m-names-control.s3m", fixtures::BuildS3m(control).bytes},
        {"s3m-cut-inside-table.s3m", Cut(whole, 100)},
        {"s3m-cut-at-first-name.s3m", Cut(whole, 160)},
        {"s3m-cut-in-first-name.s3m", Cut(whole, 170)},
        {"s3m-cut-after-first-name.s3m", Cut(whole, 188)},
        {"collide-scrm-impm.s3m", impm},
        {"collide-scrm-xm.s3m", xm},
    };
}

// XM -----------------------------------------------------------------------

// The 80-byte file header: 4 channels, song length 3, tempo 6, BPM 125; the
// walk starts at 60 + headerSize.
Bytes XmHead(uint32_t headerSize, uint16_t patterns, uint16_t instruments) {
    Bytes bytes;
    ImageWriter w(bytes);
    w.Text(0, "Extended Module: ", 17);
    w.Text(17, "hostile", 20);
    w.U8(37, 0x1A);
    w.Text(38, "hostile tracker", 20);
    w.U16(58, 0x0104);
    w.U32(60, headerSize);
    w.U16(64, 3);
    w.U16(68, 4);
    w.U16(70, patterns);
    w.U16(72, instruments);
    w.U16(76, 6);
    w.U16(78, 125);
    return bytes;
}

void PutXmInstrument(Bytes& bytes, size_t at, uint32_t size, const std::string& name, uint16_t samples,
                     uint32_t sampleHeaderSize) {
    ImageWriter w(bytes);
    w.U32(at, size);
    w.Text(at + 4, name, 22);
    w.U16(at + 27, samples);
    if (samples != 0) w.U32(at + 29, sampleHeaderSize);
}

void PutXmSample(Bytes& bytes, size_t at, uint32_t length, const std::string& name) {
    ImageWriter w(bytes);
    w.U32(at, length);
    w.Text(at + 18, name, 22);
}

void PutXmPattern(Bytes& bytes, size_t at, uint32_t length, uint16_t packed) {
    ImageWriter w(bytes);
    w.U32(at, length);
    w.U16(at + 5, 64);
    w.U16(at + 7, packed);
}

Bytes Grown(Bytes bytes, size_t size) {
    ImageWriter(bytes).Reach(size);
    return bytes;
}

// Header sizes that start the walk inside the file header, or 2^31 on, or
// just before 60.
std::vector<NamedFile> XmHeaderSizeFiles() {
    // Walk at 60: the instrument's name is bytes 64..85, song length "AB"
    // and restart "C".
    Bytes size0 = XmHead(0, 0, 1);
    fixtures::PutU16(size0, 64, 0x4241);
    fixtures::PutU16(size0, 66, 0x0043);
    // Walk at 61: size bytes 61..64 (0), name from 65: "A", restart "BC",
    // channels 4.
    Bytes size1 = XmHead(1, 0, 1);
    fixtures::PutU16(size1, 64, 0x4100);
    fixtures::PutU16(size1, 66, 0x4342);
    // Walk at 72: size 1 (instrument count, flags 0), name from 76: tempo 6.
    Bytes size12 = XmHead(12, 0, 1);
    // Walk at 59: size 0xFFFFFF01 from version and header size, name 0xFF
    // then song length "AB".
    Bytes size4g = XmHead(0xFFFFFFFF, 0, 1);
    fixtures::PutU16(size4g, 64, 0x4241);
    return {
        {"xm-header-size-0.xm", Grown(size0, 100)},   {"xm-header-size-1.xm", Grown(size1, 100)},
        {"xm-header-size-12.xm", Grown(size12, 110)}, {"xm-header-size-2g.xm", Grown(XmHead(0x80000000, 1, 1), 400)},
        {"xm-header-size-4g.xm", Grown(size4g, 100)},
    };
}

std::vector<NamedFile> XmWalkFiles() {
    std::vector<NamedFile> files;
    auto add = [&files](const char* name, uint32_t headerSize, uint16_t patterns, uint16_t instruments, size_t size,
                        const std::function<void(Bytes&)>& records) {
        Bytes bytes = XmHead(headerSize, patterns, instruments);
        records(bytes);
        files.push_back({name, Grown(bytes, size)});
    };
    add("xm-counts-0.xm", 20, 0, 0, 80, [](Bytes&) {});
    add("xm-counts-65535-cut.xm", 276, 65535, 65535, 336, [](Bytes&) {});
    // A pattern of header length 0 and no data at 80, read again and again,
    // then read as an instrument of size 0 named "ab" (its packing type and
    // row count), again and again.  The host field's 4095 bytes end inside a
    // name line.
    add("xm-65535-patterns-in-place.xm", 20, 65535, 65535, 120, [](Bytes& b) { ImageWriter(b).Text(84, "ab", 2); });
    // Length 1: the second pattern starts at 81 (length 0, no data), and so
    // does the instrument, named by the first pattern's row count 64 ('@').
    add("xm-pattern-length-1.xm", 20, 2, 1, 120, [](Bytes& b) { PutXmPattern(b, 80, 1, 0); });
    // 0xFFFFFFFF - 9 + 10 is 0 in 32 bits: the instrument follows the 9 bytes.
    add("xm-pattern-length-4g.xm", 20, 1, 1, 118, [](Bytes& b) {
        PutXmPattern(b, 80, 0xFFFFFFFF, 10);
        PutXmInstrument(b, 89, 29, "after", 0, 0);
    });
    add("xm-pattern-length-2g.xm", 20, 1, 1, 200, [](Bytes& b) {
        PutXmPattern(b, 80, 0x80000000, 0);
        PutXmInstrument(b, 89, 29, "never", 0, 0);
    });
    add("xm-packed-past-end.xm", 20, 1, 1, 200, [](Bytes& b) {
        PutXmPattern(b, 80, 9, 0xFFFF);
        PutXmInstrument(b, 89, 29, "never", 0, 0);
    });
    // The second pattern's header, at 389, is cut after its length
    // 0xFFFFFF00.  Walked on with the missing bytes as zeros, it would step
    // back 265 bytes onto a third pattern header inside the first one's data,
    // and then onto an instrument "hidden": the cut must end the walk.
    add("xm-pattern-cut-steps-back.xm", 20, 3, 1, 393, [](Bytes& b) {
        PutXmPattern(b, 80, 9, 300);
        PutXmPattern(b, 128, 9, 0);
        PutXmInstrument(b, 137, 29, "hidden", 0, 0);
        ImageWriter(b).U32(389, 0xFFFFFF00);
    });
    add("xm-packed-past-end-no-instruments.xm", 20, 1, 0, 200, [](Bytes& b) { PutXmPattern(b, 80, 9, 0xFFFF); });
    add("xm-instrument-size-0.xm", 20, 0, 3, 120, [](Bytes& b) { PutXmInstrument(b, 80, 0, "self", 0, 0); });
    // Size 1: the next instrument starts at 81, its size 0x6F000000 ("o" of
    // "one"), its name "ne".
    add("xm-instrument-size-1.xm", 20, 0, 2, 120, [](Bytes& b) { PutXmInstrument(b, 80, 1, "one", 0, 0); });
    // Size 28: the next instrument starts at 108, the last byte of the
    // sample count; byte 109 makes its size 256.
    add("xm-instrument-size-28.xm", 20, 0, 2, 140, [](Bytes& b) {
        PutXmInstrument(b, 80, 28, "A", 0, 0);
        ImageWriter w(b);
        w.U8(109, 1);
        w.Text(112, "B", 22);
    });
    add("xm-instrument-size-2g.xm", 20, 0, 2, 120, [](Bytes& b) { PutXmInstrument(b, 80, 0x80000000, "far", 0, 0); });
    // Sample header size 0: three samples that are all the header at 113;
    // their lengths (3 x 20) lead past it to the next instrument at 173.
    add("xm-sample-header-size-0.xm", 20, 0, 2, 210, [](Bytes& b) {
        PutXmInstrument(b, 80, 33, "zero", 3, 0);
        PutXmSample(b, 113, 20, "s");
        PutXmInstrument(b, 173, 29, "next", 0, 0);
    });
    // Sample header size 1: headers one byte apart, their names shifted.
    add("xm-sample-header-size-1.xm", 20, 0, 1, 160, [](Bytes& b) {
        PutXmInstrument(b, 80, 33, "one", 2, 1);
        PutXmSample(b, 113, 0, "abcdef");
    });
    add("xm-sample-header-size-2g.xm", 20, 0, 1, 160, [](Bytes& b) {
        PutXmInstrument(b, 80, 33, "inst", 2, 0x80000000);
        PutXmSample(b, 113, 0, "first");
    });
    add("xm-65535-samples-cut.xm", 20, 0, 1, 193, [](Bytes& b) {
        PutXmInstrument(b, 80, 33, "many", 65535, 40);
        PutXmSample(b, 113, 0, "s0");
        PutXmSample(b, 153, 0, "s1");
    });
    add("xm-65535-samples-in-place.xm", 20, 0, 1, 160, [](Bytes& b) {
        PutXmInstrument(b, 80, 33, "many", 65535, 0);
        PutXmSample(b, 113, 0, "sample");
    });
    return files;
}

// Header to 336, patterns at 336 and 409, "lead" at 482 with sample headers
// at 745 and 785 and data to 985, "pad" at 985 with its sample header at 1248
// and data to 1318.
std::vector<NamedFile> XmCutFiles() {
    fixtures::XmSpec spec;
    spec.instruments = {{"lead", {{"lead a", 100}, {"lead b", 60}}, 0, 40}, {"pad", {{"pad a", 30}}, 0, 40}};
    const Bytes whole = fixtures::BuildXm(spec).bytes;

    fixtures::XmSpec big;
    big.instruments = {{"big", {{"long sample", 2000}}, 0, 40}};
    Bytes mk = fixtures::BuildXm(big).bytes;
    ImageWriter(mk).Text(1080, "M.K.", 4);  // inside the sample data

    fixtures::XmSpec control;
    control.tracker = ControlName(20);
    control.instruments = {{ControlName(22), {{ControlName(22), 16}, {std::string(22, '\xFF'), 16}}, 0, 40}};

    return {
        {"xm-names-control.xm", fixtures::BuildXm(control).bytes},
        {"xm-cut-at-80.xm", Cut(whole, 80)},
        {"xm-cut-before-first-instrument.xm", Cut(whole, 482)},
        {"xm-cut-before-sample-headers.xm", Cut(whole, 745)},
        {"xm-cut-in-last-sample-header.xm", Cut(whole, 1287)},
        {"xm-cut-before-last-sample-data.xm", Cut(whole, 1288)},
        {"collide-xm-mk.xm", mk},
    };
}

// IT -----------------------------------------------------------------------

std::vector<NamedFile> ItFiles() {
    fixtures::ItSpec empty;
    empty.orders = {};
    empty.patterns = 0;

    fixtures::ItSpec one;
    one.instrumentNames = {"i"};
    one.sampleNames = {"s"};
    Bytes counts = fixtures::BuildIt(one).bytes;
    for (size_t at : {32, 34, 36, 38}) fixtures::PutU16(counts, at, 0xFFFF);

    // Sample table at 194.  Positions 0 and 4 put the name inside the header
    // (title bytes 16.. and 20..), 0x7FFFFFF0 + 20 lies past 2^31.
    fixtures::ItSpec alphabet;
    alphabet.title = kAlphabet;
    alphabet.sampleNames = {"s0", "s1", "s2", "s3"};
    Bytes positions = fixtures::BuildIt(alphabet).bytes;
    fixtures::PutU32(positions, 194, 0);
    fixtures::PutU32(positions, 198, 4);
    fixtures::PutU32(positions, 206, 0x7FFFFFF0);
    // 2^31 + 4: position 4 if the top bit were lost.
    Bytes position2g = fixtures::BuildIt(alphabet).bytes;
    fixtures::PutU32(position2g, 198, 0x80000004);

    // Position + 20 (sample name) or + 32 (instrument name) is 2^32: 0 when
    // added in 32 bits.
    fixtures::ItSpec twoSamples;
    twoSamples.sampleNames = {"s0", "s1"};
    Bytes sampleWraps = fixtures::BuildIt(twoSamples).bytes;
    fixtures::PutU32(sampleWraps, 198, 0xFFFFFFEC);
    fixtures::ItSpec twoInstruments;
    twoInstruments.sampleNames = {"s0"};
    twoInstruments.instrumentNames = {"i0", "i1"};
    Bytes instrumentWraps = fixtures::BuildIt(twoInstruments).bytes;
    fixtures::PutU32(instrumentWraps, 194, 0xFFFFFFE0);

    // A song message of 65535 bytes at positions past the end, and one that
    // starts in the last 8 bytes (sample data, 'U').
    fixtures::ItSpec message = one;
    message.special = 1;
    Bytes messagePastEnd = fixtures::BuildIt(message).bytes;
    fixtures::PutU16(messagePastEnd, 54, 0xFFFF);
    fixtures::PutU32(messagePastEnd, 56, 0x00100000);
    Bytes message4g = messagePastEnd;
    fixtures::PutU32(message4g, 56, 0xFFFFFFFF);
    Bytes messageRuns = messagePastEnd;
    fixtures::PutU32(messageRuns, 56, static_cast<uint32_t>(messageRuns.size() - 8));

    fixtures::ItSpec control;
    control.sampleNames = {ControlName(26), std::string(26, '\n')};
    control.instrumentNames = {std::string(26, '\xFF'), "\x01Samples"};

    // Instrument table at 194, sample table at 202, instrument headers at
    // 214 and 768, sample headers at 1322 and 1402 (names at +20).
    fixtures::ItSpec two;
    two.instrumentNames = {"i0", "i1"};
    two.sampleNames = {"s0", "s1"};
    const Bytes whole = fixtures::BuildIt(two).bytes;

    return {
        {"it-counts-0.it", fixtures::BuildIt(empty).bytes},
        {"it-counts-65535.it", counts},
        {"it-sample-positions.it", positions},
        {"it-sample-position-2g.it", position2g},
        {"it-sample-position-wraps.it", sampleWraps},
        {"it-instrument-position-wraps.it", instrumentWraps},
        {"it-message-65535-past-end.it", messagePastEnd},
        {"it-message-position-4g.it", message4g},
        {"it-message-runs-past-end.it", messageRuns},
        {"it-names-control.it", fixtures::BuildIt(control).bytes},
        {"it-cut-inside-sample-table.it", Cut(whole, 204)},
        {"it-cut-at-first-sample-name.it", Cut(whole, 1342)},
        {"it-cut-in-first-sample-name.it", Cut(whole, 1350)},
        {"it-cut-after-first-sample-name.it", Cut(whole, 1368)},
        {"it-cut-after-last-sample-name.it", Cut(whole, 1448)},
    };
}

}  // namespace

std::string ControlName(size_t width) {
    static constexpr char kControls[] = {'\x01', '\x02', '\x0A', '\x0D', '\xFF'};
    std::string name;
    for (size_t i = 0; i < width; ++i) name += kControls[i % sizeof kControls];
    return name;
}

std::vector<NamedFile> HostileFiles() {
    std::vector<NamedFile> files;
    for (auto part : {ModFiles, SmallFiles, S3mFiles, XmHeaderSizeFiles, XmWalkFiles, XmCutFiles, ItFiles}) {
        std::vector<NamedFile> more = part();
        files.insert(files.end(), more.begin(), more.end());
    }
    return files;
}

}  // namespace hostile
