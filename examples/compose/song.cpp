#include "song.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace compose {

namespace {

enum Channel { chKick, chSnare, chHat, chBass, chArp, chPad1, chPad2, chPad3, chLead, kChannels };
enum Instrument { inKick = 1, inSnare, inClosedHat, inOpenHat, inBass, inPluck, inPad, inLead };

constexpr int kRows = 64;  // four bars of four beats of four rows
constexpr int kRowsPerBar = 16;

// Stereo placement, 0 (left) .. 64 (right): drums and bass in the middle,
// the arpeggio left, the pad spread, the lead a little right.
constexpr uint8_t kChannelPan[kChannels] = {32, 30, 40, 32, 18, 22, 32, 42, 38};

// The key is A minor.  Close voicings around middle C keep the pad's voice
// leading smooth; the bass takes the root in the octave below.
struct Chord {
    const char* name;
    const char* bass;
    const char* voicing[3];
};
constexpr Chord kChords[] = {
    {"Am", "A-3", {"A-4", "C-5", "E-5"}}, {"F", "F-3", {"A-4", "C-5", "F-5"}},  {"C", "C-4", {"G-4", "C-5", "E-5"}},
    {"G", "G-3", {"G-4", "B-4", "D-5"}},  {"Em", "E-3", {"G-4", "B-4", "E-5"}},
};

// One pattern.  Step lines have one character a row, bars split by '|'.
//   kick, snare: X accent, x normal, g ghost    hats: x closed, X accented, o open
//   bass: R root, O octave above, 5 fifth, = note-off
//   arp: 0..3 the chord tones an octave up (3: the root two octaves up)
//   pad: P strikes the chord, = note-off
// The lead is tracker notation, one token a row: a note, "..." or "===".
struct Section {
    const char* chords[4];  // one a bar
    const char* kick;
    const char* snare;
    const char* hats;
    const char* bass;
    const char* arp;
    int arpVolumeFrom, arpVolumeTo;  // a crescendo across the pattern when they differ
    const char* pad;
    const char* lead;
    int fadeFromRow;  // global volume slides to silence from this row; -1: none
};

constexpr Section kIntro = {
    {"Am", "F", "C", "G"},
    "................|................|................|X...X...X...X.X.",
    "................|................|................|....X.......XgXX",
    "................|................|x.x.x.x.x.x.x.x.|x.X.x.X.x.X.x.X.",
    "................|................|R...............|R.......R...R.O.",
    "0123012301230123|0123012301230123|0123012301230123|0123012301230123",
    12,
    30,
    "P...............|P...............|P...............|P...............",
    "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
    "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
    "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
    "... ... ... ... ... ... ... ... ... ... ... ... E-5 ... G-5 ... ",
    -1,
};

constexpr Section kVerse = {
    {"Am", "F", "C", "G"},
    "X...X...X...X...|X...X...X...X...|X...X...X...X...|X...X...X...X.x.",
    "....X.......X...|....X.......X...|....X.......X...|....X.......X.gx",
    "x.X.x.X.x.X.x.X.|x.X.x.X.x.X.x.X.|x.X.x.X.x.X.x.X.|x.X.x.X.x.X.x.X.",
    "R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.",
    "0.1.2.1.3.1.2.1.|0.1.2.1.3.1.2.1.|0.1.2.1.3.1.2.1.|0.1.2.1.3.1.2.1.",
    26,
    26,
    "P...............|P...............|P...............|P...............",
    "A-5 ... ... ... ... ... C-6 ... B-5 ... A-5 ... E-5 ... ... === "
    "A-5 ... ... ... ... ... G-5 ... F-5 ... ... ... E-5 ... F-5 ... "
    "G-5 ... ... ... ... ... E-5 ... G-5 ... C-6 ... ... ... ... ... "
    "B-5 ... ... ... A-5 ... G-5 ... B-5 ... ... ... ... ... === ... ",
    -1,
};

constexpr Section kChorus = {
    {"F", "G", "Em", "Am"},
    "X...X...X...X...|X...X...X...X...|X...X...X...X...|X...X...X.x.X.x.",
    "....X.......X...|....X.......X...|....X.......X...|....X.......gxXX",
    "x.o.x.o.x.o.x.o.|x.o.x.o.x.o.x.o.|x.o.x.o.x.o.x.o.|x.o.x.o.x.o.x.X.",
    "R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.|R.O.R.O.R.O.5.O.",
    "0120120120120123|0120120120120123|0120120120120123|0120120120120123",
    28,
    28,
    "P...............|P...............|P...............|P...............",
    "C-6 ... ... C-6 ... ... A-5 ... C-6 ... D-6 ... C-6 ... ... === "
    "B-5 ... ... B-5 ... ... G-5 ... B-5 ... D-6 ... B-5 ... ... === "
    "G-5 ... ... ... B-5 ... ... ... E-6 ... ... ... ... ... D-6 ... "
    "C-6 ... ... ... B-5 ... A-5 ... ... ... ... ... ... ... === ... ",
    -1,
};

constexpr Section kOutro = {
    {"F", "G", "Am", "Am"},
    "X...X...X...X...|X...X...X...X...|X...............|................",
    "....X.......X...|....X.......X...|................|................",
    "x.X.x.X.x.X.x.X.|x.X.x.X.x.X.x.X.|x...x...x...x...|................",
    "R.O.R.O.R.O.R.O.|R.O.R.O.R.O.R.O.|R...............|................",
    "0.1.2.1.3.1.2.1.|0.1.2.1.3.1.2.1.|0...1...2...3...|0...............",
    26,
    20,
    "P...............|P...............|P...............|................",
    "A-5 ... ... ... ... ... C-6 ... A-5 ... ... ... F-5 ... ... === "
    "G-5 ... ... ... ... ... B-5 ... D-6 ... ... ... ... ... ... ... "
    "C-6 ... ... ... ... ... ... ... B-5 ... ... ... G-5 ... ... ... "
    "A-5 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ",
    49,
};

// Intro, verse, chorus, verse, chorus, outro.
constexpr const Section* kSections[] = {&kIntro, &kVerse, &kChorus, &kOutro};
constexpr uint8_t kOrders[] = {0, 1, 2, 1, 2, 3, 255};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "compose: %s\n", what.c_str());
    std::exit(1);
}

const Chord& ChordNamed(const char* name) {
    for (const Chord& c : kChords) {
        if (std::strcmp(c.name, name) == 0) return c;
    }
    Fail(std::string("unknown chord ") + name);
}

int Note(const char* text) {
    const int n = NoteNumber(text);
    if (n < 0) Fail(std::string("bad note ") + text);
    return n;
}

// A step line without its bar separators; exactly one character a row.
std::string Steps(const char* line) {
    std::string steps;
    for (const char* p = line; *p; ++p) {
        if (*p != '|') steps += *p;
    }
    if (steps.size() != kRows) Fail(std::string("step line is not ") + std::to_string(kRows) + " rows: " + line);
    return steps;
}

void Put(Pattern& p, int row, int channel, int note, int instrument, int volume) {
    Cell& c = p.cells[row][channel];
    c.note = note;
    c.instrument = note == kNoteOff ? 0 : instrument;
    c.volume = volume;
}

struct Hit {
    char step;
    int instrument;
    int volume;
};

void PlaceDrums(Pattern& p, int channel, const char* line, std::initializer_list<Hit> hits) {
    const std::string steps = Steps(line);
    for (int row = 0; row < kRows; ++row) {
        for (const Hit& h : hits) {
            if (steps[row] == h.step) Put(p, row, channel, NoteNumber("C-5"), h.instrument, h.volume);
        }
    }
}

void PlaceBass(Pattern& p, const Section& s) {
    const std::string steps = Steps(s.bass);
    for (int row = 0; row < kRows; ++row) {
        const int root = Note(ChordNamed(s.chords[row / kRowsPerBar]).bass);
        switch (steps[row]) {
            case 'R':
                Put(p, row, chBass, root, inBass, 50);
                break;
            case 'O':
                Put(p, row, chBass, root + 12, inBass, 44);
                break;
            case '5':
                Put(p, row, chBass, root + 7, inBass, 46);
                break;
            case '=':
                Put(p, row, chBass, kNoteOff, 0, kNoVolume);
                break;
        }
    }
}

void PlaceArpeggio(Pattern& p, const Section& s) {
    const std::string steps = Steps(s.arp);
    for (int row = 0; row < kRows; ++row) {
        if (steps[row] < '0' || steps[row] > '3') continue;
        const Chord& chord = ChordNamed(s.chords[row / kRowsPerBar]);
        const int tone = steps[row] - '0';
        const int note = tone < 3 ? Note(chord.voicing[tone]) + 12 : Note(chord.voicing[0]) + 24;
        const int volume = s.arpVolumeFrom + (s.arpVolumeTo - s.arpVolumeFrom) * row / (kRows - 1);
        Put(p, row, chArp, note, inPluck, volume);
    }
}

void PlacePad(Pattern& p, const Section& s) {
    const std::string steps = Steps(s.pad);
    for (int row = 0; row < kRows; ++row) {
        const Chord& chord = ChordNamed(s.chords[row / kRowsPerBar]);
        for (int voice = 0; voice < 3; ++voice) {
            if (steps[row] == 'P') Put(p, row, chPad1 + voice, Note(chord.voicing[voice]), inPad, 22);
            if (steps[row] == '=') Put(p, row, chPad1 + voice, kNoteOff, 0, kNoVolume);
        }
    }
}

void PlaceLead(Pattern& p, const Section& s) {
    std::string tokens(s.lead);
    for (int row = 0; row < kRows; ++row) {
        if (tokens.size() < 4u * (row + 1)) Fail("lead line is shorter than a pattern");
        const std::string token = tokens.substr(4 * row, 3);
        if (token == "===") {
            Put(p, row, chLead, kNoteOff, 0, kNoVolume);
        } else if (token != "...") {
            Put(p, row, chLead, Note(token.c_str()), inLead, 40);
        }
    }
}

void PlaceFade(Pattern& p, const Section& s) {
    if (s.fadeFromRow < 0) return;
    for (int row = s.fadeFromRow; row < kRows; ++row) {
        Cell& c = p.cells[row][chKick];
        c.command = kGlobalVolumeSlide;
        c.param = 0x02;  // down by 2 on every tick after the first
    }
}

Pattern Compose(const Section& s) {
    Pattern p(kRows, kChannels);
    PlaceDrums(p, chKick, s.kick, {{'X', inKick, 64}, {'x', inKick, 46}});
    PlaceDrums(p, chSnare, s.snare, {{'X', inSnare, 54}, {'x', inSnare, 40}, {'g', inSnare, 22}});
    PlaceDrums(p, chHat, s.hats, {{'x', inClosedHat, 32}, {'X', inClosedHat, 44}, {'o', inOpenHat, 32}});
    PlaceBass(p, s);
    PlaceArpeggio(p, s);
    PlacePad(p, s);
    PlaceLead(p, s);
    PlaceFade(p, s);
    return p;
}

const char kMessage[] =
    "Harbour Lights\r"
    "\r"
    "A short tune in A minor at 125 beats a minute:\r"
    "intro, verse, chorus, verse, chorus, outro.\r"
    "\r"
    "Every sound in it is synthesized by the program in\r"
    "examples/compose, which writes this file byte for byte:\r"
    "sine and noise drums, a saw bass, square plucks, a pad\r"
    "of three detuned saws and a pulse lead with vibrato,\r"
    "each with its envelope baked into the sample data.\r"
    "\r"
    "Free to use, copy and change.";

// The pitched voices, all at 22050 Hz.  A period of 200 samples is 110.25 Hz
// (about A-3), 84 is 262.5 Hz (about C-5), 42 is 525 Hz (about C-6).  The
// pad's three voices differ by one cycle a loop: +-11.5 cents.
// clang-format off
//                     rate  period loop voices      odd  even  top Hz bright: start sustain attack decay sustain release body
const ToneSpec kBass  {22050, 200,   4,  {0},        1.0, 1.0,  4000,  0.92, 0.78,  0.002, 0.05, 0.6,  0.03, 0.5};
const ToneSpec kPluck {22050,  42, 100,  {0},        1.0, 0.15, 9000,  1.0,  0.6,   0.001, 0.07, 0,    0.1,  0};
const ToneSpec kPad   {22050,  84, 150,  {-1, 0, 1}, 1.0, 1.0,  4500,  0.85, 0.85,  0.25,  0.01, 1.0,  0.12, 0};
const ToneSpec kLead  {22050,  42,   8,  {0},        1.0, 0.35, 8000,  1.0,  0.8,   0.006, 0.03, 0.75, 0.06, 0};
// clang-format on

constexpr uint8_t kLeadVibratoSpeed = 20, kLeadVibratoDepth = 10, kLeadVibratoSweep = 160;

}  // namespace

int NoteNumber(const char* text) {
    static const char kNames[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (std::strlen(text) != 3 || text[2] < '0' || text[2] > '9') return -1;
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (text[0] == kNames[2 * semitone] && text[1] == kNames[2 * semitone + 1]) {
            return 12 * (text[2] - '0') + semitone;
        }
    }
    return -1;
}

ItModule DemoSong() {
    ItModule m;
    m.title = "Harbour Lights";
    m.message = kMessage;
    m.orders.assign(std::begin(kOrders), std::end(kOrders));
    m.initialSpeed = 6;
    m.initialTempo = 125;
    m.mixVolume = 64;
    m.channelPan.assign(std::begin(kChannelPan), std::end(kChannelPan));

    m.samples = {
        {"Kick: falling sine", "KICK.RAW", 64, KickDrum()},
        {"Snare: tone and noise", "SNARE.RAW", 64, SnareDrum()},
        {"Closed hat: noise", "CHAT.RAW", 64, HiHat(0.012, 0.08)},
        {"Open hat: noise", "OHAT.RAW", 64, HiHat(0.10, 0.40)},
        {"Bass: saw and sine", "BASS.RAW", 64, Tone(kBass)},
        {"Pluck: square", "PLUCK.RAW", 64, Tone(kPluck)},
        {"Pad: three detuned saws", "PAD.RAW", 64, Tone(kPad)},
        {"Lead: pulse", "LEAD.RAW", 64, Tone(kLead), kLeadVibratoSpeed, kLeadVibratoDepth, kLeadVibratoSweep},
    };
    // The open hat shares the closed hat's channel, which chokes it; plucks
    // ring on under the next one; pad chords release into the next chord.
    m.instruments = {
        {"Kick drum", "KICK.ITI", inKick, nnaCut, 0},          {"Snare drum", "SNARE.ITI", inSnare, nnaCut, 0},
        {"Closed hi-hat", "CHAT.ITI", inClosedHat, nnaCut, 0}, {"Open hi-hat", "OHAT.ITI", inOpenHat, nnaCut, 0},
        {"Synth bass", "BASS.ITI", inBass, nnaCut, 64},        {"Arpeggio pluck", "PLUCK.ITI", inPluck, nnaContinue, 0},
        {"String pad", "PAD.ITI", inPad, nnaNoteOff, 16},      {"Lead synth", "LEAD.ITI", inLead, nnaCut, 64},
    };
    for (const Section* s : kSections) m.patterns.push_back(Compose(*s));
    return m;
}

}  // namespace compose
