/*
 * Pulls a decoded stream block by block from a plug-in and pushes it to a sink. PlayStream opens
 * the file, then loops: each read's record is judged by CheckBlock before its bytes are counted or
 * handed on. Everything learned gathers in one StreamSummary, which the progress callback sees
 * during the loop and the caller gets at the end. ProblemText later turns that summary into words,
 * using the record of the last read.
 */
#include "render_stream.h"

#include <vector>

namespace modhost {

namespace {

struct StatusMeaning {
    TStatus status;
    const char* text;
};

constexpr StatusMeaning kStatusTexts[] = {
    {rcNoLibrary, "the decoder library could not be loaded"},
    {rcOpenFailed, "the engine could not load it"},
    {rcNotSupported, "the plug-in does not support the request"},
    {rcEndOfStream, "the stream has ended"},
};

// Closes the stream with decClose when it goes out of scope.
class OpenStream {
public:
    // Built only after a successful open, since only then is there a handle to close. Copies are
    // deleted because each one would close the same handle again.
    OpenStream(TEntryPoint close, void* handle) : close_(close), handle_(handle) {}
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    ~OpenStream() {
        TDecCloseRec rec{handle_};
        close_(&rec);
    }
    void* handle() const { return handle_; }

private:
    TEntryPoint close_;
    void* handle_;
};

// The out fields are cleared before every call, so that one the plug-in
// leaves unwritten shows as a wrong format rather than as last call's value.
TStatus Read(const DecoderEntries& decoder, void* handle, std::vector<int16_t>& buffer, uint32_t frames,
             TDecReadRec& rec) {
    rec = TDecReadRec{};
    rec.Handle = handle;
    rec.Buffer = buffer.data();
    rec.Frames = frames;
    return decoder.read(&rec);
}

// The status comes first, as the record of a failed read is not worth judging. With 1024 frames
// the buffer holds 4096 bytes: 4100 is an overrun, 4094 a partial frame. The product is taken in
// 64 bits so that a large frame count cannot wrap.
StreamProblem CheckBlock(const TDecReadRec& rec, TStatus status, uint32_t frames) {
    if (status != rcOK && status != rcEndOfStream) return StreamProblem::ReadFailed;
    if (rec.SampleRate != kStreamRate || rec.BitsPerSample != kStreamBits || rec.Channels != kStreamChannels) {
        return StreamProblem::BadFormat;
    }
    if (rec.BytesWritten > static_cast<uint64_t>(frames) * kFrameBytes) return StreamProblem::Overrun;
    if (rec.BytesWritten % kFrameBytes != 0) return StreamProblem::PartialFrame;
    return StreamProblem::None;
}

}  // namespace

StreamSummary PlayStream(const DecoderEntries& decoder, const std::string& file, const StreamOptions& options,
                         const PcmSink& sink, const StreamProgress& progress) {
    StreamSummary summary;
    // With 0 frames the buffer would be empty and no read could deliver anything.
    const uint32_t frames = options.frames > 0 ? options.frames : 1;
    summary.bufferFrames = frames;

    TDecOpenRec open{};
    open.FileName = file.c_str();
    summary.openStatus = summary.lastStatus = decoder.open(&open);
    if (summary.openStatus != rcOK) {
        summary.problem = StreamProblem::OpenFailed;
        return summary;
    }
    summary.lengthMs = open.LengthMs;
    summary.openAux = open.OpenAux;
    // From here on every way out of the function closes the stream, a throwing sink or callback
    // included.
    OpenStream stream(decoder.close, open.Handle);

    std::vector<int16_t> buffer(static_cast<size_t>(frames) * kStreamChannels);
    for (;;) {
        // A reference into the summary, so the record that ended the stream is still there for
        // ProblemText.
        TDecReadRec& rec = summary.lastRead;
        summary.lastStatus = Read(decoder, stream.handle(), buffer, frames, rec);
        ++summary.reads;
        summary.problem = CheckBlock(rec, summary.lastStatus, frames);
        if (summary.problem != StreamProblem::None) break;
        uint64_t delivered = rec.BytesWritten / kFrameBytes;
        // With a limit of 2500 and blocks of 1024, two reads deliver 2048; the third would reach
        // 3072, so 452 are kept and the stream is cut. The subtraction cannot go below zero,
        // because the loop ends as soon as the limit is reached.
        if (options.limitFrames > 0 && summary.bytes / kFrameBytes + delivered >= options.limitFrames) {
            delivered = options.limitFrames - summary.bytes / kFrameBytes;
            summary.cut = true;
        }
        summary.bytes += delivered * kFrameBytes;
        if (summary.lastStatus == rcEndOfStream) break;
        // An empty block skips the sink but still reaches the progress callback, so the user can
        // stop a stream that yields nothing.
        if (delivered > 0 && !sink(buffer.data(), static_cast<uint32_t>(delivered))) {
            summary.problem = StreamProblem::SinkFailed;
            break;
        }
        // Before the maxFrames test, so a cut stays a normal end and is never reported as TooLong.
        if (summary.cut) break;
        if (progress && !progress(summary)) {
            summary.problem = StreamProblem::Interrupted;
            break;
        }
        if (summary.bytes / kFrameBytes > options.maxFrames) {
            summary.problem = StreamProblem::TooLong;
            break;
        }
    }
    return summary;
}

bool ParseFrameCount(const std::string& text, uint32_t& frames) {
    // Eight digits make at most 99,999,999, so the sum below cannot overflow 32 bits. On failure
    // `frames` keeps its value.
    if (text.empty() || text.size() > 8) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > kMaxBlockFrames) return false;
    frames = value;
    return true;
}

FrameLimit FramesForSeconds(double seconds, uint64_t maxFrames) {
    // The negated test catches NaN along with zero and negative lengths.
    if (!(seconds > 0)) return {0, false};
    // Compared as seconds first: a product past 2^64 has no integer form.
    if (seconds >= static_cast<double>(maxFrames) / kStreamRate) return {maxFrames, true};
    // Half a second gives 22050 frames; 0.00001 s rounds to 0 and is raised to 1.
    const auto frames = static_cast<uint64_t>(seconds * kStreamRate + 0.5);
    return {frames > 0 ? frames : 1, false};
}

std::string StatusText(TStatus status) {
    for (const StatusMeaning& m : kStatusTexts) {
        if (m.status == status) return m.text;
    }
    return "the plug-in answered with an unknown status";
}

std::string WithStatus(const std::string& text, TStatus status) {
    return text + " (status " + std::to_string(status) + ")";
}

// Needs the options the stream was played with, since TooLong quotes their maxFrames: the default
// comes out as 3600 s.
std::string ProblemText(const StreamSummary& s, const StreamOptions& options) {
    const TDecReadRec& r = s.lastRead;
    switch (s.problem) {
        case StreamProblem::None:
            return "";
        case StreamProblem::OpenFailed:
            return StatusText(s.openStatus);
        case StreamProblem::ReadFailed:
            return "the stream failed: " + StatusText(s.lastStatus);
        case StreamProblem::BadFormat:
            return "the stream came as " + std::to_string(r.SampleRate) + " Hz, " + std::to_string(r.BitsPerSample) +
                   " bits, " + std::to_string(r.Channels) + " channels instead of 44100 Hz, 16 bits, 2 channels";
        case StreamProblem::Overrun:
            return "the plug-in wrote " + std::to_string(r.BytesWritten) + " bytes into a buffer of " +
                   std::to_string(static_cast<uint64_t>(s.bufferFrames) * kFrameBytes);
        case StreamProblem::PartialFrame:
            return "the plug-in wrote " + std::to_string(r.BytesWritten) +
                   " bytes, which is not a whole number of frames";
        case StreamProblem::TooLong:
            return "the stream did not end within " + std::to_string(options.maxFrames / kStreamRate) + " s";
        case StreamProblem::SinkFailed:
            return "the audio could not be written";
        case StreamProblem::Interrupted:
            return "stopped";
    }
    return "";
}

}  // namespace modhost
