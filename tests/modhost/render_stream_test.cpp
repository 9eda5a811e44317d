// The stream loop of modhost render / play over a fake decoder: what reaches
// the sink, the summary, and that decClose ends every opened stream exactly
// once, whichever way the loop stops.
#include "render_stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace modhost {
namespace {

// What the fake decoder does; reset by the fixture for every test.
struct Script {
    TStatus openStatus = rcOK;
    uint32_t lengthMs = 7000;
    // The counts are reported as they stand, even when they exceed the buffer or split a frame,
    // which is how the misbehaving cases are set up.
    std::vector<uint32_t> blocks;  // BytesWritten of each decRead; then 0 (the end)
    bool endless = false;          // every decRead fills the whole buffer
    int failingRead = -1;          // this read (0-based) returns failingStatus
    TStatus failingStatus = rcNotSupported;
    uint32_t sampleRate = 44100;
    bool writesFormat = true;
};

// Filled by the fake callbacks while PlayStream runs and checked by the tests afterwards.
struct Observed {
    int opens = 0, reads = 0, closes = 0;
    std::string fileName;
    uint32_t framesAsked = 0;
    void* closedHandle = nullptr;
};

// The decoder entries receive nothing but a record, so the script and the observations reach them
// through globals. They outlive a test, which is why SetUp has to reset them.
Script g_script;
Observed g_seen;
int g_engineObject;  // its address is the stream handle

// Sample value n of the whole stream, so that a sink can tell order and loss.
int16_t SampleAt(uint64_t n) { return static_cast<int16_t>(n * 7 + 3); }
// Counts single samples, not frames, and runs on across reads, so sample i of the stream is
// SampleAt(i) whatever the block sizes. The factor 7 is odd, so the values repeat only after 65536
// samples and a lost or swapped block shows.
uint64_t g_samplesOut = 0;

// The call and the file name are recorded before the status is looked at, so a refused open is
// seen too. On refusal the record's length, handle and aux value stay as the caller left them.
TStatus PLUGIN_CALL FakeOpen(void* record) {
    auto* rec = static_cast<TDecOpenRec*>(record);
    ++g_seen.opens;
    g_seen.fileName = rec->FileName;
    if (g_script.openStatus != rcOK) return g_script.openStatus;
    rec->LengthMs = g_script.lengthMs;
    rec->Handle = &g_engineObject;
    rec->OpenAux = 2;
    return rcOK;
}

// Fills the buffer and the record first and picks the status last. A read scripted to fail
// therefore still carries plausible data and format, and only its status tells the caller to
// discard the block.
TStatus PLUGIN_CALL FakeRead(void* record) {
    auto* rec = static_cast<TDecReadRec*>(record);
    // The post-increment yields a 0-based index, matching both blocks and failingRead, while reads
    // ends up as the number of calls.
    const int index = g_seen.reads++;
    g_seen.framesAsked = rec->Frames;
    EXPECT_EQ(rec->Handle, &g_engineObject);
    uint32_t bytes = 0;
    if (g_script.endless) {
        // A frame is two 16-bit samples, 4 bytes: 1024 frames asked for give 4096 bytes.
        bytes = rec->Frames * 4;
    } else if (static_cast<size_t>(index) < g_script.blocks.size()) {
        bytes = g_script.blocks[index];
    }
    auto* out = static_cast<int16_t*>(rec->Buffer);
    // The second bound keeps the fake inside the caller's buffer when the script claims too much:
    // for 4100 bytes and 1024 frames it writes 2048 samples, not 2050, yet still reports 4100.
    for (uint32_t i = 0; i < bytes / 2 && i < rec->Frames * 2; ++i) out[i] = SampleAt(g_samplesOut++);
    rec->BytesWritten = bytes;
    // When skipped, the caller finds in these fields whatever it put there before the call; the
    // "format left unwritten" case expects zeros.
    if (g_script.writesFormat) {
        rec->SampleRate = g_script.sampleRate;
        rec->BitsPerSample = 16;
        rec->Channels = 2;
        rec->ReadAux = 0;
    }
    if (index == g_script.failingRead) return g_script.failingStatus;
    // The end is a read of its own with no data, so a normal run makes one read more than there
    // are blocks.
    return bytes == 0 ? rcEndOfStream : rcOK;
}

TStatus PLUGIN_CALL FakeClose(void* record) {
    ++g_seen.closes;
    // Only the handle is kept for comparison; nothing is freed, since it points to a static
    // object.
    g_seen.closedHandle = static_cast<TDecCloseRec*>(record)->Handle;
    return rcOK;
}

constexpr DecoderEntries kFake{FakeOpen, FakeRead, FakeClose};

class RenderStreamTest : public ::testing::Test {
protected:
    // Also called again by tests that loop over cases.
    void SetUp() override {
        // Everything goes back to its default, including an empty block list, so a test must
        // change the script after this call and not before.
        g_script = Script{};
        g_seen = Observed{};
        g_samplesOut = 0;
        blockFrames.clear();
        received.clear();
        sinkAccepts = true;
        progressCalls = 0;
        // High enough that progress does not stop a run unless a test lowers it.
        progressStopsAt = 1 << 30;
    }

    // Runs PlayStream on the fake with a recording sink and a counting progress callback. The sink
    // stores the block before it answers, so a refused block is recorded as well. pcm holds
    // interleaved stereo, hence 2 * frames samples.
    StreamSummary Play(const StreamOptions& options = StreamOptions{}) {
        return PlayStream(
            kFake, "song.it", options,
            [this](const int16_t* pcm, uint32_t frames) {
                blockFrames.push_back(frames);
                received.insert(received.end(), pcm, pcm + 2 * frames);
                return sinkAccepts;
            },
            [this](const StreamSummary&) { return ++progressCalls < progressStopsAt; });
    }

    std::vector<uint32_t> blockFrames;
    std::vector<int16_t> received;
    bool sinkAccepts = true;
    int progressCalls = 0;
    // Progress answers true while its call number is below this: with 2, the first call lets the
    // stream go on and the second stops it.
    int progressStopsAt = 1 << 30;
};

TEST_F(RenderStreamTest, DeliversEveryBlockInOrderUntilTheEndAndClosesOnce) {
    // At 4 bytes a frame these are 1024, 1024 and 250 frames, 9192 bytes in all.
    g_script.blocks = {4096, 4096, 1000};  // a short block is an ordinary one
    const StreamSummary s = Play();

    EXPECT_EQ(s.problem, StreamProblem::None);
    EXPECT_EQ(s.openStatus, rcOK);
    EXPECT_EQ(s.lengthMs, 7000u);
    EXPECT_EQ(s.openAux, 2u);
    EXPECT_EQ(s.bytes, 9192u);
    EXPECT_EQ(s.reads, 4u);  // the end-of-stream read counts
    EXPECT_EQ(s.lastStatus, rcEndOfStream);
    EXPECT_EQ(g_seen.fileName, "song.it");
    EXPECT_EQ(g_seen.framesAsked, 1024u);
    EXPECT_EQ(blockFrames, (std::vector<uint32_t>{1024, 1024, 250}));
    ASSERT_EQ(received.size(), 9192u / 2);
    // ASSERT leaves at the first wrong sample; after a single lost one, thousands of further
    // mismatches would follow.
    for (size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], SampleAt(i)) << "sample " << i;
    EXPECT_EQ(g_seen.closes, 1);
    EXPECT_EQ(g_seen.closedHandle, &g_engineObject);
}

TEST_F(RenderStreamTest, AsksForTheBlockSizeGiven) {
    // 28 bytes are exactly the 7 frames asked for, so the block fills the smaller buffer.
    g_script.blocks = {28};
    StreamOptions options;
    options.frames = 7;
    EXPECT_EQ(Play(options).problem, StreamProblem::None);
    EXPECT_EQ(g_seen.framesAsked, 7u);
    EXPECT_EQ(blockFrames, (std::vector<uint32_t>{7}));
}

// A length limit (render --seconds) ends the stream within a block: the
// last block is shortened so that exactly the limit is delivered.
TEST_F(RenderStreamTest, ALimitCutsTheStreamToExactlyThatManyFrames) {
    // The scripted stream has 1024 + 1024 + 250 = 2298 frames. A limit of 1500 leaves 476 for the
    // second block. At 2048 no block is shortened, but cut is still expected because the last 250
    // frames are dropped.
    const struct {
        uint64_t limit;
        std::vector<uint32_t> blocks;
        bool cut;
    } cases[] = {
        {1500, {1024, 476}, true},         // inside the second block
        {2048, {1024, 1024}, true},        // at a block's end
        {5000, {1024, 1024, 250}, false},  // past the end: the whole stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // Without this reset the blocks, samples and close count of the previous case would add to
        // this one.
        SetUp();
        g_script.blocks = {4096, 4096, 1000};
        StreamOptions options;
        options.limitFrames = c.limit;
        const StreamSummary s = Play(options);
        EXPECT_EQ(s.problem, StreamProblem::None);
        EXPECT_EQ(s.cut, c.cut);
        EXPECT_EQ(blockFrames, c.blocks);
        EXPECT_EQ(received.size(), 2 * (c.cut ? c.limit : 2298u));
        EXPECT_EQ(g_seen.closes, 1);
    }
}

TEST_F(RenderStreamTest, AnEmptyStreamEndsAtTheFirstRead) {
    // With no blocks scripted, the first read already returns 0 bytes and rcEndOfStream. The sink
    // must not be called with an empty block, but the opened stream still has to be closed.
    const StreamSummary s = Play();
    EXPECT_EQ(s.problem, StreamProblem::None);
    EXPECT_EQ(s.reads, 1u);
    EXPECT_EQ(s.bytes, 0u);
    EXPECT_TRUE(blockFrames.empty());
    EXPECT_EQ(g_seen.closes, 1);
}

TEST_F(RenderStreamTest, AFailedOpenReadsAndClosesNothingAndSaysWhy) {
    // The -3 row stands for a status outside the known ones: it must be passed on unchanged and
    // still get a readable text.
    const struct {
        TStatus status;
        const char* text;
    } cases[] = {
        {rcNoLibrary, "the decoder library could not be loaded"},
        {rcOpenFailed, "the engine could not load it"},
        {-3, "the plug-in answered with an unknown status"},
    };
    for (const auto& c : cases) {
        SetUp();
        g_script.openStatus = c.status;
        const StreamSummary s = Play();
        EXPECT_EQ(s.problem, StreamProblem::OpenFailed);
        EXPECT_EQ(s.openStatus, c.status);
        // No read follows a failed open, so the open's status remains the last one. No close may
        // follow either, as no handle was handed out.
        EXPECT_EQ(s.lastStatus, c.status);
        EXPECT_EQ(s.reads, 0u);
        EXPECT_EQ(g_seen.closes, 0);
        EXPECT_EQ(ProblemText(s, StreamOptions{}), c.text);
    }
}

// A plug-in that misbehaves in decRead stops the stream at that read: the
// blocks before it were delivered, the broken one is not, and the stream is
// closed.
TEST_F(RenderStreamTest, AMisbehavingReadStopsTheStreamAndStillCloses) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing and change only
        // g_script. The sizes separate the two checks: 4100 is a whole number of frames but over
        // 4096, while 1002 fits the buffer but leaves 2 bytes after 250 frames.
        void (*breakSecondRead)();
        StreamProblem problem;
        const char* text;
    } cases[] = {
        {"failing status", [] { g_script.failingRead = 1; }, StreamProblem::ReadFailed,
         "the stream failed: the plug-in does not support the request"},
        {"other rate", [] { g_script.sampleRate = 22050; }, StreamProblem::BadFormat,
         "the stream came as 22050 Hz, 16 bits, 2 channels instead of 44100 Hz, 16 bits, 2 channels"},
        {"format left unwritten", [] { g_script.writesFormat = false; }, StreamProblem::BadFormat,
         "the stream came as 0 Hz, 0 bits, 0 channels instead of 44100 Hz, 16 bits, 2 channels"},
        {"more than the buffer", [] { g_script.blocks[1] = 4100; }, StreamProblem::Overrun,
         "the plug-in wrote 4100 bytes into a buffer of 4096"},
        {"part of a frame", [] { g_script.blocks[1] = 1002; }, StreamProblem::PartialFrame,
         "the plug-in wrote 1002 bytes, which is not a whole number of frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_script.blocks = {4096, 4096, 4096};
        // Has to come after SetUp and the block list, since two of the cases overwrite blocks[1].
        c.breakSecondRead();
        // Rate and format apply to each read, so those cases fail at the first one with nothing
        // delivered. The others let one good block through and fail at the second read.
        const bool formatBrokenFromStart = g_script.sampleRate != 44100 || !g_script.writesFormat;
        const StreamSummary s = Play();
        EXPECT_EQ(s.problem, c.problem);
        EXPECT_EQ(ProblemText(s, StreamOptions{}), c.text);
        EXPECT_EQ(s.reads, formatBrokenFromStart ? 1u : 2u);
        EXPECT_EQ(blockFrames.size(), formatBrokenFromStart ? 0u : 1u);
        EXPECT_EQ(g_seen.closes, 1);
    }
}

TEST_F(RenderStreamTest, AStreamThatNeverEndsIsStoppedAtTheLimit) {
    g_script.endless = true;
    StreamOptions options;
    // Ten full blocks of 1024 frames fit exactly; the eleventh read is the one that goes over,
    // hence 11 reads.
    options.maxFrames = 10 * 1024;
    const StreamSummary s = Play(options);
    EXPECT_EQ(s.problem, StreamProblem::TooLong);
    EXPECT_EQ(s.reads, 11u);
    EXPECT_EQ(g_seen.closes, 1);
    // 10240 frames at 44100 Hz last about 0.23 s, which the text gives in whole seconds as 0.
    EXPECT_EQ(ProblemText(s, options), "the stream did not end within 0 s");
}

TEST_F(RenderStreamTest, ASinkOrProgressThatSaysStopEndsTheStream) {
    g_script.blocks = {4096, 4096, 4096};
    sinkAccepts = false;
    StreamSummary s = Play();
    EXPECT_EQ(s.problem, StreamProblem::SinkFailed);
    EXPECT_EQ(s.reads, 1u);
    EXPECT_EQ(g_seen.closes, 1);

    // Makes the sink accept again and clears the counts, so the second half checks progress alone.
    SetUp();
    g_script.blocks = {4096, 4096, 4096};
    progressStopsAt = 2;
    s = Play();
    EXPECT_EQ(s.problem, StreamProblem::Interrupted);
    EXPECT_EQ(s.reads, 2u);
    EXPECT_EQ(g_seen.closes, 1);
}

TEST(FramesForSecondsTest, RoundsToFramesAndClampsWhatNoRenderCanBe) {
    // The cap handed to FramesForSeconds, 158760000 frames at 44100 Hz. Asking for exactly 3600 s
    // already counts as clamped, while 3599.99 s does not. Zero, negative and NaN inputs give 0
    // frames, unclamped.
    constexpr uint64_t kHour = 3600ull * kStreamRate;
    const struct {
        double seconds;
        uint64_t frames;
        bool clamped;
    } cases[] = {
        {1, 44100, false},
        {0.5, 22050, false},
        {1e-300, 1, false},  // rounds to no frame, yet asks for a cut
        {3600, kHour, true},
        {3599.99, static_cast<uint64_t>(3599.99 * 44100 + 0.5), false},
        {1e300, kHour, true},  // its frame count has no 64-bit form
        {std::numeric_limits<double>::infinity(), kHour, true},
        {std::numeric_limits<double>::quiet_NaN(), 0, false},
        {0, 0, false},
        {-5, 0, false},
    };
    for (const auto& c : cases) {
        const FrameLimit limit = FramesForSeconds(c.seconds, kHour);
        EXPECT_EQ(limit.frames, c.frames) << c.seconds;
        EXPECT_EQ(limit.clamped, c.clamped) << c.seconds;
    }
}

TEST(ParseFrameCountTest, AcceptsDecimalCountsInRangeOnly) {
    // The accepted range is 1 to 1048576 (2 to the 20th). The eleven-digit text does not fit 32
    // bits and must be refused, not wrapped into range.
    const struct {
        const char* text;
        bool ok;
        uint32_t frames;
    } cases[] = {
        {"1", true, 1},        {"1024", true, 1024}, {"1048576", true, 1048576}, {"0", false, 0},
        {"1048577", false, 0}, {"", false, 0},       {"12a", false, 0},          {"-1", false, 0},
        {"+5", false, 0},      {" 5", false, 0},     {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        // 77 is a marker: a refused text must leave the caller's value untouched.
        uint32_t frames = 77;
        EXPECT_EQ(ParseFrameCount(c.text, frames), c.ok) << c.text;
        EXPECT_EQ(frames, c.ok ? c.frames : 77u) << c.text;
    }
}

}  // namespace
}  // namespace modhost
