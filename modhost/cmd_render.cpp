// modhost render FILE... [-o OUT]: the stream through the plug-in's decoder
// entry points into WAV files.  Without -o each module becomes NAME.EXT.wav
// beside it; OUT is the WAV file, a folder (where each module becomes
// NAME.EXT.wav) or "-" for standard output.  render_output.h gives the
// rules by which no render costs a file: outputs checked against the inputs
// and each other before anything is written, a temporary file renamed over
// the output only when the render succeeded, an existing file kept unless
// --force is given.  Ctrl-C completes the WAV file being written, so that
// it holds what was rendered, and ends with status 130.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "render_output.h"
#include "render_progress.h"
#include "render_stream.h"
#include "wav_writer.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

// The progress line is redrawn every quarter second of audio.
constexpr uint64_t kProgressStepBytes = kStreamRate * kFrameBytes / 4;

struct RenderOptions {
    std::vector<std::string> files;
    std::string output;
    uint32_t frames = 1024;
    double seconds = 0;  // 0: the whole stream
    bool force = false;
    bool json = false;
};

struct RenderResult {
    std::string file, output;
    StreamSummary summary;
    std::string failure;  // empty: rendered
    bool interrupted = false;
    std::string kept;  // where an interrupted render's audio went; empty: dropped
};

// A name in render's JSON, and its bytes beside it when they are no UTF-8.
void PutName(nlohmann::ordered_json& json, const char* key, const std::string& name) {
    bool exact = true;
    json[key] = plat::host::PathText(plat::host::PathFromArgument(name), exact);
    if (!exact) json[std::string(key) + "_bytes"] = HexBytes(name);
}

std::string ResultJson(const RenderResult& r) {
    const StreamSummary& s = r.summary;
    nlohmann::ordered_json json;
    PutName(json, "file", r.file);
    if (r.output == kStandardOutput) {
        json["output"] = "standard output";
    } else {
        PutName(json, "output", r.interrupted && !r.kept.empty() ? r.kept : r.output);
    }
    json["status"] = r.failure.empty() ? (r.interrupted ? "interrupted" : "rendered") : r.failure;
    json["rc"] = s.lastStatus;
    json["length_ms"] = s.lengthMs;
    json["frames"] = s.bytes / kFrameBytes;
    json["bytes"] = s.bytes;
    json["seconds_rendered"] = StreamSeconds(s.bytes);
    json["block_frames"] = s.bufferFrames;
    json["cut"] = s.cut;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "rendering NAME [####....]  45%  1:02.3 of 2:17.0  120x" on standard error.
std::string ProgressText(const std::string& file, const StreamSummary& s, double limitSeconds, double wallSeconds) {
    double total = s.lengthMs / 1000.0;
    if (limitSeconds > 0 && (total <= 0 || limitSeconds < total)) total = limitSeconds;
    const double done = StreamSeconds(s.bytes);
    char speed[32];
    std::snprintf(speed, sizeof speed, "  %.0fx", wallSeconds > 0 ? done / wallSeconds : 0.0);
    return "rendering " + ShownName(file) + " " + ProgressBar(total > 0 ? done / total : 0, 24) + "  " +
           ClockText(done) + " of " + ClockText(total) + speed;
}

RenderResult RenderOne(const DecoderEntries& decoder, const std::string& file, const std::string& output,
                       const RenderOptions& options) {
    RenderResult r;
    r.file = file;
    r.output = output;
    OutputFile out;
    std::string error;
    if (!out.Open(output, error)) {
        r.failure = "cannot create the WAV file " + ShownName(output) + ": " + error;
        return r;
    }
    std::unique_ptr<WavWriter> wav = out.inPlace() ? NewStreamWavWriter() : NewWavWriter();
    if (!wav->Open(out.file(), kStreamRate)) {
        r.failure = "cannot write the WAV file " + ShownName(output) + ": " + wav->error();
        return r;
    }
    StreamOptions streamOptions;
    streamOptions.frames = options.frames;
    streamOptions.limitFrames = FramesForSeconds(options.seconds, streamOptions.maxFrames).frames;
    ProgressLine progress;
    uint64_t shownBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    r.summary = PlayStream(
        decoder, file, streamOptions, [&](const int16_t* pcm, uint32_t frames) { return wav->Write(pcm, frames); },
        [&](const StreamSummary& sofar) {
            if (progress.shown() && sofar.bytes - shownBytes >= kProgressStepBytes) {
                shownBytes = sofar.bytes;
                const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                progress.Show(ProgressText(file, sofar, StreamSeconds(streamOptions.limitFrames * kFrameBytes), wall));
            }
            return !plat::host::Interrupted();
        });
    progress.Clear();

    const StreamSummary& s = r.summary;
    r.interrupted = s.problem == StreamProblem::Interrupted;
    if (s.problem == StreamProblem::SinkFailed) {
        r.failure = "cannot write the WAV file " + ShownName(output) + ": " + wav->error();
    } else if (s.problem != StreamProblem::None && !r.interrupted) {
        r.failure = ProblemText(s, streamOptions);
    }
    if (!wav->Close() && r.failure.empty())
        r.failure = "cannot complete the WAV file " + ShownName(output) + ": " + wav->error();
    // A failed render keeps nothing, and what was there stays; an
    // interrupted one keeps what was rendered, never over a file.
    if (!r.failure.empty()) {
        out.Discard();
    } else if (r.interrupted) {
        r.kept = out.KeepInterrupted();
    } else if (!out.Keep(options.force, error)) {
        r.failure = error;
    }
    return r;
}

void Report(const RenderResult& r, bool json) {
    if (!r.failure.empty()) Complain(ShownName(r.file) + ": " + r.failure);
    if (json && r.output == kStandardOutput)
        return plat::host::WriteText(plat::host::Stream::Err, ResultJson(r) + "\n");
    if (json) return PrintLine(ResultJson(r));
    if (!r.failure.empty() || r.output == kStandardOutput) return;
    const StreamSummary& s = r.summary;
    if (r.interrupted && r.kept.empty()) {
        return Complain(ShownName(r.file) + ": interrupted; " + ShownName(r.output) +
                        " stays as it was, and what was rendered could not be kept beside it");
    }
    const std::string where = r.interrupted ? r.kept : r.output;
    Say(ShownName(r.file) + " -> " + ShownName(where) + ": " + ClockText(StreamSeconds(s.bytes)) + " of audio" +
        (r.interrupted
             ? (where == r.output ? " (interrupted)" : " (interrupted; " + ShownName(r.output) + " stays as it was)")
         : s.cut ? " (cut at --seconds)"
                 : "") +
        ", the module plays " + DurationText(s.lengthMs) + "\n");
}

// A --seconds longer than any render can be is taken as the longest, and
// the user is told so.
void SayWhenSecondsAreClamped(double seconds) {
    const uint64_t longest = StreamOptions{}.maxFrames;
    if (!FramesForSeconds(seconds, longest).clamped) return;
    Complain("--seconds " + CLI::detail::to_string(seconds) +
             " is longer than a render can be; each module renders at most " +
             DurationText(longest / kStreamRate * 1000));
}

int RunRender(const RenderOptions& options) {
    if (!PluginReady()) return kExitUnreadable;
    SayWhenSecondsAreClamped(options.seconds);
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) return kExitNotModule;
    const OutputPlan plan = PlanOutputs(options.files, options.output, options.force);
    if (!plan.error.empty()) {
        Complain(plan.error);
        return plan.exit;
    }
    const std::vector<std::string>& outputs = plan.outputs;
    int exit = kExitSuccess;
    plat::host::CatchInterrupt();
    for (size_t i = 0; i < options.files.size() && !plat::host::Interrupted(); ++i) {
        const std::string reason = UnreadableReason(options.files[i]);
        if (!reason.empty()) {
            Complain(ShownName(options.files[i]) + ": " + reason);
            exit = CombineExit(exit, kExitUnreadable);
            continue;
        }
        const RenderResult r = RenderOne(decoder, options.files[i], outputs[i], options);
        Report(r, options.json);
        if (!r.failure.empty()) exit = CombineExit(exit, kExitNotModule);
    }
    return plat::host::Interrupted() ? kExitInterrupted : exit;
}

}  // namespace

bool FindPluginDecoder(DecoderEntries& decoder) {
    decoder = DecoderEntries{Plugin().entry("decOpen"), Plugin().entry("decRead"), Plugin().entry("decClose")};
    if (decoder.complete()) return true;
    Complain(Plugin().path() + " has no decOpen/decRead/decClose export");
    return false;
}

void AddRenderCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* cmd =
        app.add_subcommand("render", "Decodes modules through the plug-in into WAV files (16-bit stereo, 44100 Hz).");
    cmd->add_option("FILE", options->files, "the modules to render")->required();
    cmd->add_option("-o,--output", options->output,
                    "the WAV file, a folder (where each module becomes NAME.EXT.wav), or - for standard output; "
                    "without it each module becomes NAME.EXT.wav beside it");
    cmd->add_option("--seconds", options->seconds,
                    "render at most this many seconds of each module (a render is at most an hour long)")
        ->check(CLI::Validator(
            [](std::string& text) {
                double seconds = 0;
                const bool number = CLI::detail::lexical_cast(text, seconds);
                return number && seconds > 0 ? std::string() : std::string("not a positive number of seconds");
            },
            "SECONDS"));
    cmd->add_option("--frames", options->frames,
                    "the block size: frames asked of the plug-in per read (it does not limit the length; see "
                    "--seconds)")
        ->check(CLI::Range(1u, kMaxBlockFrames))
        ->capture_default_str();
    cmd->add_flag("--force", options->force,
                  "replace WAV files that exist (a symbolic link is replaced itself, never written through)");
    cmd->add_flag("--json", options->json,
                  "one JSON object per file: status, playing time, frames, bytes and seconds rendered (on "
                  "standard error with -o -)");
    cmd->callback([options, &exit] { exit = RunRender(*options); });
}

}  // namespace modhost
