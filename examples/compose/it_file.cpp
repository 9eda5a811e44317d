#include "it_file.h"

#include <algorithm>

namespace compose {

namespace {

constexpr uint16_t kFormatVersion = 0x0214;
constexpr uint16_t kSongFlags = 0x01 | 0x04 | 0x08;  // stereo, instruments, linear slides
constexpr uint16_t kSpecialMessage = 0x01;           // song message attached
constexpr uint8_t kDisabledChannel = 0x80 | 32;      // pan value with the channel-off bit
constexpr size_t kInstrumentSize = 554;
constexpr int kNotes = 120;

// Little-endian bytes, appended or patched at a known offset.
class Bytes {
public:
    size_t size() const { return data_.size(); }
    void U8(uint32_t v) { data_.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    // A fixed-width text field: the text, then 0 bytes to `width`.
    void Text(const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    void Zeros(size_t n) { data_.insert(data_.end(), n, 0); }
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t> Take() { return std::move(data_); }

private:
    std::vector<uint8_t> data_;
};

void WriteHeader(Bytes& out, const ItModule& m) {
    out.Text("IMPM", 4);
    out.Text(m.title, 26);
    out.U8(4);   // row highlight: beat
    out.U8(16);  // row highlight: bar
    out.U16(static_cast<uint32_t>(m.orders.size()));
    out.U16(static_cast<uint32_t>(m.instruments.size()));
    out.U16(static_cast<uint32_t>(m.samples.size()));
    out.U16(static_cast<uint32_t>(m.patterns.size()));
    out.U16(kFormatVersion);  // created with
    out.U16(kFormatVersion);  // compatible with
    out.U16(kSongFlags);
    out.U16(kSpecialMessage);
    out.U8(m.globalVolume);
    out.U8(m.mixVolume);
    out.U8(m.initialSpeed);
    out.U8(m.initialTempo);
    out.U8(128);  // stereo separation
    out.U8(0);    // pitch wheel depth
    out.U16(static_cast<uint32_t>(m.message.size() + 1));
    out.U32(0);  // song message position, patched
    out.U32(0);  // reserved
    for (size_t ch = 0; ch < 64; ++ch) out.U8(ch < m.channelPan.size() ? m.channelPan[ch] : kDisabledChannel);
    for (size_t ch = 0; ch < 64; ++ch) out.U8(64);  // channel volume
}

// An envelope that is switched off: two flat nodes, as trackers store it.
void WriteEnvelopeOff(Bytes& out, uint8_t level) {
    out.U8(0);     // flags: off
    out.U8(2);     // node count
    out.Zeros(4);  // loop and sustain loop node numbers
    for (int node = 0; node < 25; ++node) {
        out.U8(node < 2 ? level : 0);
        out.U16(node == 1 ? 100 : 0);
    }
    out.U8(0);
}

void WriteInstrument(Bytes& out, const ItInstrument& ins) {
    const size_t start = out.size();
    out.Text("IMPI", 4);
    out.Text(ins.fileName, 12);
    out.U8(0);
    out.U8(ins.newNote);
    out.U8(0);  // duplicate check: off
    out.U8(0);  // duplicate check action
    out.U16(ins.fadeOut);
    out.U8(0);          // pitch-pan separation
    out.U8(60);         // pitch-pan centre: C-5
    out.U8(128);        // global volume
    out.U8(0x80 | 32);  // default pan, not used
    out.U8(0);          // random volume
    out.U8(0);          // random pan
    out.U16(kFormatVersion);
    out.U8(1);  // sample count
    out.U8(0);
    out.Text(ins.name, 26);
    out.U8(0);        // filter cutoff: off
    out.U8(0);        // filter resonance: off
    out.U8(0);        // MIDI channel: none
    out.U8(0xFF);     // MIDI program: none
    out.U16(0xFFFF);  // MIDI bank: none
    for (int note = 0; note < kNotes; ++note) {
        out.U8(note);
        out.U8(ins.sample);
    }
    WriteEnvelopeOff(out, 64);  // volume
    WriteEnvelopeOff(out, 0);   // pan
    WriteEnvelopeOff(out, 0);   // pitch
    out.Zeros(kInstrumentSize - (out.size() - start));
}

// Returns the offset of the sample data position field, patched later.
size_t WriteSampleHeader(Bytes& out, const ItSample& s) {
    const SampleData& d = s.data;
    out.Text("IMPS", 4);
    out.Text(s.fileName, 12);
    out.U8(0);
    out.U8(64);                                        // global volume
    out.U8(0x01 | 0x02 | (d.sustainLoop ? 0x20 : 0));  // data present, 16-bit, sustain loop
    out.U8(s.defaultVolume);
    out.Text(s.name, 26);
    out.U8(0x01);  // signed samples
    out.U8(32);    // default pan, not used
    out.U32(static_cast<uint32_t>(d.pcm.size()));
    out.U32(0);  // loop begin
    out.U32(0);  // loop end
    out.U32(d.c5Speed);
    out.U32(d.sustainBegin);
    out.U32(d.sustainEnd);
    const size_t dataField = out.size();
    out.U32(0);
    out.U8(s.vibratoSpeed);
    out.U8(s.vibratoDepth);
    out.U8(s.vibratoSweep);
    out.U8(0);  // vibrato waveform: sine
    return dataField;
}

// Packed rows: for each used channel its number with the mask bit, a mask of
// the fields present, the fields; a 0 byte ends the row.
void WritePattern(Bytes& out, const Pattern& p) {
    Bytes rows;
    for (const auto& row : p.cells) {
        for (size_t ch = 0; ch < row.size(); ++ch) {
            const Cell& c = row[ch];
            const int mask = (c.note != kNoNote ? 1 : 0) | (c.instrument != 0 ? 2 : 0) |
                             (c.volume != kNoVolume ? 4 : 0) | (c.command != 0 ? 8 : 0);
            if (mask == 0) continue;
            rows.U8(0x80 | (ch + 1));
            rows.U8(mask);
            if (mask & 1) rows.U8(c.note);
            if (mask & 2) rows.U8(c.instrument);
            if (mask & 4) rows.U8(c.volume);
            if (mask & 8) {
                rows.U8(c.command);
                rows.U8(c.param);
            }
        }
        rows.U8(0);
    }
    const std::vector<uint8_t> packed = rows.Take();
    out.U16(static_cast<uint32_t>(packed.size()));
    out.U16(static_cast<uint32_t>(p.cells.size()));
    out.Zeros(4);
    for (uint8_t b : packed) out.U8(b);
}

}  // namespace

std::vector<uint8_t> WriteIt(const ItModule& m) {
    Bytes out;
    WriteHeader(out, m);
    for (uint8_t order : m.orders) out.U8(order);
    const size_t instrumentTable = out.size();
    out.Zeros(4 * m.instruments.size());
    const size_t sampleTable = out.size();
    out.Zeros(4 * m.samples.size());
    const size_t patternTable = out.size();
    out.Zeros(4 * m.patterns.size());

    out.PatchU32(56, static_cast<uint32_t>(out.size()));
    out.Text(m.message, m.message.size() + 1);

    for (size_t i = 0; i < m.instruments.size(); ++i) {
        out.PatchU32(instrumentTable + 4 * i, static_cast<uint32_t>(out.size()));
        WriteInstrument(out, m.instruments[i]);
    }
    std::vector<size_t> dataFields;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        out.PatchU32(sampleTable + 4 * i, static_cast<uint32_t>(out.size()));
        dataFields.push_back(WriteSampleHeader(out, m.samples[i]));
    }
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        out.PatchU32(patternTable + 4 * i, static_cast<uint32_t>(out.size()));
        WritePattern(out, m.patterns[i]);
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        out.PatchU32(dataFields[i], static_cast<uint32_t>(out.size()));
        for (int16_t v : m.samples[i].data.pcm) out.U16(static_cast<uint16_t>(v));
    }
    return out.Take();
}

}  // namespace compose
