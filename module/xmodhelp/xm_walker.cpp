#include "xm_walker.h"

#include <algorithm>
#include <vector>

#include "le_bytes.h"

namespace {

// Pattern header: length at 0, packed data size at 7.
constexpr size_t kPatternRead = 9;
constexpr size_t kPatternLength = 0;
constexpr size_t kPackedSize = 7;

// Instrument header: size at 0, name at 4, sample count at 27, then the
// sample header size when there are samples.
constexpr size_t kInstrumentRead = 29;
constexpr size_t kInstrumentReadWithSamples = kInstrumentRead + 4;
constexpr size_t kInstrumentSize = 0;
constexpr size_t kInstrumentName = 4;
constexpr size_t kSampleCount = 27;
constexpr size_t kNameWidth = 22;

// Sample header: length at 0, name at 18, 40 bytes read.
constexpr int64_t kSampleRead = 40;
constexpr size_t kSampleLength = 0;
constexpr size_t kSampleName = 18;

constexpr size_t kSampleChunk = 64 * 1024;

// The read plan's guess at the instruments after one whose sample data is
// at most kShortSampleData: kGuessedInstruments more like it, read along up
// to kGuessedAlong bytes.
constexpr uint32_t kShortSampleData = 2048;
constexpr int64_t kGuessedInstruments = 8;
constexpr int64_t kGuessedAlong = 8 * 1024;

// The sample headers of one instrument: header k at first + k x step.  Reads
// chunks that hold whole headers and nothing past the last one, so sample data
// is never read.  A header is there when all its 40 bytes are.
class SampleHeaders {
public:
    SampleHeaders(ModuleFile& file, std::vector<uint8_t>& buffer, int64_t first, int64_t step, uint32_t count)
        : file_(file), buffer_(buffer), first_(first), step_(step) {
        const int64_t span = step * (static_cast<int64_t>(count) - 1);
        regionBegin_ = std::min(first, first + span);
        regionEnd_ = std::max(first, first + span) + kSampleRead;
        const int64_t distance = step < 0 ? -step : step;
        const int64_t perChunk = distance == 0 ? 1 : (static_cast<int64_t>(kSampleChunk) - kSampleRead) / distance + 1;
        chunkSpan_ = (perChunk - 1) * distance + kSampleRead;
    }

    // Header k, or null when the file does not hold all of it.
    const uint8_t* Fetch(uint32_t k) {
        const int64_t at = first_ + step_ * k;
        if (at < 0 || at + kSampleRead > knownEnd_) return nullptr;
        if (at < chunkStart_ || at + kSampleRead > chunkStart_ + chunkLength_) Fill(at);
        if (at < chunkStart_ || at + kSampleRead > chunkStart_ + chunkLength_) return nullptr;
        return buffer_.data() + (at - chunkStart_);
    }

    // Adds the lengths of headers from..count-1 to sum; false when one of
    // them is not all there.  The headers of a chunk are summed in a tight
    // loop; with step 0 they are all the same header.
    bool SumLengths(uint32_t from, uint32_t count, uint32_t& sum) {
        for (uint32_t k = from; k < count;) {
            const uint8_t* header = Fetch(k);
            if (header == nullptr) return false;
            if (step_ == 0) {
                sum += U32At(header + kSampleLength) * (count - k);
                return true;
            }
            const uint32_t inChunk = HeadersInChunkFrom(k, count);
            int64_t offset = header - buffer_.data();
            for (uint32_t j = 0; j < inChunk; ++j, offset += step_) sum += U32At(buffer_.data() + offset);
            k += inChunk;
        }
        return true;
    }

private:
    // How many headers from k on lie wholly in the chunk; header k does.
    uint32_t HeadersInChunkFrom(uint32_t k, uint32_t count) const {
        const int64_t at = first_ + step_ * k;
        const int64_t room = step_ > 0 ? chunkStart_ + chunkLength_ - kSampleRead - at : at - chunkStart_;
        const int64_t headers = room / (step_ > 0 ? step_ : -step_) + 1;
        return static_cast<uint32_t>(std::min<int64_t>(headers, count - k));
    }

    // A chunk from `at` on in the direction of the walk.
    void Fill(int64_t at) {
        int64_t start = step_ >= 0 ? at : std::max({regionBegin_, at + kSampleRead - chunkSpan_, int64_t{0}});
        int64_t end = step_ >= 0 ? std::min(regionEnd_, at + chunkSpan_) : at + kSampleRead;
        const size_t length = static_cast<size_t>(end - start);
        if (buffer_.size() < length) buffer_.resize(length);
        const size_t got = file_.ReadFrom(start, buffer_.data(), length);
        chunkStart_ = start;
        chunkLength_ = static_cast<int64_t>(got);
        if (got < length) knownEnd_ = std::min(knownEnd_, start + chunkLength_);
    }

    ModuleFile& file_;
    std::vector<uint8_t>& buffer_;
    int64_t first_;
    int64_t step_;
    int64_t regionBegin_ = 0;
    int64_t regionEnd_ = 0;
    int64_t chunkSpan_ = kSampleRead;
    int64_t chunkStart_ = 0;
    int64_t chunkLength_ = 0;
    int64_t knownEnd_ = INT64_MAX;  // the file holds nothing from here on
};

// What an instrument gave, by the position it starts at: its name line and
// its sample names as ranges of the texts that received them, so that an
// instrument met again adds the same bytes once more.
struct KnownInstrument {
    int64_t start;
    int64_t next;  // where the next instrument starts
    uint32_t nameBegin;
    uint32_t nameEnd;  // the name line, its LF included
    size_t samplesBegin;
    size_t samplesEnd;
};

// The instruments walked so far.  A walk that only goes forward never meets
// a start again, so the index by start is built only when a start at or
// below the highest one so far turns up: then an open-addressing table of
// positions in the list, grown by doubling.  A handful of allocations per
// walk, none per instrument.
class KnownInstruments {
public:
    explicit KnownInstruments(size_t expected) { walked_.reserve(expected); }

    const KnownInstrument* Find(int64_t start) {
        if (walked_.empty() || start > highest_) return nullptr;
        if (slots_.empty()) Index();
        for (size_t i = SlotOf(start);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == kEmpty) return nullptr;
            if (walked_[slots_[i]].start == start) return &walked_[slots_[i]];
        }
    }

    void Add(const KnownInstrument& instrument) {
        walked_.push_back(instrument);
        highest_ = std::max(highest_, instrument.start);
        if (slots_.empty()) return;
        if (2 * walked_.size() > slots_.size()) return Index();
        Place(walked_.size() - 1);
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    size_t SlotOf(int64_t start) const {
        return static_cast<size_t>((static_cast<uint64_t>(start) * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
    }

    void Place(size_t k) {
        size_t i = SlotOf(walked_[k].start);
        while (slots_[i] != kEmpty) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = static_cast<uint32_t>(k);
    }

    void Index() {
        size_t size = 64;
        while (size < 4 * walked_.size()) size *= 2;
        slots_.assign(size, kEmpty);
        for (size_t k = 0; k < walked_.size(); ++k) Place(k);
    }

    std::vector<KnownInstrument> walked_;
    std::vector<uint32_t> slots_;
    int64_t highest_ = INT64_MIN;
};

class XmWalker {
public:
    XmWalker(ModuleFile& file, InfoText& text, uint16_t instruments)
        : file_(file), text_(text), sampleNames_(text.Room()), known_(std::min<size_t>(instruments, text.Room())) {}

    void Run(uint16_t patterns, uint16_t instruments) {
        if (text_.Full()) return;
        if (!StepOverPatterns(patterns)) return AppendErrorLine(text_);
        switch (WalkInstruments(instruments)) {
            case Outcome::Done:
                AppendBlankLine(text_);
                AppendSectionLine(text_, LocalText::Samples);
                AppendLine(text_, sampleNames_.View());
                return;
            case Outcome::Error:
                return AppendErrorLine(text_);
            case Outcome::Full:
                return;
        }
    }

private:
    enum class Outcome { Done, Error, Full };

    struct SampleRun {
        bool read = false;  // every header was there
        uint32_t lengthSum = 0;
        int64_t end = 0;  // the position after the last header
    };

    // Each pattern's data is stepped over; the read plan is told how far the
    // walk goes on: the patterns left at the mean step so far, and a quarter
    // more, since a song's later patterns tend to be fuller (a window that
    // falls short of the last few costs a call, one that overshoots a few
    // KiB costs less).
    bool StepOverPatterns(uint16_t count) {
        const int64_t first = file_.Position();
        for (uint32_t p = 0; p < count; ++p) {
            uint8_t h[kPatternRead];
            if (file_.Read(h, sizeof h) < sizeof h) return false;
            const int32_t step = XmStepAfter(U32At(h + kPatternLength) + U16At(h + kPackedSize), kPatternRead);
            const int64_t walked = file_.Position() + step - first;
            const int64_t ahead = walked > 0 ? walked / (p + 1) * (count - p - 1) * 5 / 4 : -1;
            file_.StepOver(step, ahead);
        }
        return true;
    }

    Outcome WalkInstruments(uint16_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (text_.Full()) return Outcome::Full;
            const int64_t start = file_.Position();
            if (const KnownInstrument* known = known_.Find(start)) {
                text_.AppendOwn(known->nameBegin, known->nameEnd);
                if (text_.Full()) return Outcome::Full;
                CollectSampleNames(known->samplesBegin, known->samplesEnd);
                file_.SeekFromStart(known->next);
                continue;
            }
            Outcome outcome = WalkInstrument(start);
            if (outcome != Outcome::Done) return outcome;
        }
        return Outcome::Done;
    }

    Outcome WalkInstrument(int64_t start) {
        uint8_t h[kInstrumentReadWithSamples];
        if (file_.Read(h, kInstrumentRead) < kInstrumentRead) return Outcome::Error;
        const size_t nameBegin = text_.Size();
        AppendLine(text_, FieldView(h + kInstrumentName, kNameWidth));
        if (text_.Full()) return Outcome::Full;

        KnownInstrument known{start,
                              0,
                              static_cast<uint32_t>(nameBegin),
                              static_cast<uint32_t>(text_.Size()),
                              sampleNames_.Size(),
                              sampleNames_.Size()};
        const uint32_t size = U32At(h + kInstrumentSize);
        const uint16_t samples = U16At(h + kSampleCount);
        if (samples == 0) {
            file_.StepOver(XmStepAfter(size, kInstrumentRead), NextInstrumentGuess(start, start + size, 0));
        } else {
            if (file_.Read(h + kInstrumentRead, 4) < 4) return Outcome::Error;
            const uint32_t headerSize = U32At(h + kInstrumentRead);
            file_.StepOver(XmStepAfter(size, kInstrumentReadWithSamples), int64_t{samples} * headerSize);
            SampleRun run = ReadSampleHeaders(file_.Position(), samples, headerSize);
            if (!run.read) return Outcome::Error;
            known.samplesEnd = sampleNames_.Size();
            file_.SeekFromStart(run.end);
            file_.StepOver(static_cast<int32_t>(run.lengthSum), NextInstrumentGuess(start, run.end, run.lengthSum));
        }
        known.next = file_.Position();
        known_.Add(known);
        return Outcome::Done;
    }

    // The read plan's guess at how far the walk goes on from the next
    // instrument: its header and sample headers as long as this one's,
    // [start, end).  Where this one's sample data was short, the next few
    // are guessed alike and read along with it, up to kGuessedAlong: a
    // song's instruments tend to be alike, and a call costs as much as
    // copying several KiB.  Nothing when the walk went back.
    static int64_t NextInstrumentGuess(int64_t start, int64_t end, uint32_t sampleData) {
        const int64_t span = std::max<int64_t>(end - start, 0);
        if (sampleData > kShortSampleData) return span;
        return std::max(span, std::min(span + (span + sampleData) * kGuessedInstruments, kGuessedAlong));
    }

    // Each header steps by the header size: 40 read, then size - 40 on.
    // Names are collected while the list has room, lengths from every header.
    SampleRun ReadSampleHeaders(int64_t first, uint32_t count, uint32_t headerSize) {
        const int64_t step = kSampleRead + XmStepAfter(headerSize, kSampleRead);
        sampleNames_.LowerLimit(text_.Room());
        SampleHeaders headers(file_, chunk_, first, step, count);
        SampleRun run;
        uint32_t k = 0;
        for (; k < count && !sampleNames_.Full(); ++k) {
            const uint8_t* header = headers.Fetch(k);
            if (header == nullptr) return run;
            sampleNames_.Append('\n');
            sampleNames_.Append(FieldView(header + kSampleName, kNameWidth));
            run.lengthSum += U32At(header + kSampleLength);
        }
        if (!headers.SumLengths(k, count, run.lengthSum)) return run;
        run.read = true;
        run.end = first + step * count;
        return run;
    }

    // The names an instrument met again collected the first time.
    void CollectSampleNames(size_t begin, size_t end) {
        sampleNames_.LowerLimit(text_.Room());
        sampleNames_.AppendOwn(begin, end);
    }

    ModuleFile& file_;
    InfoText& text_;
    // Each name after a LF; it stands after all the text holds, so no more of
    // it can be seen than the text has room for.
    BoundedText sampleNames_;
    KnownInstruments known_;
    std::vector<uint8_t> chunk_;
};

}  // namespace

void WalkXmPatternsAndInstruments(ModuleFile& file, uint16_t patterns, uint16_t instruments, InfoText& text) {
    XmWalker(file, text, instruments).Run(patterns, instruments);
}
