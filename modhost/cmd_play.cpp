// modhost play FILE...: the streams through the default audio device, one
// after the other, with a status line (title, elapsed / total time, a bar).
// Keys on a terminal: space pauses and resumes, n goes to the next file,
// q quits; what is typed is not echoed, and the terminal is restored on
// every way out.  The plug-in cannot seek, so there are no seek keys.
#include <string>
#include <vector>

#include "audio_output.h"
#include "check_view.h"
#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "render_progress.h"
#include "render_stream.h"
#include "terminal_text.h"

namespace modhost {

namespace {

struct PlayOptions {
    std::vector<std::string> files;
    uint32_t frames = 1024;
};

// What the keys asked for so far.
struct PlayerState {
    bool paused = false;
    bool next = false;
    bool quit = false;
};

// Reads the keys typed since the last call; false when the stream is to stop.
bool HandleKeys(plat::host::KeyboardInput& keys, PlayerState& state, AudioOutput& audio) {
    for (int key = keys.Poll(); key != 0; key = keys.Poll()) {
        if (key == ' ') {
            state.paused = !state.paused;
            audio.Pause(state.paused);
        } else if (key == 'n' || key == 'N') {
            state.next = true;
        } else if (key == 'q' || key == 'Q') {
            state.quit = true;
        }
    }
    return !state.next && !state.quit && !plat::host::Interrupted();
}

std::string StatusLine(const std::string& title, const PlayerState& state, double played, uint32_t lengthMs) {
    const double total = lengthMs / 1000.0;
    return std::string(state.paused ? "paused  " : "playing ") + title + "  " + ClockText(played) + " / " +
           ClockText(total) + " " + ProgressBar(total > 0 ? played / total : 0, 20);
}

// The module's title (its file name when it has none), as shown on one line.
std::string TitleOf(const std::string& file) {
    const CheckResult check = CheckFile(file, cfTypeName | cfTitle);
    const std::string title = check.rc == rcOK ? TitleText(check) : std::string();
    if (title.find_first_not_of(' ') == std::string::npos)
        return plat::host::ShownPath(plat::host::PathFromArgument(file).filename());
    return plat::host::ShownText(ModuleTitle(check, file), plat::host::TextShape::Line);
}

// Plays one file; its exit status.
int PlayOne(const DecoderEntries& decoder, const std::string& file, const PlayOptions& options, AudioOutput& audio,
            plat::host::KeyboardInput& keys, PlayerState& state) {
    const std::string title = TitleOf(file);
    StreamOptions streamOptions;
    streamOptions.frames = options.frames;
    ProgressLine line;
    uint32_t lengthMs = 0;
    const uint64_t startFrames = audio.playedFrames();
    const auto played = [&] { return static_cast<double>(audio.playedFrames() - startFrames) / kStreamRate; };
    const auto showPosition = [&] {
        const bool go = HandleKeys(keys, state, audio);
        line.Show(StatusLine(title, state, played(), lengthMs));
        return go;
    };
    const StreamSummary summary = PlayStream(
        decoder, file, streamOptions,
        [&](const int16_t* pcm, uint32_t frames) { return audio.Queue(pcm, frames, showPosition); },
        [&](const StreamSummary& sofar) {
            lengthMs = sofar.lengthMs;
            return showPosition();
        });
    if (summary.problem == StreamProblem::None) audio.Drain(showPosition);
    const double seconds = played();
    line.Clear();
    audio.Clear();
    if (state.paused) audio.Pause(state.paused = false);

    if (summary.problem == StreamProblem::SinkFailed && !state.next && !state.quit && !plat::host::Interrupted()) {
        Complain(file + ": " + audio.error());
        return kExitNotModule;
    }
    if (summary.problem == StreamProblem::OpenFailed || summary.problem == StreamProblem::ReadFailed ||
        summary.problem == StreamProblem::BadFormat || summary.problem == StreamProblem::Overrun ||
        summary.problem == StreamProblem::PartialFrame || summary.problem == StreamProblem::TooLong) {
        Complain(file + ": " + ProblemText(summary, streamOptions));
        return kExitNotModule;
    }
    const bool stopped = summary.problem != StreamProblem::None;
    Say(std::string(stopped ? "stopped " : "played ") + title + ": " + ClockText(seconds) + " of " +
        ClockText(summary.lengthMs / 1000.0) + "\n");
    return kExitSuccess;
}

int RunPlay(PlayOptions options) {
    if (!PluginReady()) return kExitUnreadable;
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) return kExitNotModule;
    int exit = kExitSuccess;
    std::vector<std::string> readable;
    for (const std::string& file : options.files) {
        const std::string reason = UnreadableReason(file);
        if (reason.empty())
            readable.push_back(file);
        else
            Complain(file + ": " + reason), exit = kExitUnreadable;
    }
    if (readable.empty()) return exit;
    options.files = readable;
    AudioOutput audio;
    if (!audio.Open(kStreamRate)) {
        Complain("cannot play: " + audio.error());
        return kExitNoAudio;
    }
    plat::host::CatchInterrupt();
    plat::host::KeyboardInput keys;
    if (keys.active()) Say("keys: space pause/resume, n next file, q quit\n");
    PlayerState state;
    for (const std::string& file : options.files) {
        state.next = false;
        exit = CombineExit(exit, PlayOne(decoder, file, options, audio, keys, state));
        if (state.quit || plat::host::Interrupted()) break;
    }
    return plat::host::Interrupted() ? kExitInterrupted : exit;
}

}  // namespace

void AddPlayCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* cmd = app.add_subcommand(
        "play",
        "Plays modules through the default audio device.  Keys: space pauses and resumes, n goes to the "
        "next file, q quits.");
    cmd->add_option("FILE", options->files, "the modules to play, in this order")->required();
    cmd->add_option("--frames", options->frames, "the block size: frames asked of the plug-in per read")
        ->check(CLI::Range(1u, kMaxBlockFrames))
        ->capture_default_str();
    cmd->callback([options, &exit] { exit = RunPlay(*options); });
}

}  // namespace modhost
