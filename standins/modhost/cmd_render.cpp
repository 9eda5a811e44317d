// modhost render FILE -o OUT.wav [--frames N] [--json]: the whole stream
// through the plug-in's decoder entry points into a WAV file.
#include <cstdio>
#include <string>

#include "host.h"
#include "render_progress.h"
#include "render_stream.h"
#include "wav_writer.h"

namespace modhost {

namespace {

constexpr char kRenderUsage[] = "usage: modhost render FILE -o OUT.wav [--frames N] [--json]\n";

// The progress line is redrawn every quarter second of audio.
constexpr uint64_t kProgressStepBytes = kStreamRate * kFrameBytes / 4;

// The numbers come straight from the stream summary, so the object can be built for a failed run
// as well. The file name goes through JsonBytes, which keeps quotes and backslashes from ending
// the string early.
std::string SummaryJson(const std::string& file, const StreamSummary& s) {
    return "{\"file\":\"" + JsonBytes(file) + "\",\"decOpen\":" + std::to_string(s.openStatus) +
           ",\"lengthMs\":" + std::to_string(s.lengthMs) + ",\"openAux\":" + std::to_string(s.openAux) +
           ",\"bytes\":" + std::to_string(s.bytes) + ",\"reads\":" + std::to_string(s.reads) +
           ",\"lastStatus\":" + std::to_string(s.lastStatus) + "}";
}

}  // namespace

// Looks up the three exports and leaves them in `decoder`, even when it returns false. The play
// and scan commands use it too, so its message names no command.
bool FindPluginDecoder(DecoderEntries& decoder) {
    decoder = DecoderEntries{Plugin().entry("decOpen"), Plugin().entry("decRead"), Plugin().entry("decClose")};
    if (decoder.complete()) return true;
    std::fprintf(stderr, "modhost: %s has no decOpen/decRead/decClose export\n", Plugin().path().c_str());
    return false;
}

int RenderCommand(Args args) {
    const bool json = TakeFlag(args, "--json");
    const std::string out = TakeOption(args, "-o", "");
    const std::string framesText = TakeOption(args, "--frames", "1024");
    StreamOptions options;
    if (args.size() != 1 || out.empty() || !ParseFrameCount(framesText, options.frames)) {
        std::fputs(kRenderUsage, stderr);
        return 2;
    }
    const std::string& file = args[0];
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) return 2;

    // The output is created only after the arguments and the decoder have proved usable, so a
    // usage error does not touch an existing file at that path.
    std::unique_ptr<WavWriter> wav = NewWavWriter();
    if (!wav->Open(out, kStreamRate)) {
        std::fprintf(stderr, "modhost: %s: cannot create the WAV file: %s\n", out.c_str(), wav->error().c_str());
        return 1;
    }
    ProgressLine progress;
    uint64_t shownBytes = 0;
    const StreamSummary summary = PlayStream(
        decoder, file, options, [&](const int16_t* pcm, uint32_t frames) { return wav->Write(pcm, frames); },
        [&](const StreamSummary& sofar) {
            // shownBytes keeps the byte count of the last redraw, not a multiple of the step. With
            // a step of 100 and blocks of 30, redraws would come at 120 and then 240.
            if (progress.shown() && sofar.bytes - shownBytes >= kProgressStepBytes) {
                shownBytes = sofar.bytes;
                progress.Show("rendering " + file + ": " + ClockText(StreamSeconds(sofar.bytes)) + " of " +
                              ClockText(sofar.lengthMs / 1000.0));
            }
            // Progress never asks for a stop here, unlike in the play command, where this result
            // carries Ctrl-C.
            return true;
        });
    progress.Clear();

    bool ok = summary.problem == StreamProblem::None;
    if (summary.problem == StreamProblem::SinkFailed) {
        std::fprintf(stderr, "modhost: %s: cannot write the WAV file: %s\n", out.c_str(), wav->error().c_str());
    } else if (!ok) {
        std::fprintf(stderr, "modhost: %s: %s\n", file.c_str(), ProblemText(summary, options).c_str());
    }
    // Close runs first in the condition, so the file is closed after a failed stream too; `ok`
    // only keeps a second message from following the first.
    if (!wav->Close() && ok) {
        std::fprintf(stderr, "modhost: %s: cannot complete the WAV file: %s\n", out.c_str(), wav->error().c_str());
        ok = false;
    }
    // A partial WAV is not left behind. This comes after Close because some systems refuse to
    // delete an open file.
    if (!ok) std::remove(out.c_str());

    // The JSON object is printed on failure as well, while the text line appears only for a
    // complete file.
    if (json) {
        std::printf("%s\n", SummaryJson(file, summary).c_str());
    } else if (ok) {
        std::printf("%s -> %s: %s of audio (the plug-in reported %s), %llu bytes in %llu reads\n", file.c_str(),
                    out.c_str(), ClockText(StreamSeconds(summary.bytes)).c_str(),
                    ClockText(summary.lengthMs / 1000.0).c_str(), static_cast<unsigned long long>(summary.bytes),
                    static_cast<unsigned long long>(summary.reads));
    }
    return ok ? 0 : 1;
}

}  // namespace modhost
