// The bounded XM walk against the reference walk, on hostile files: sizes
// that step back over the same bytes, cycles, huge counts.  Whatever the
// limit, the text kept is the first `limit` bytes of the reference result
// (all of it when it is shorter).
#include <gtest/gtest.h>

#include <random>

#include "summary_test_support.h"
#include "xm_reference.h"

namespace {

using namespace inspection_test;

std::string Joined(const Summary& s) { return s.general + "\n" + s.detail; }

// The bytes an XM text of `limit` bytes keeps.
std::string Kept(const fixtures::Bytes& bytes, size_t limit) {
    MemoryImage image(bytes);
    InfoText text(limit);
    XmSummary(image, text);
    return std::string(text.View());
}

Summary Reference(const fixtures::Bytes& bytes) {
    MemoryImage image(bytes);
    Summary s;
    XmReferenceSummary(image, s.general, s.detail);
    return s;
}

void ExpectSameWithinEveryLimit(const fixtures::Bytes& bytes, const std::string& what) {
    const Summary reference = Reference(bytes);
    const std::string full = Joined(reference);
    const Summary unbounded = Summarize(XmSummary, bytes);
    ASSERT_EQ(unbounded.general, reference.general) << what;
    ASSERT_EQ(unbounded.detail, reference.detail) << what;
    const size_t step = std::max<size_t>(1, full.size() / 150);
    std::vector<size_t> limits = {0, 1, kHostInfoTextLimit, kHostInfoTextLimit + 1};
    for (size_t limit = 0; limit <= full.size() + 2; limit += step) limits.push_back(limit);
    for (size_t limit : limits) {
        ASSERT_EQ(Kept(bytes, limit), full.substr(0, limit)) << what << ", limit " << limit;
    }
}

// A file header with these counts whose walk starts at 80 (header size 20).
fixtures::Bytes HostileHead(uint16_t patterns, uint16_t instruments) {
    fixtures::Bytes bytes;
    fixtures::ImageWriter w(bytes);
    w.Text(0, "Extended Module: hostile", 37);
    w.Text(38, "tracker", 20);
    w.U32(60, 20);
    w.U16(70, patterns);
    w.U16(72, instruments);
    return bytes;
}

// An instrument header at `at`.
void PutInstrument(fixtures::Bytes& bytes, size_t at, uint32_t size, const std::string& name, uint16_t samples,
                   uint32_t sampleHeaderSize) {
    fixtures::ImageWriter w(bytes);
    w.U32(at, size);
    w.Text(at + 4, name, 22);
    w.U16(at + 27, samples);
    w.U32(at + 29, sampleHeaderSize);
}

void PutSample(fixtures::Bytes& bytes, size_t at, uint32_t length, const std::string& name) {
    fixtures::ImageWriter w(bytes);
    w.U32(at, length);
    w.Text(at + 18, name, 22);
}

// Every instrument at 80, of header size 0, whose samples are all the
// instrument header itself (sample header size 0): a cycle of length 1.
fixtures::Bytes SelfCycle(uint16_t instruments, uint16_t samples) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    PutInstrument(bytes, 80, 0, "loop", samples, 0);
    fixtures::ImageWriter(bytes).Reach(120);
    return bytes;
}

// Patterns of header length 0 and no data re-read the same 9 bytes, which
// are then read again as the instruments.
fixtures::Bytes PatternsInPlace(uint16_t patterns, uint16_t instruments) {
    fixtures::Bytes bytes = HostileHead(patterns, instruments);
    PutInstrument(bytes, 80, 0, "pat", 0, 0);  // packed size (bytes 87, 88) 0
    fixtures::ImageWriter(bytes).Reach(120);
    return bytes;
}

// Two instruments that point at each other.
fixtures::Bytes TwoCycle(uint16_t instruments) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    PutInstrument(bytes, 80, 200, "A", 1, 40);
    PutSample(bytes, 280, 0, "of A");
    PutInstrument(bytes, 320, static_cast<uint32_t>(-240), "B", 0, 0);  // header size -240: back to 80
    fixtures::ImageWriter(bytes).Reach(400);
    return bytes;
}

// Sample headers one byte apart going backwards (header size 0xFFFFFFFF)
// over letters, from 113 down: past 113 samples the headers start before the
// file does.
fixtures::Bytes BackwardSamples(uint16_t instruments, uint16_t samples) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    fixtures::ImageWriter w(bytes);
    for (size_t i = 0; i < 320; ++i) w.U8(80 + i, static_cast<uint8_t>('a' + i % 26));
    PutInstrument(bytes, 80, 33, "backwards", samples, 0xFFFFFFFF);
    return bytes;
}

// Two samples whose lengths add up, in 32 bits, to a step back onto the
// instrument itself.
fixtures::Bytes WrappedLengthSum(uint16_t instruments) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    PutInstrument(bytes, 80, 33, "wraps", 2, 40);
    PutSample(bytes, 113, 0xFFFFFFFF, "first");
    PutSample(bytes, 153, 0xFFFFFF90, "second");  // sum 0xFFFFFF8F: 193 - 113 = 80
    return bytes;
}

// `distinct` instruments of one sample each, every one 128 bytes before the
// one walked before it (the sample length steps back), the last stepping back
// up to instrument `loopTo`: every start after the first lies below the
// highest one, so instruments are looked up among those walked from the
// second on, and the loop then replays names and sample names of a few
// hundred instruments met again.
fixtures::Bytes DescendingLoop(uint16_t distinct, uint16_t loopTo, uint16_t instruments) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    const size_t first = 80 + 128 * size_t{distinct};
    fixtures::ImageWriter(bytes).U32(60, static_cast<uint32_t>(first - 60));
    for (uint16_t i = 0; i < distinct; ++i) {
        const size_t at = first - 128 * size_t{i};
        const size_t next = i + 1 < distinct ? at - 128 : first - 128 * size_t{loopTo};
        PutInstrument(bytes, at, 33, "i" + std::to_string(i), 1, 40);
        PutSample(bytes, at + 33, static_cast<uint32_t>(next - (at + 73)), "s" + std::to_string(i));
    }
    fixtures::ImageWriter(bytes).Reach(first + 128);
    return bytes;
}

TEST(XmBounds, HostileFilesMatchTheReferenceWithinEveryLimit) {
    ExpectSameWithinEveryLimit(DescendingLoop(300, 100, 2000), "descending loop");
    ExpectSameWithinEveryLimit(DescendingLoop(40, 0, 65535), "descending loop, walked until the text is full");
    ExpectSameWithinEveryLimit(SelfCycle(300, 300), "self cycle");
    ExpectSameWithinEveryLimit(SelfCycle(5, 2000), "self cycle, few instruments");
    ExpectSameWithinEveryLimit(PatternsInPlace(2000, 300), "patterns in place");
    ExpectSameWithinEveryLimit(TwoCycle(400), "two-cycle");
    ExpectSameWithinEveryLimit(WrappedLengthSum(500), "wrapped length sum");
    for (uint16_t samples : {10, 100, 113, 114, 115, 300})
        ExpectSameWithinEveryLimit(BackwardSamples(50, samples), "backward samples " + std::to_string(samples));
}

// A random file laid out along its own walk: each record is written where
// the walk will look for it, with sizes and counts drawn from values that
// matter (0, too small, usual, 2^31 and more), so records overlap, steps go
// back and forth and the walk ends every way it can.  Then random noise, and
// sometimes a cut.
class RandomXm {
public:
    explicit RandomXm(unsigned seed) : random_(seed) {}

    fixtures::Bytes Build() {
        bytes_ = HostileHead(static_cast<uint16_t>(Below(5)), static_cast<uint16_t>(Below(40)));
        const uint32_t headerSize = Pick({0u, 5u, 19u, 20u, 20u, 21u, 40u, 276u});
        fixtures::PutU32(bytes_, 60, headerSize);
        int64_t at = 80 + static_cast<int32_t>(headerSize - 20);
        for (uint32_t p = 0; p < U16(70); ++p) at = PutPattern(at);
        for (uint32_t i = 0; i < U16(72); ++i) at = PutInstrument(at);
        fixtures::ImageWriter w(bytes_);
        for (int noise = static_cast<int>(Below(4)); noise > 0; --noise)
            w.U8(Below(static_cast<uint32_t>(bytes_.size())), static_cast<uint8_t>(random_()));
        if (Below(4) == 0) bytes_.resize(80 + Below(static_cast<uint32_t>(bytes_.size())));
        return bytes_;
    }

private:
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : random_() % n; }
    uint32_t Pick(std::initializer_list<uint32_t> values) {
        return *(values.begin() + Below(static_cast<uint32_t>(values.size())));
    }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
    bool Writable(int64_t at, size_t n) const { return at >= 0 && at + static_cast<int64_t>(n) <= 6000; }

    int64_t PutPattern(int64_t at) {
        const uint32_t length = Pick({0u, 1u, 9u, 9u, 9u, 12u});
        const uint16_t packed = static_cast<uint16_t>(Pick({0u, 0u, 3u, 20u, 64u}));
        if (!Writable(at, 9)) return at;
        fixtures::ImageWriter w(bytes_);
        w.U32(static_cast<size_t>(at), length);
        w.U16(static_cast<size_t>(at) + 7, packed);
        return at + static_cast<int32_t>(length - 9 + packed) + 9;
    }

    int64_t PutInstrument(int64_t at) {
        const uint32_t size = Pick({0u, 1u, 28u, 29u, 33u, 40u, 263u, 0xFFFFFFFFu, 0xFFFFFF00u});
        const uint16_t samples = static_cast<uint16_t>(Pick({0u, 0u, 1u, 2u, 5u, 60u, 300u, 65535u}));
        const uint32_t headerSize = Pick({0u, 1u, 39u, 40u, 40u, 41u, 60u, 0xFFFFFFFFu, 0xFFFFFFD8u});
        if (!Writable(at, 33)) return at;
        PutInstrumentHeader(at, size, samples, headerSize);
        if (samples == 0) return at + 29 + static_cast<int32_t>(size - 29);
        const int64_t first = at + 33 + static_cast<int32_t>(size - 33);
        const int64_t step = 40 + static_cast<int32_t>(headerSize - 40);
        uint32_t sum = 0;
        for (uint32_t k = 0; k < samples && k < 80; ++k) {
            const int64_t header = first + step * k;
            if (!Writable(header, 40)) break;
            const uint32_t length = Pick({0u, 1u, 16u, 100u, 0x80000000u, 0xFFFFFFF0u});
            PutSample(bytes_, static_cast<size_t>(header), length, "s" + std::to_string(k));
            sum += length;
        }
        return first + step * samples + static_cast<int32_t>(sum);
    }

    void PutInstrumentHeader(int64_t at, uint32_t size, uint16_t samples, uint32_t headerSize) {
        ::PutInstrument(bytes_, static_cast<size_t>(at), size, "i" + std::to_string(Below(100)), samples, headerSize);
    }

    std::mt19937 random_;
    fixtures::Bytes bytes_;
};

TEST(XmBounds, RandomFilesMatchTheReferenceWithinEveryLimit) {
    for (unsigned i = 0; i < 300; ++i) {
        fixtures::Bytes bytes = RandomXm(i).Build();
        ExpectSameWithinEveryLimit(bytes, "random file " + std::to_string(i));
    }
}

// Thousands of sample headers, so that the walk reads them in several chunks:
// forwards, backwards, and a step larger than a chunk; whole and cut short.
// The second instrument stands right after the first one's sample headers,
// where the lengths lead (the last length makes up the step), so a wrong sum
// shows in its name.
fixtures::Bytes SampleRun(uint16_t samples, int64_t step) {
    fixtures::Bytes bytes = HostileHead(0, 2);
    const int64_t first = step < 0 ? 80 + 33 - step * samples : 80 + 33;
    const int64_t second = std::max(first, first + step * (samples - 1)) + 40;
    PutInstrument(bytes, 80, static_cast<uint32_t>(first - 80), "run", samples, static_cast<uint32_t>(step));
    uint32_t sum = 0;
    for (int64_t k = 0; k < samples; ++k) {
        uint32_t length = static_cast<uint32_t>(k % 5) + 1;
        if (k == samples - 1) length = static_cast<uint32_t>(second - (first + step * samples)) - sum;
        PutSample(bytes, static_cast<size_t>(first + step * k), length, "s" + std::to_string(k));
        sum += length;
    }
    PutInstrument(bytes, static_cast<size_t>(second), 29, "after", 0, 0);
    return bytes;
}

TEST(XmBounds, SampleHeadersAcrossChunks) {
    const struct {
        uint16_t samples;
        int64_t step;
    } runs[] = {{5000, 40}, {3000, 41}, {4000, -40}, {20, 70000}, {3, 0x10000}};
    for (const auto& run : runs) {
        const fixtures::Bytes whole = SampleRun(run.samples, run.step);
        const std::string what = std::to_string(run.samples) + " x " + std::to_string(run.step);
        ASSERT_NE(Reference(whole).detail.find("run\nafter\n"), std::string::npos) << what;
        ExpectSameWithinEveryLimit(whole, what);
        for (size_t cut : {whole.size() / 2, whole.size() - 30, whole.size() / 3 + 7})
            ExpectSameWithinEveryLimit(Cut(whole, cut), what + " cut at " + std::to_string(cut));
    }
}

// Instruments that never repeat a start, each with 65535 sample headers 4
// bytes apart that all lie in the file: the walk has to take every length to
// find the next instrument.  The costliest shape; its reads still grow with
// the instruments and their 64 KiB chunks of sample headers.
fixtures::Bytes DistinctStarts(uint16_t instruments) {
    fixtures::Bytes bytes = HostileHead(0, instruments);
    size_t at = 80;
    for (uint16_t i = 0; i < instruments; ++i, at += 33 + 4 * 65535) PutInstrument(bytes, at, 33, "x", 65535, 4);
    fixtures::ImageWriter(bytes).Reach(at + 40);
    return bytes;
}

// Each instrument's headers span 64 blocks, so the read budget of a check
// pays for ten of them: the eleventh instrument's name is listed, and the error line ends
// the walk there, with a few reads per instrument.
TEST(XmBounds, DistinctStartsWithFullSampleRuns) {
    const fixtures::Bytes few = DistinctStarts(8);
    const std::string reference = Joined(Reference(few));
    ASSERT_NE(reference.find("\x01Samples\n"), std::string::npos);
    EXPECT_EQ(Joined(Summarize(XmSummary, few)), reference);
    EXPECT_EQ(Kept(few, kHostInfoTextLimit), reference.substr(0, kHostInfoTextLimit));

    MemoryImage image(DistinctStarts(200));
    image.LimitReads();
    Summary s = Summarize(XmSummary, image, kHostInfoTextLimit);
    std::string names;
    for (int i = 0; i < 11; ++i) names += "x\n";
    EXPECT_EQ(s.detail, Section("Instruments") + names + kError);
    EXPECT_TRUE(image.Counters().budgetEnded);
    EXPECT_LE(image.Counters().reads, 2u + 11u * (2u + 5u));
}

// The largest counts: described at once, with a handful of reads.
TEST(XmBounds, LargestCountsCostFewReads) {
    const struct {
        const char* what;
        fixtures::Bytes bytes;
    } cases[] = {
        {"65535 instruments of 65535 samples in place", SelfCycle(65535, 65535)},
        {"65535 patterns in place", PatternsInPlace(65535, 65535)},
        {"two-cycle of 65535", TwoCycle(65535)},
        {"backward samples", BackwardSamples(65535, 65535)},
        {"wrapped length sum", WrappedLengthSum(65535)},
    };
    for (const auto& c : cases) {
        MemoryImage image(c.bytes);
        InfoText text;
        XmSummary(image, text);
        EXPECT_LT(image.Counters().reads, 65535u + 20000u) << c.what;
        EXPECT_LE(text.Size(), kHostInfoTextLimit) << c.what;
    }
}

}  // namespace
