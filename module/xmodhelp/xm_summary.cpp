// XM summary: counts, tracker name, version, tempo and BPM from the 80-byte
// file header; then a walk from front to back over the patterns (stepped
// over), the instruments (names listed at once) and their sample headers
// (names collected for the "Samples" section that follows).  Pattern and
// sample data are stepped over and never read.
//
// Choices where the format leaves the reader free:
// - A file cut short inside the 80-byte header reads its missing fields as 0,
//   and the walk starts where it would in a whole header: at 60 + header
//   size, the position being set to 80 before the step of header size - 20.
// - Every step is a 32-bit value taken as a signed distance, as the file
//   interface moves: a size smaller than the bytes already read of its record
//   steps back, and so does a value of 2^31 or more, the sum of the sample
//   lengths included.
//
// Bounds of the walk.  Counts reach 65535 and sizes can make the walk go back
// over the same bytes, so the full walk can take billions of reads and write
// a sample list of gigabytes.  The host sees only the first visibleLimit
// (4095) bytes of general + LF + detail, cut to whole lines, and the walk is
// bounded by that alone:
// - It stops as soon as general + LF + detail so far holds visibleLimit bytes
//   (checked before every instrument and after every instrument name line).
//   Each instrument adds at least its name line's LF, so at most about
//   visibleLimit instruments are walked.
// - It stops collecting sample names once the collected list holds
//   visibleLimit bytes; those names stand after the list's start, so later
//   ones lie beyond what the host sees.  Whether the samples' reads succeed,
//   and their lengths, are still taken from every sample header.
// - The sample headers of one instrument lie at a constant step; they are
//   read in chunks of up to 64 KiB that hold only sample header bytes, and
//   once no more names are wanted their lengths are summed in a tight loop
//   over each chunk; when the step is 0, every header is the same one and its
//   length is counted for all of them at once.
// - An instrument's outcome (name, sample names, where the next instrument
//   starts) depends only on where it starts, so a start met again (a walk that
//   cycles) costs no reads.
// The result is therefore always a prefix of the text the full walk gives,
// and equal to it unless general + LF + detail holds at least visibleLimit
// bytes: whatever the host sees is the same.  What the bound drops is only
// what lies beyond: later instrument names, a later error line, the "Samples"
// section or the tail of its list.  Work is at most about visibleLimit
// instruments of up to 65535 sample headers each, plus up to 65535 patterns
// of one read each.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "le_bytes.h"
#include "xmodhelp.h"

namespace {

// File header, read as 64 and 16 bytes.
constexpr size_t kFileHeaderSize = 80;
constexpr size_t kFirstHeaderRead = 64;
constexpr size_t kTrackerName = 38;
constexpr size_t kTrackerWidth = 20;
constexpr size_t kVersion = 58;
constexpr size_t kHeaderSize = 60;  // counted from offset 60
constexpr size_t kSongLength = 64;
constexpr size_t kChannels = 68;
constexpr size_t kPatterns = 70;
constexpr size_t kInstruments = 72;
constexpr size_t kTempo = 76;
constexpr size_t kBpm = 78;
constexpr uint32_t kHeaderSizeRead = kFileHeaderSize - kHeaderSize;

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

// size - consumed in 32 bits, as the signed distance of the step.
int32_t StepAfter(uint32_t size, uint32_t consumed) { return static_cast<int32_t>(size - consumed); }

void AppendGeneral(const uint8_t* h, std::string& general) {
    AppendValueLine(general, "Channels Number: ", U16At(h + kChannels));
    AppendValueLine(general, "Patterns Number: ", U16At(h + kPatterns));
    AppendValueLine(general, "Orders Number: ", U16At(h + kSongLength));
    AppendValueLine(general, "Instruments Number: ", U16At(h + kInstruments));
    AppendBlankLine(general);
    AppendTextValueLine(general, "Tracker: ", FieldName(h + kTrackerName, kTrackerWidth));
    AppendValueLine(general, "Version: ", U16At(h + kVersion));
    AppendBlankLine(general);
    AppendValueLine(general, "Initial BPM: ", U16At(h + kBpm));
    AppendValueLine(general, "Initial Tempo: ", U16At(h + kTempo));
}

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

class XmWalk {
public:
    XmWalk(ModuleFile& file, const std::string& general, std::string& detail, size_t visibleLimit)
        : file_(file), general_(general), detail_(detail), limit_(visibleLimit) {}

    void Run(const uint8_t* header) {
        file_.SeekFromStart(kFileHeaderSize);
        file_.SeekRelative(StepAfter(U32At(header + kHeaderSize), kHeaderSizeRead));
        AppendSectionLine(detail_, LocalText::Instruments);
        if (Full()) return;
        if (!StepOverPatterns(U16At(header + kPatterns))) return AppendErrorLine(detail_);
        switch (WalkInstruments(U16At(header + kInstruments))) {
            case Outcome::Done:
                AppendBlankLine(detail_);
                AppendSectionLine(detail_, LocalText::Samples);
                AppendLine(detail_, sampleNames_);
                return;
            case Outcome::Error:
                return AppendErrorLine(detail_);
            case Outcome::Full:
                return;
        }
    }

private:
    enum class Outcome { Done, Error, Full };

    // What an instrument gave, by the position it starts at.
    struct KnownInstrument {
        std::string name;
        std::string sampleNames;
        int64_t next;
    };

    struct SampleRun {
        bool read = false;  // every header was there
        std::string names;  // collected names, each after a LF
        uint32_t lengthSum = 0;
        int64_t end = 0;  // the position after the last header
    };

    bool Full() const { return general_.size() + 1 + detail_.size() >= limit_; }

    bool StepOverPatterns(uint16_t count) {
        for (uint32_t p = 0; p < count; ++p) {
            uint8_t h[kPatternRead];
            if (file_.Read(h, sizeof h) < sizeof h) return false;
            file_.SeekRelative(StepAfter(U32At(h + kPatternLength) + U16At(h + kPackedSize), kPatternRead));
        }
        return true;
    }

    Outcome WalkInstruments(uint16_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (Full()) return Outcome::Full;
            const int64_t start = file_.Position();
            auto known = known_.find(start);
            if (known != known_.end()) {
                AppendLine(detail_, known->second.name);
                if (Full()) return Outcome::Full;
                CollectSampleNames(known->second.sampleNames);
                file_.SeekFromStart(known->second.next);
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
        KnownInstrument known{FieldName(h + kInstrumentName, kNameWidth), {}, 0};
        AppendLine(detail_, known.name);
        if (Full()) return Outcome::Full;

        const uint32_t size = U32At(h + kInstrumentSize);
        const uint16_t samples = U16At(h + kSampleCount);
        if (samples == 0) {
            file_.SeekRelative(StepAfter(size, kInstrumentRead));
        } else {
            if (file_.Read(h + kInstrumentRead, 4) < 4) return Outcome::Error;
            file_.SeekRelative(StepAfter(size, kInstrumentReadWithSamples));
            SampleRun run = ReadSampleHeaders(file_.Position(), samples, U32At(h + kInstrumentRead));
            if (!run.read) return Outcome::Error;
            CollectSampleNames(run.names);
            known.sampleNames = std::move(run.names);
            file_.SeekFromStart(run.end);
            file_.SeekRelative(static_cast<int32_t>(run.lengthSum));
        }
        known.next = file_.Position();
        known_.emplace(start, std::move(known));
        return Outcome::Done;
    }

    // Each header steps by the header size: 40 read, then size - 40 on.
    SampleRun ReadSampleHeaders(int64_t first, uint32_t count, uint32_t headerSize) {
        const int64_t step = kSampleRead + StepAfter(headerSize, kSampleRead);
        const size_t room = limit_ > sampleNames_.size() ? limit_ - sampleNames_.size() : 0;
        SampleHeaders headers(file_, chunk_, first, step, count);
        SampleRun run;
        uint32_t k = 0;
        for (; k < count && run.names.size() < room; ++k) {
            const uint8_t* header = headers.Fetch(k);
            if (header == nullptr) return run;
            run.names += '\n';
            run.names += FieldName(header + kSampleName, kNameWidth);
            run.lengthSum += U32At(header + kSampleLength);
        }
        if (!headers.SumLengths(k, count, run.lengthSum)) return run;
        run.read = true;
        run.end = first + step * count;
        return run;
    }

    void CollectSampleNames(const std::string& names) {
        if (sampleNames_.size() < limit_) sampleNames_ += names;
    }

    ModuleFile& file_;
    const std::string& general_;
    std::string& detail_;
    const size_t limit_;
    std::string sampleNames_;
    std::unordered_map<int64_t, KnownInstrument> known_;
    std::vector<uint8_t> chunk_;
};

}  // namespace

void XmSummary(ModuleFile& file, std::string& general, std::string& detail, size_t visibleLimit) {
    file.SeekFromStart(0);
    AppendSectionLine(general, LocalText::GeneralInfo);
    uint8_t header[kFileHeaderSize];
    file.Read(header, kFirstHeaderRead);
    file.Read(header + kFirstHeaderRead, kFileHeaderSize - kFirstHeaderRead);
    AppendGeneral(header, general);
    XmWalk(file, general, detail, visibleLimit).Run(header);
}

void XmSummary(ModuleFile& file, std::string& general, std::string& detail) {
    XmSummary(file, general, detail, kHostInfoTextLimit);
}
