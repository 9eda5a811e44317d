// Every file of tests/regressions/hostile through inCheckFile of the staged
// module.dec, each against its expected result in the table below: the
// status, the type name, the title tag and the exact information text (or,
// for the texts the host field cuts, the text cut as the field cuts it).  A
// file without an entry, or an entry without its file, fails the test, so a
// crash file dropped into the folder needs its expectation written down.
//
// Each file is also checked over a memory image of its bytes, which must give
// the same record, and the host allocator must hold no more blocks after the
// call than before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "check_file.h"
#include "check_record.h"
#include "crafted_files.h"
#include "hostcore_testing.h"
#include "hostile_files.h"
#include "plugin_loader.h"
#include "temporary_file.h"
#include "xmodhelp.h"

namespace {

using Lines = std::vector<std::string>;
using hostile::ControlName;

// Each check asks for the type name, the information text and the title together, so one call
// covers every part that the table can state.
constexpr uint32_t kAllFields = cfTypeName | cfInfo | cfTitle;
const std::string kError = "\x02Unexpected EOF";
const std::string kGeneral = "\x01General Info";
const std::string kInstruments = "\x01Instruments";
const std::string kSamples = "\x01Samples";

// Each line with its line feed.
std::string Text(const Lines& lines) {
    std::string text;
    // The last line gets its line feed too. An empty string becomes a lone line feed, which is how
    // the tables write blank lines and empty names, and an empty list gives an empty text.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The left list is taken by value, so appending never changes a shared constant such as
// kXmNoInstruments. A bare braced list cannot be an operand of +, which is why the tables spell
// out Lines{...} there.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Mostly used for runs of empty names: a MOD always lists 31, so two real names are followed by
// Repeated("", 29). A count of 0 gives an empty list.
Lines Repeated(const std::string& line, size_t count) { return Lines(count, line); }

// The general text already ends with a line feed, so the extra one makes a blank line. Detail
// lists begin with a 0x01 heading, which gives the "\n\n\x01" sequence that ExpectWellFormed looks
// for.
std::string Info(const Lines& general, const Lines& detail) { return Text(general) + "\n" + Text(detail); }

// What the Info field holds of a longer text: the longest run of whole lines
// within 4095 bytes.
std::string AsTheFieldHoldsIt(const std::string& text) {
    // One byte of the field is left for the closing 0 byte.
    const size_t room = sizeof(TCheckFileRec::Info) - 1;
    if (text.size() <= room) return text;
    // The search starts at index room - 1, so the line feed it finds still fits when kept: one at
    // index 4094 gives exactly 4095 bytes. If the first 4095 bytes held no line feed, npos + 1
    // would wrap to 0 and the result would be empty.
    return text.substr(0, text.rfind('\n', room - 1) + 1);
}

std::string N(long n) { return std::to_string(n); }

// General texts ------------------------------------------------------------

Lines ModGeneral(int patterns, int orders) {
    // Channels and instruments are fixed because the M.K. layout has 4 channels and 31 instrument
    // slots whatever the file holds. Only the two counts read from the order data vary.
    return {kGeneral, "Channels Number: 4", "Patterns Number: " + N(patterns), "Orders Number: " + N(orders),
            "Instruments Number: 31"};
}

// S3M of the fixture builder's header: 8 channels, version 0x1320, song flags
// 0x0008, byte 51 0xB0.
Lines S3mGeneral(long patterns, long orders, long instruments) {
    // Version 0x1320 shows its low three hex digits as 3.20. Flag value 0x0008 is bit 3 alone,
    // hence only "Vol 0 Mix Opt" is on, and the top bit of 0xB0 gives "Stereo". Without that byte,
    // as in size-48-scrm.s3m, the line reads "Mono".
    return {kGeneral,
            "Channels Number: 8",
            "Patterns Number: " + N(patterns),
            "Orders Number: " + N(orders),
            "Instruments Number: " + N(instruments),
            "",
            "Created with ST: 3.20",
            "File Type: Module",
            "Samples Unsigned",
            "",
            "Master Volume: 48",
            "Master Multiplier: 0",
            "Initial Speed: 6",
            "Initial Tempo: 125",
            "",
            "Flags:",
            "  0. ST2 Vibrato: Off",
            "  1. ST2 Tempo: Off",
            "  2. Linear Slides",
            "  3. Vol 0 Mix Opt: On",
            "  4. Amiga Limits: Off",
            "  5. Filter/SFX: Off",
            "  6. Stereo"};
}

// XM of the fixture builder's header (8 channels, 2 patterns, 2 orders).
Lines XmFixtureGeneral(int instruments) {
    // The tracker must stay at index 6, after the heading, four counts and a blank line, because
    // NamedTracker replaces it by position. Version 260 is 0x0104 in decimal.
    return {kGeneral,
            "Channels Number: 8",
            "Patterns Number: 2",
            "Orders Number: 2",
            "Instruments Number: " + N(instruments),
            "",
            "Tracker: FastTracker v2.00",
            "Version: 260",
            "",
            "Initial BPM: 125",
            "Initial Tempo: 6"};
}

Lines NamedTracker(Lines general, const std::string& tracker) {
    // Index 6 is the tracker line of the XM general list. The list is a copy, so the caller's own
    // lines keep their tracker.
    general[6] = "Tracker: " + tracker;
    return general;
}

// XM of the hand-made header of hostile_files.cpp (4 channels).
Lines XmGeneral(long patterns, long instruments, long orders = 3) {
    // The order count is a parameter because some files lay an instrument over the header, so that
    // the bytes of the count are also letters of a name. Passing 0x4241 prints 16961, and its
    // bytes in the file are 'A' and 'B'.
    return {kGeneral,
            "Channels Number: 4",
            "Patterns Number: " + N(patterns),
            "Orders Number: " + N(orders),
            "Instruments Number: " + N(instruments),
            "",
            "Tracker: hostile tracker",
            "Version: 260",
            "",
            "Initial BPM: 125",
            "Initial Tempo: 6"};
}

// Both headings appear even when there is nothing to list, each followed by a blank line. With
// names present the order is instruments, blank line, sample heading, blank line, samples.
const Lines kXmNoInstruments = {kInstruments, "", kSamples, ""};

// IT of the fixture builder's header: 16 channels, versions 0x0214 and
// 0x0200, song flags 0x000D.
Lines ItGeneral(long patterns, long orders, long instruments, long samples) {
    // Flag value 0x000D sets bits 0, 2 and 3: stereo, use instruments and linear slides. Bit 1 is
    // clear, so the mix option is off, and bit 4 is clear, which reads as "New IT Effects". The
    // version words print as hex digits, 0x0214 as 2.14.
    return {kGeneral,
            "Channels Number: 16",
            "Patterns Number: " + N(patterns),
            "Orders Number: " + N(orders),
            "Instruments Number: " + N(instruments),
            "Samples Number: " + N(samples),
            "",
            "Created with IT: 2.14",
            "Compatible with IT: 2.00",
            "",
            "Global Volume: 128",
            "Mix Volume: 48",
            "Initial Speed: 6",
            "Initial Tempo: 125",
            "Channel Separation: 128",
            "",
            "Flags:",
            "  0. Stereo",
            "  1. Vol 0 Mix Opt: Off",
            "  2. Use Instruments",
            "  3. Linear Slides",
            "  4. New IT Effects"};
}

// These lines are appended to the general list, so the message section comes before the samples.
// An empty message still leaves its own blank line, and Info adds another before the next heading.
Lines SongMessage(const std::string& message) { return {"Song Message Attached", "", "\x01Song Message", message}; }

// An IT header of zeros: every pan entry 0 is a channel that is on.
Lines ItZeroGeneral(const std::string& created, const std::string& compatible, const Lines& flags) {
    // Flags are passed in because size-47-impm.it still has its flag bytes while all later values
    // read as zero. The sample count must stay at index 5, where ScatteredItGeneral replaces it.
    return Lines{kGeneral,
                 "Channels Number: 64",
                 "Patterns Number: 0",
                 "Orders Number: 0",
                 "Instruments Number: 0",
                 "Samples Number: 0",
                 "",
                 "Created with IT: " + created,
                 "Compatible with IT: " + compatible,
                 "",
                 "Global Volume: 0",
                 "Mix Volume: 0",
                 "Initial Speed: 0",
                 "Initial Tempo: 0",
                 "Channel Separation: 0",
                 "",
                 "Flags:"} +
           flags;
}

const Lines kItFlagsOff = {"  0. Mono", "  1. Vol 0 Mix Opt: Off", "  2. Use Samples", "  3. Amiga Slides",
                           "  4. New IT Effects"};
// IT files list samples before instruments, the reverse of XM, and no blank line follows the last
// section.
const Lines kItNoNames = {kSamples, "", kInstruments};

// The table ------------------------------------------------------------------

struct Expected {
    // The defaults describe a refused file, so Refused can return an empty initializer and
    // Described sets only what differs.
    TStatus rc = rcNotSupported;
    TModuleType type = mtUnknown;
    std::string info;                  // the whole Info field
    // No value means that the title is not compared. That differs from "title=", which demands an
    // empty title.
    std::optional<std::string> title;  // the title tag, when checked
    // Turns off only the check that the error line comes last. The exact comparison of the text
    // still applies.
    bool namesLookLikeMarks = false;   // names begin with 0x01 / 0x02 or hold line feeds
};

Expected Refused() { return {}; }

Expected Described(TModuleType type, std::string info, std::optional<std::string> title = std::nullopt) {
    Expected e;
    e.rc = rcOK;
    e.type = type;
    e.info = std::move(info);
    e.title = std::move(title);
    return e;
}

using Table = std::vector<std::pair<std::string, Expected>>;

Expected WithMarkLikeNames(Expected e) {
    e.namesLookLikeMarks = true;
    return e;
}

// Sizes sit on either side of a signature's end: M.K. fills bytes 1080 to 1083, so 1083 bytes are
// refused and 1084 accepted, and SCRM fills bytes 44 to 47, so 47 are refused and 48 accepted.
// Header fields beyond the end read as 0 instead of failing, which is why four bytes "IMPM" give a
// full IT description. In MOD entries the written names and the repeated empty ones must add up to
// 31.
Table ModAndSmallFiles() {
    return {
        {"mod-song-length-0.mod",
         Described(mtMOD, Info(ModGeneral(1, 0), Lines{kInstruments, "kick", "snare"} + Repeated("", 29)))},
        {"mod-song-length-255.mod",
         Described(mtMOD, Info(ModGeneral(11, 255), Lines{kInstruments, "a"} + Repeated("", 30)))},
        {"mod-names-control.mod",
         WithMarkLikeNames(
             Described(mtMOD,
                       Info(ModGeneral(1, 1),
                            Lines{kInstruments, ControlName(22), std::string(22, '\xFF'), kError} + Repeated("", 28)),
                       "title=" + ControlName(20)))},
        {"size-1083-mk.mod", Refused()},
        {"size-1084-mk.mod",
         Described(mtMOD, Info(ModGeneral(2, 2), Lines{kInstruments, "only the header"} + Repeated("", 30)),
                   "title=mod title")},
        {"size-0.mod", Refused()},
        {"size-3-imp.it", Refused()},
        {"size-4-impm.it", Described(mtIT, Info(ItZeroGeneral("0.00", "0.00", kItFlagsOff), kItNoNames), "title=")},
        {"size-4-mk.mod", Refused()},
        {"size-15-extended-module.xm", Refused()},
        {"size-16-extended-module.xm", Described(mtXM,
                                                 Info({kGeneral, "Channels Number: 0", "Patterns Number: 0",
                                                       "Orders Number: 0", "Instruments Number: 0", "", "Tracker: ",
                                                       "Version: 0", "", "Initial BPM: 0", "Initial Tempo: 0"},
                                                      kXmNoInstruments),
                                                 "title=")},
        {"size-47-scr.s3m", Refused()},
        // The header read ends at 46: special flags 0x0001 from byte 46, the
        // message length beyond the end (0).
        {"size-47-impm.it", Described(mtIT,
                                      Info(ItZeroGeneral("2.14", "2.00",
                                                         {"  0. Stereo", "  1. Vol 0 Mix Opt: Off", "  2. Use Samples",
                                                          "  3. Amiga Slides", "  4. New IT Effects"}) +
                                               SongMessage(""),
                                           kItNoNames),
                                      "title=short")},
        // Bytes 48 on (volumes, speeds, channel settings) lie beyond the end.
        {"size-48-scrm.s3m", Described(mtS3M,
                                       Info({kGeneral,
                                             "Channels Number: 32",
                                             "Patterns Number: 0",
                                             "Orders Number: 0",
                                             "Instruments Number: 0",
                                             "",
                                             "Created with ST: 3.20",
                                             "File Type: Module",
                                             "Samples Signed",
                                             "",
                                             "Master Volume: 0",
                                             "Master Multiplier: 0",
                                             "Initial Speed: 0",
                                             "Initial Tempo: 0",
                                             "",
                                             "Flags:",
                                             "  0. ST2 Vibrato: On",
                                             "  1. ST2 Tempo: Off",
                                             "  2. Linear Slides",
                                             "  3. Vol 0 Mix Opt: Off",
                                             "  4. Amiga Limits: Off",
                                             "  5. Filter/SFX: Off",
                                             "  6. Mono"},
                                            {kInstruments}),
                                       "title=tiny")},
        {"size-1084-impm-mk.it",
         Described(mtIT, Info(ItZeroGeneral("0.00", "0.00", kItFlagsOff), kItNoNames), "title=")},
    };
}

// In s3m-positions.s3m the name lies 48 bytes after the stored position, so position 0 reads the
// header itself: volume 48 is '0', then speed 6, tempo 125 as '}', and 0xB0. A cut file keeps the
// names read before the cut and then has the error line. In the collide files SCRM wins, and the
// other signature is merely title text.
Table S3mFiles() {
    return {
        {"s3m-counts-0.s3m", Described(mtS3M, Info(S3mGeneral(0, 0, 0), {kInstruments}))},
        {"s3m-counts-65535.s3m", Described(mtS3M, Info(S3mGeneral(65535, 65535, 65535), {kInstruments, kError}))},
        {"s3m-positions.s3m", WithMarkLikeNames(Described(
                                  mtS3M, Info(S3mGeneral(2, 3, 5), {kInstruments, "0\x06}\xB0", std::string(16, '\xFF'),
                                                                    "\x01SAMPLE0.WAV", "fourth", kError})))},
        {"s3m-names-control.s3m",
         WithMarkLikeNames(
             Described(mtS3M, Info(S3mGeneral(2, 3, 2), {kInstruments, ControlName(28), std::string(28, '\r')})))},
        {"s3m-cut-inside-table.s3m", Described(mtS3M, Info(S3mGeneral(2, 3, 2), {kInstruments, kError}))},
        {"s3m-cut-at-first-name.s3m", Described(mtS3M, Info(S3mGeneral(2, 3, 2), {kInstruments, kError}))},
        {"s3m-cut-in-first-name.s3m", Described(mtS3M, Info(S3mGeneral(2, 3, 2), {kInstruments, kError}))},
        {"s3m-cut-after-first-name.s3m", Described(mtS3M, Info(S3mGeneral(2, 3, 2), {kInstruments, "lead", kError}))},
        {"collide-scrm-impm.s3m",
         Described(mtS3M, Info(S3mGeneral(2, 3, 1), {kInstruments, "lead"}), "title=IMPMtitle")},
        {"collide-scrm-xm.s3m",
         Described(mtS3M, Info(S3mGeneral(2, 3, 1), {kInstruments, "lead"}), "title=Extended Module:")},
    };
}

// Steps of extreme size show in the names. Instrument size 0 reads the same instrument again
// ("self" three times), and size 1 moves one byte on, so "one" is followed by "ne". Sample header
// sizes act alike: "abcdef", then "bcdef". A failure while walking the instruments puts the error
// line straight after the names so far, and the sample section is left out.
Table XmFiles() {
    const std::string inPlacePatterns =
        Text(XmGeneral(65535, 65535)) + "\n" + Text(Lines{kInstruments} + Repeated("ab", 65535) + kXmNoInstruments);
    const std::string inPlaceSamples =
        Text(XmGeneral(0, 1)) + "\n" + Text(Lines{kInstruments, "many", "", kSamples, ""} + Repeated("sample", 65535));
    // The header size counts from its own field at byte 60, and an instrument's name starts 4
    // bytes into the instrument. Size 0 thus puts the name at byte 64, on the order count 0x4241,
    // giving "ABC". Size 1 starts at byte 65 and runs on to the channel count, "ABC\x04". Size 12
    // lands on the tempo, 6. The 4g file starts one byte early, at the size's own top byte 0xFF,
    // then "AB".
    return {
        {"xm-header-size-0.xm",
         Described(mtXM, Info(XmGeneral(0, 1, 0x4241), {kInstruments, "ABC", "", kSamples, ""}), "title=hostile")},
        {"xm-header-size-1.xm",
         Described(mtXM, Info(XmGeneral(0, 1, 0x4100), {kInstruments, "ABC\x04", "", kSamples, ""}))},
        {"xm-header-size-12.xm", Described(mtXM, Info(XmGeneral(0, 1), {kInstruments, "\x06", "", kSamples, ""}))},
        {"xm-header-size-2g.xm", Described(mtXM, Info(XmGeneral(1, 1), {kInstruments, kError}))},
        {"xm-header-size-4g.xm", Described(mtXM, Info(XmGeneral(0, 1, 0x4241), {kInstruments,
                                                                                "\xFF"
                                                                                "AB",
                                                                                "", kSamples, ""}))},
        {"xm-counts-0.xm", Described(mtXM, Info(XmGeneral(0, 0), kXmNoInstruments))},
        {"xm-counts-65535-cut.xm", Described(mtXM, Info(XmGeneral(65535, 65535), {kInstruments, kError}))},
        {"xm-65535-patterns-in-place.xm", Described(mtXM, AsTheFieldHoldsIt(inPlacePatterns))},
        {"xm-pattern-length-1.xm", Described(mtXM, Info(XmGeneral(2, 1), {kInstruments, "@", "", kSamples, ""}))},
        {"xm-pattern-length-4g.xm", Described(mtXM, Info(XmGeneral(1, 1), {kInstruments, "after", "", kSamples, ""}))},
        {"xm-pattern-length-2g.xm", Described(mtXM, Info(XmGeneral(1, 1), {kInstruments, kError}))},
        {"xm-packed-past-end.xm", Described(mtXM, Info(XmGeneral(1, 1), {kInstruments, kError}))},
        {"xm-pattern-cut-steps-back.xm", Described(mtXM, Info(XmGeneral(3, 1), {kInstruments, kError}))},
        {"xm-packed-past-end-no-instruments.xm", Described(mtXM, Info(XmGeneral(1, 0), kXmNoInstruments))},
        {"xm-instrument-size-0.xm",
         Described(mtXM, Info(XmGeneral(0, 3), {kInstruments, "self", "self", "self", "", kSamples, ""}))},
        {"xm-instrument-size-1.xm",
         Described(mtXM, Info(XmGeneral(0, 2), {kInstruments, "one", "ne", "", kSamples, ""}))},
        {"xm-instrument-size-28.xm",
         Described(mtXM, Info(XmGeneral(0, 2), {kInstruments, "A", "B", "", kSamples, ""}))},
        {"xm-instrument-size-2g.xm", Described(mtXM, Info(XmGeneral(0, 2), {kInstruments, "far", kError}))},
        {"xm-sample-header-size-0.xm",
         Described(mtXM, Info(XmGeneral(0, 2), {kInstruments, "zero", "next", "", kSamples, "", "s", "s", "s"}))},
        {"xm-sample-header-size-1.xm",
         Described(mtXM, Info(XmGeneral(0, 1), {kInstruments, "one", "", kSamples, "", "abcdef", "bcdef"}))},
        {"xm-sample-header-size-2g.xm", Described(mtXM, Info(XmGeneral(0, 1), {kInstruments, "inst", kError}))},
        {"xm-65535-samples-cut.xm", Described(mtXM, Info(XmGeneral(0, 1), {kInstruments, "many", kError}))},
        {"xm-65535-samples-in-place.xm", Described(mtXM, AsTheFieldHoldsIt(inPlaceSamples))},
        {"xm-names-control.xm",
         WithMarkLikeNames(Described(
             mtXM, Info(NamedTracker(XmFixtureGeneral(1), ControlName(20)),
                        {kInstruments, ControlName(22), "", kSamples, "", ControlName(22), std::string(22, '\xFF')})))},
        {"xm-cut-at-80.xm", Described(mtXM, Info(XmFixtureGeneral(2), {kInstruments, kError}))},
        {"xm-cut-before-first-instrument.xm", Described(mtXM, Info(XmFixtureGeneral(2), {kInstruments, kError}))},
        {"xm-cut-before-sample-headers.xm", Described(mtXM, Info(XmFixtureGeneral(2), {kInstruments, "lead", kError}))},
        {"xm-cut-in-last-sample-header.xm",
         Described(mtXM, Info(XmFixtureGeneral(2), {kInstruments, "lead", "pad", kError}))},
        {"xm-cut-before-last-sample-data.xm",
         Described(mtXM, Info(XmFixtureGeneral(2),
                              {kInstruments, "lead", "pad", "", kSamples, "", "lead a", "lead b", "pad a"}))},
        {"collide-xm-mk.xm",
         Described(mtXM, Info(XmFixtureGeneral(1), {kInstruments, "big", "", kSamples, "", "long sample"}),
                   "title=xm title")},
    };
}

Table ItFiles() {
    // The usual name lists of an IT with one sample and one instrument. The message files expect
    // them unchanged, since a message that cannot be read in full is no error.
    const Lines namesOfOne = {kSamples, "s", "", kInstruments, "i"};
    const Lines namesOfTwo = {kSamples, "s0", "s1", "", kInstruments, "i0", "i1"};
    // A sample name lies 20 bytes after its stored position, and the title starts at byte 4.
    // Position 0 therefore reads from byte 20, the title's letter 16, "QRSTUVWXYZ", and position 4
    // reads "UVWXYZ". An error among the samples ends the text before the instrument heading,
    // while a bad instrument position leaves the sample list whole.
    return {
        {"it-counts-0.it", Described(mtIT, Info(ItGeneral(0, 0, 0, 0), kItNoNames))},
        {"it-counts-65535.it", Described(mtIT, Info(ItGeneral(65535, 65535, 65535, 65535), {kSamples, kError}))},
        {"it-sample-positions.it",
         Described(mtIT, Info(ItGeneral(1, 2, 0, 4), {kSamples, "QRSTUVWXYZ", "UVWXYZ", "s2", kError}),
                   "title=" + hostile::kAlphabet)},
        {"it-sample-position-2g.it", Described(mtIT, Info(ItGeneral(1, 2, 0, 4), {kSamples, "s0", kError}))},
        {"it-sample-position-wraps.it", Described(mtIT, Info(ItGeneral(1, 2, 0, 2), {kSamples, "s0", kError}))},
        {"it-instrument-position-wraps.it",
         Described(mtIT, Info(ItGeneral(1, 2, 2, 1), {kSamples, "s0", "", kInstruments, kError}))},
        {"it-message-65535-past-end.it", Described(mtIT, Info(ItGeneral(1, 2, 1, 1) + SongMessage(""), namesOfOne))},
        {"it-message-position-4g.it", Described(mtIT, Info(ItGeneral(1, 2, 1, 1) + SongMessage(""), namesOfOne))},
        {"it-message-runs-past-end.it",
         Described(mtIT, Info(ItGeneral(1, 2, 1, 1) + SongMessage("UUUUUUUU"), namesOfOne))},
        {"it-names-control.it",
         WithMarkLikeNames(
             Described(mtIT, Info(ItGeneral(1, 2, 2, 2), {kSamples, ControlName(26), std::string(26, '\n'), "",
                                                          kInstruments, std::string(26, '\xFF'), "\x01Samples"})))},
        {"it-cut-inside-sample-table.it", Described(mtIT, Info(ItGeneral(1, 2, 2, 2), {kSamples, kError}))},
        {"it-cut-at-first-sample-name.it", Described(mtIT, Info(ItGeneral(1, 2, 2, 2), {kSamples, kError}))},
        {"it-cut-in-first-sample-name.it", Described(mtIT, Info(ItGeneral(1, 2, 2, 2), {kSamples, kError}))},
        {"it-cut-after-first-sample-name.it", Described(mtIT, Info(ItGeneral(1, 2, 2, 2), {kSamples, "s0", kError}))},
        {"it-cut-after-last-sample-name.it", Described(mtIT, Info(ItGeneral(1, 2, 2, 2), namesOfTwo))},
    };
}

std::map<std::string, Expected> ExpectedResults() {
    std::map<std::string, Expected> all;
    for (auto part : {ModAndSmallFiles, S3mFiles, XmFiles, ItFiles})
        for (auto& entry : part()) EXPECT_TRUE(all.insert(entry).second) << entry.first << " twice in the table";
    return all;
}

// Checking ---------------------------------------------------------------

const char* TypeName(TModuleType type) {
    // The type is used directly as the index, so these texts must keep the order of the
    // TModuleType values. A value past the last text gives an empty name.
    static const char* const kNames[] = {"ProTracker Module (MOD)", "ScreamTracker Module (S3M)",
                                         "FastTracker II Module (XM)", "ImpulseTracker Module (IT)"};
    return type < std::size(kNames) ? kNames[type] : "";
}

// Every line ends with a line feed; the text opens the general section and
// has the empty line before the detail text; the error line, if any, is the
// last line (unless names that imitate it are part of the expectation).
void ExpectWellFormed(const std::string& info, bool namesLookLikeMarks) {
    // Must come first and must be an ASSERT, since back() on an empty string is undefined. It
    // leaves only this function; the caller goes on to the exact comparison.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), '\n');
    // With start position 0, rfind can match only at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(info.rfind(kGeneral + "\n", 0), 0u);
    EXPECT_NE(info.find("\n\n\x01"), std::string::npos);
    // An instrument may be named exactly like the error line, as in mod-names-control.mod, where
    // 28 empty names follow it. The search below would take that name for the error.
    if (namesLookLikeMarks) return;
    const size_t error = info.find(kError + "\n");
    if (error != std::string::npos) {
        // The error line is 15 bytes plus its line feed, so in a text of 200 bytes it must start
        // at 184. As find returns the first match, a second error line fails too.
        EXPECT_EQ(error + kError.size() + 1, info.size()) << "the error line is the last line";
    }
}

// The folder comes from a macro set by the build and is read as UTF-8, whatever the system's code
// page is.
std::filesystem::path HostileFolder() { return std::filesystem::u8path(HOSTILE_REGRESSIONS); }

fixtures::Bytes ReadWhole(const std::filesystem::path& path) {
    // Binary mode keeps 0x0D and 0x0A bytes as they are; these files hold both inside names. The
    // stream buffer iterators likewise skip no white space. A file that cannot be opened gives an
    // empty result.
    std::ifstream in(path, std::ios::binary);
    return fixtures::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the staged module on the path, then CheckOpenFile on the bytes, and only then compares with
// the table. An ASSERT here ends the check of this file alone, so the test continues with the next
// one.
void CheckAgainst(const Expected& expected, const std::filesystem::path& path) {
    const std::string name = path.string();
    // Read before the call and compared straight after it, before a failed status can leave the
    // function, so leaks are also caught for refused files.
    const int32_t liveBefore = hostcoreLiveBlocks();
    hostile::CheckRecord call(name.c_str(), kAllFields);
    const TStatus rc = testsupport::ModulePlugin().call("inCheckFile", &call.Get());
    EXPECT_EQ(hostcoreLiveBlocks(), liveBefore) << "blocks of the host allocator left behind";
    ASSERT_EQ(rc, expected.rc);

    // The same bytes in memory give the same record.
    hostile::CheckRecord inMemory(name.c_str(), kAllFields);
    // The second record is set up with the same name and fields, so the source of the bytes is the
    // only thing that differs between the two runs.
    MemoryImage image(ReadWhole(path));
    ASSERT_EQ(CheckOpenFile(image, inMemory.Get()), rc);
    EXPECT_TRUE(inMemory.SameAs(call)) << "the memory image gives another record";

    if (rc != rcOK) {
        // A refused file must leave the record as it was set up. The return is needed because the
        // checks below expect a filled text, which a refused entry does not have.
        EXPECT_TRUE(call.Untouched());
        return;
    }
    EXPECT_EQ(call.TypeName(), TypeName(expected.type));
    EXPECT_EQ(call.Get().InfoMark, -1);
    const std::string info = call.Info();
    // Checks the general shape before the exact text, so a failure shows whether the layout broke
    // or only a value changed.
    ExpectWellFormed(info, expected.namesLookLikeMarks);
    EXPECT_EQ(info, expected.info);
    // Skipped when the entry gives no title; the stored title includes the "title=" prefix.
    if (expected.title) {
        EXPECT_EQ(std::string(call.Get().Title), *expected.title);
    }
}

TEST(HostileFiles, EachFileGivesItsExpectedResult) {
    const std::map<std::string, Expected> expected = ExpectedResults();
    std::set<std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(HostileFolder())) {
        const std::string name = entry.path().filename().u8string();
        // Directory order is unspecified, so the file name is attached to each failure reported
        // while this entry is checked.
        SCOPED_TRACE(name);
        auto found = expected.find(name);
        if (found == expected.end()) {
            ADD_FAILURE() << "no expected result for this file";
            // An unlisted file fails the test but does not stop it, so one run reports every file
            // that needs an entry.
            continue;
        }
        // Marked before the check, so a file with a wrong result is not also reported as missing.
        seen.insert(name);
        CheckAgainst(found->second, entry.path());
    }
    // The other direction: an entry whose file was deleted or renamed fails here.
    for (const auto& entry : expected) EXPECT_TRUE(seen.count(entry.first)) << entry.first << " is missing";
}

// Crafted files too large to commit (crafted_files.h), written at run time,
// whose walks jump across 2 GB: each name of the IT, or each sample header of
// the XM, lies in a block of its own.  The read budget ends both walks with
// the error line, at the same place warm, cold and where the platform cannot
// tell what the cache holds.
Lines ScatteredItGeneral() {
    Lines general = ItZeroGeneral("0.00", "0.00", kItFlagsOff);
    // Replaces the sample count by its position in the list. 65535 is the largest count that the
    // 16-bit field can hold.
    general[5] = "Samples Number: 65535";
    return general;
}

// Each empty name costs the block it lies in (the position table stays in
// the first block): the budget pays for that many names.
constexpr size_t kScatteredNamesPaid = ModuleFile::kReadBudget;

const Lines kLatticeGeneral = {kGeneral,
                               "Channels Number: 0",
                               "Patterns Number: 0",
                               "Orders Number: 0",
                               "Instruments Number: 4000",
                               "",
                               "Tracker: ",
                               "Version: 0",
                               "",
                               "Initial BPM: 0",
                               "Initial Tempo: 0"};

// What the cache answers in this process while it lives: nothing (a cold
// file), or that it cannot tell (as on Windows).
class CacheAnswer {
public:
    // Swaps the function pointer in the process-wide call table, so it affects every file read
    // through that table until the object is destroyed. Any answer other than 0 means "cannot
    // tell".
    explicit CacheAnswer(int32_t answer) { plat::SystemCalls().readCachedAt = answer == 0 ? Nothing : CannotTell; }
    // A copy's destructor would put the default back while the original still lives, so copying is
    // ruled out.
    CacheAnswer(const CacheAnswer&) = delete;
    CacheAnswer& operator=(const CacheAnswer&) = delete;
    // Restores the default and not the pointer found before, so two of these objects must not be
    // nested.
    ~CacheAnswer() { plat::SystemCalls().readCachedAt = plat::DefaultCalls().readCachedAt; }

private:
    static int32_t Nothing(plat::FileHandle, int32_t, void*, int32_t) { return 0; }
    static int32_t CannotTell(plat::FileHandle, int32_t, void*, int32_t) { return -1; }
};

// The same expected text must come out of the staged module twice and of CheckOpenFile under both
// cache answers. That shows that the place where the walk stops depends on the file and not on the
// state of the cache.
TEST(HostileFiles, CraftedWorstCasesEndWhereTheReadBudgetDoes) {
    const struct {
        const char* name;
        // The IT spends one block on each empty name, then has the error line. The XM has listed a
        // single empty instrument name when its sample headers use up the budget, so the error
        // line follows at once and no sample section appears.
        std::string info;
    } cases[] = {
        {"it-scattered-2g.it",
         Info(ScatteredItGeneral(), Lines{kSamples} + Repeated("", kScatteredNamesPaid) + Lines{kError})},
        {"xm-lattice-30000.xm", Info(kLatticeGeneral, {kInstruments, "", kError})},
    };
    const testsupport::TemporaryFolder folder("crafted");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written once for each case; all four runs below read this same file.
        const std::string path = crafted::WriteCraftedFile(folder.path(), c.name).string();
        for (int round = 0; round < 2; ++round) {  // the second one warm
            hostile::CheckRecord warm(path.c_str(), kAllFields);
            // Here ASSERT stands in the test body itself, so a wrong status ends the whole test,
            // including the cases still to come.
            ASSERT_EQ(testsupport::ModulePlugin().call("inCheckFile", &warm.Get()), rcOK);
            EXPECT_EQ(warm.Info(), c.info);
            EXPECT_EQ(std::string(warm.Get().Title), "title=hostile");
        }
        for (int32_t answer : {0, -1}) {
            // Declared before the file so that the replacement is in place when the file is opened
            // and, as destruction runs in reverse order, until after it is gone.
            const CacheAnswer cache(answer);
            hostile::CheckRecord here(path.c_str(), kAllFields);
            PlatformFile file(path.c_str());
            ASSERT_EQ(CheckOpenFile(file, here.Get()), rcOK);
            EXPECT_EQ(here.Info(), c.info) << (answer == 0 ? "cold" : "cache unknown");
            // The text alone would not show a walk that reads on after the error line. The count
            // of platform reads does, with room for two beyond the budget.
            EXPECT_LE(file.Counters().platformReads, ModuleFile::kReadBudget + 2);
        }
    }
}

}  // namespace
