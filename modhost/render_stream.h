// Decoding a module through decOpen / decRead / decClose as a player does:
// the stream loop shared by `modhost render` and `modhost play`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin_abi.h"

namespace modhost {

// The decoder entry points a stream is played through: the plug-in's
// exports, or a test's fakes.
struct DecoderEntries {
    TEntryPoint open = nullptr;
    TEntryPoint read = nullptr;
    TEntryPoint close = nullptr;
    bool complete() const { return open != nullptr && read != nullptr && close != nullptr; }
};

// The output every decRead must report.
inline constexpr uint32_t kStreamRate = 44100;
inline constexpr uint32_t kStreamBits = 16;
inline constexpr uint32_t kStreamChannels = 2;
inline constexpr uint32_t kFrameBytes = 4;

// Why a stream ended before decRead reported rcEndOfStream.
enum class StreamProblem {
    None,
    OpenFailed,    // decOpen did not return rcOK
    ReadFailed,    // decRead returned neither rcOK nor rcEndOfStream
    BadFormat,     // decRead reported another rate, sample size or channel count
    Overrun,       // decRead wrote more bytes than the buffer holds
    PartialFrame,  // decRead wrote a byte count that is not whole frames
    TooLong,       // the stream went on past StreamOptions::maxFrames
    SinkFailed,    // the PCM sink refused a block
    Interrupted,   // the progress callback asked to stop
};

struct StreamSummary {
    TStatus openStatus = rcOK;
    uint32_t lengthMs = 0;      // from decOpen
    uint32_t openAux = 0;       // from decOpen
    uint64_t bytes = 0;         // BytesWritten, summed over every decRead
    uint64_t reads = 0;         // decRead calls, the one that ended the stream included
    TStatus lastStatus = rcOK;  // of the last entry point called: decRead's, or decOpen's when it failed
    StreamProblem problem = StreamProblem::None;
    TDecReadRec lastRead{};  // the record of the last decRead, as the plug-in left it
    uint32_t bufferFrames = 0;
    bool cut = false;  // stopped at StreamOptions::limitFrames
};

struct StreamOptions {
    uint32_t frames = 1024;  // Frames of every decRead
    // A stream that has not ended after this many frames is stopped: a
    // plug-in that never reports the end costs bounded work.  One hour.
    uint64_t maxFrames = 3600ull * kStreamRate;
    // Frames to deliver at most (0: the whole stream).  A stream cut there
    // ends normally, with StreamSummary::cut set; the last block is
    // shortened to fit.
    uint64_t limitFrames = 0;
};

// Takes each block of interleaved 16-bit stereo frames; false stops the stream.
using PcmSink = std::function<bool(const int16_t* samples, uint32_t frames)>;
// Told after every delivered block; false stops the stream.
using StreamProgress = std::function<bool(const StreamSummary& sofar)>;

// Opens `file` with decOpen, reads blocks of options.frames until decRead
// reports rcEndOfStream, hands every block to `sink`, and closes the stream
// with decClose whenever decOpen succeeded, on every path.  The blocks are
// whole frames; the block of the end (0 bytes) is not handed on.
StreamSummary PlayStream(const DecoderEntries& decoder, const std::string& file, const StreamOptions& options,
                         const PcmSink& sink, const StreamProgress& progress);

// StreamOptions::limitFrames for a length in seconds: the nearest count of
// frames, and at least one for any positive length (a length that rounds
// to none would otherwise mean the whole stream).  A length past maxFrames
// (or infinite) gives maxFrames, with `clamped` set so that the user can be
// told; 0, a negative length or NaN gives 0 frames.
struct FrameLimit {
    uint64_t frames;
    bool clamped;
};
FrameLimit FramesForSeconds(double seconds, uint64_t maxFrames);

// What a failing status of decOpen or decRead means to a user, e.g.
// rcNoLibrary: "the decoder library could not be loaded".
std::string StatusText(TStatus status);
// "<text> (status N)", for the commands that show the number beside the words.
std::string WithStatus(const std::string& text, TStatus status);
// Why the stream stopped, as one clause for "modhost: FILE: <clause>", in
// words (the status numbers are in render's JSON); empty
// for StreamProblem::None.  SinkFailed gives a generic text: the sink knows
// better what went wrong.
std::string ProblemText(const StreamSummary& summary, const StreamOptions& options);

// Block sizes a command accepts (--frames): a buffer of at most 4 MiB.
inline constexpr uint32_t kMaxBlockFrames = 1u << 20;
// A block size: decimal digits only, 1 .. kMaxBlockFrames.
bool ParseFrameCount(const std::string& text, uint32_t& frames);

// Seconds of stream audio in `bytes`.
inline double StreamSeconds(uint64_t bytes) { return static_cast<double>(bytes) / (kFrameBytes * kStreamRate); }

}  // namespace modhost
