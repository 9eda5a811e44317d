// modhost play FILE [--frames N]: the stream through the default audio
// device, with its position and length; Ctrl-C stops it cleanly.
// Exit status: 0 played to the end, 1 the stream failed, 2 usage, 3 no audio
// output (no device, or a build without audio), 130 stopped by Ctrl-C.
#include <csignal>
#include <cstdio>
#include <string>

#include "audio_output.h"
#include "host.h"
#include "render_progress.h"
#include "render_stream.h"

namespace modhost {

namespace {

constexpr char kPlayUsage[] = "usage: modhost play FILE [--frames N]\n";
constexpr int kNoAudioExit = 3;
constexpr int kInterruptedExit = 130;  // as a shell reports a Ctrl-C

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

bool KeepPlaying() { return g_interrupted == 0; }

// Ctrl-C sets a flag for the loop to see, while this is in scope.
class InterruptFlag {
public:
    InterruptFlag() : previous_(std::signal(SIGINT, OnInterrupt)) { g_interrupted = 0; }
    ~InterruptFlag() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

private:
    void (*previous_)(int);
};

}  // namespace

int PlayCommand(Args args) {
    const std::string framesText = TakeOption(args, "--frames", "1024");
    StreamOptions options;
    if (args.size() != 1 || !ParseFrameCount(framesText, options.frames)) {
        std::fputs(kPlayUsage, stderr);
        return 2;
    }
    const std::string& file = args[0];
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) return 2;
    AudioOutput audio;
    if (!audio.Open(kStreamRate)) {
        std::fprintf(stderr, "modhost: cannot play %s: %s\n", file.c_str(), audio.error().c_str());
        return kNoAudioExit;
    }

    InterruptFlag interrupt;
    ProgressLine line;
    uint32_t lengthMs = 0;
    bool announced = false;
    const auto showPosition = [&] {
        line.Show("playing " + file + "  " + ClockText(static_cast<double>(audio.playedFrames()) / kStreamRate) +
                  " / " + ClockText(lengthMs / 1000.0));
        return KeepPlaying();
    };
    const StreamSummary summary = PlayStream(
        decoder, file, options,
        [&](const int16_t* pcm, uint32_t frames) { return audio.Queue(pcm, frames, showPosition); },
        [&](const StreamSummary& sofar) {
            if (!announced && !line.shown()) {
                std::printf("playing %s (%s)\n", file.c_str(), ClockText(sofar.lengthMs / 1000.0).c_str());
                std::fflush(stdout);
            }
            announced = true;
            lengthMs = sofar.lengthMs;
            return showPosition();
        });
    if (summary.problem == StreamProblem::None) audio.Drain(showPosition);
    line.Clear();

    const std::string played = ClockText(static_cast<double>(audio.playedFrames()) / kStreamRate);
    if (!KeepPlaying()) {
        std::printf("stopped at %s of %s\n", played.c_str(), ClockText(summary.lengthMs / 1000.0).c_str());
        return kInterruptedExit;
    }
    if (summary.problem == StreamProblem::SinkFailed) {
        std::fprintf(stderr, "modhost: %s: %s\n", file.c_str(), audio.error().c_str());
        return 1;
    }
    if (summary.problem != StreamProblem::None) {
        std::fprintf(stderr, "modhost: %s: %s\n", file.c_str(), ProblemText(summary, options).c_str());
        return 1;
    }
    std::printf("played %s: %s (the plug-in reported %s)\n", file.c_str(), played.c_str(),
                ClockText(summary.lengthMs / 1000.0).c_str());
    return 0;
}

}  // namespace modhost
