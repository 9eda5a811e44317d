// modhost info FILE...: the human view, with the playing time; or, with
// --json, one JSON object a file holding every value the view shows, and
// the information text itself.
//
// The playing time, the ending and the subsongs come from a walk of the
// song's orders and cells (structure/), which loads no sample data and not
// the engine; --engine-length asks the engine for the time instead, as a
// player learns it (whole seconds from decOpen).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_view.h"
#include "commands.h"
#include "host.h"
#include "info_fields.h"
#include "render_stream.h"
#include "song_facts.h"

namespace modhost {

namespace {

constexpr uint32_t kAllFields = cfTypeName | cfInfo | cfTitle;

struct InfoOptions {
    std::vector<std::string> files;
    std::string charset;
    bool noLength = false;
    bool engineLength = false;
    bool json = false;
    bool verbose = false;
};

// A status in words, and its number when --verbose asks for it.
std::string StatusWords(const std::string& words, TStatus status, const InfoOptions& options) {
    return options.verbose ? WithStatus(words, status) : words;
}

// The playing time as decOpen reports it, or why there is none.
struct PlayingTime {
    bool known = false;
    uint32_t lengthMs = 0;
    TStatus status = rcOK;  // decOpen's, when it failed
    std::string problem;
};

PlayingTime MeasurePlayingTime(const std::string& file) {
    PlayingTime time;
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) {
        time.problem = "the plug-in cannot decode";
        return time;
    }
    TDecOpenRec open{};
    open.FileName = file.c_str();
    time.status = decoder.open(&open);
    if (time.status != rcOK) {
        time.problem = OpenStatusText(time.status);
        return time;
    }
    TDecCloseRec close{open.Handle};
    decoder.close(&close);
    time.known = true;
    time.lengthMs = open.LengthMs;
    return time;
}

// The playing time from the song's walk.
PlayingTime WalkedPlayingTime(const SongFacts& song) {
    PlayingTime time;
    time.known = song.read;
    time.lengthMs = static_cast<uint32_t>(song.lengthMs);
    if (!song.read) time.problem = "the song's structure cannot be read";
    return time;
}

// What info shows of the song: the walk's facts, and the time from the walk
// or, with --engine-length, from the engine.
struct SongView {
    SongFacts song;
    PlayingTime time;
};

SongView ViewSong(const std::string& file, const InfoOptions& options) {
    SongView view;
    view.song = ReadSongFacts(plat::host::PathFromArgument(file), file);
    view.time = options.engineLength ? MeasurePlayingTime(file) : WalkedPlayingTime(view.song);
    return view;
}

std::string PlayingTimeText(const PlayingTime& time, const InfoOptions& options) {
    if (time.known) return DurationText(time.lengthMs);
    return "unknown: " + (time.status == rcOK ? time.problem : StatusWords(time.problem, time.status, options));
}

void AddPlayingTime(const PlayingTime& time, nlohmann::ordered_json& json) {
    json["length_ms"] = time.known ? nlohmann::ordered_json(time.lengthMs) : nlohmann::ordered_json();
    json["playing_time"] = time.known ? nlohmann::ordered_json(DurationText(time.lengthMs)) : nlohmann::ordered_json();
    if (time.known) return;
    json["length_problem"] = time.problem;
    if (time.status != rcOK) json["open_rc"] = time.status;
}

// The file's name, and its bytes beside it when they are no UTF-8 (as scan
// and render give them).
void PutFile(const std::string& file, nlohmann::ordered_json& json) {
    bool exact = true;
    json["file"] = plat::host::PathText(plat::host::PathFromArgument(file), exact);
    if (!exact) json["file_bytes"] = HexBytes(file);
}

// For --json, the object of a file that is no module or cannot be read.
void PrintFailure(const std::string& file, TStatus rc, const std::string& problem) {
    nlohmann::ordered_json json;
    PutFile(file, json);
    json["rc"] = rc;
    json["problem"] = problem;
    PrintLine(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

int DescribeOne(const std::string& file, const InfoOptions& options, bool first) {
    const CheckResult result = CheckFile(file, kAllFields);
    if (result.rc != rcOK) {
        const std::string reason = UnreadableReason(file);
        const std::string problem = reason.empty() ? CheckStatusText(result.rc) : reason;
        if (options.json) PrintFailure(file, result.rc, problem);
        if (!reason.empty()) return ReadableOrExit(file);
        Complain(file + ": " + StatusWords(problem, result.rc, options));
        return kExitNotModule;
    }
    CodePage page = CodePage::Cp437;
    if (options.charset.empty())
        page = ModuleCharset(result.typeName, FileHeader(file));
    else
        ParseCharset(options.charset, page);
    if (options.json) {
        nlohmann::ordered_json json;
        PutFile(file, json);
        json["rc"] = result.rc;
        json.update(InfoFields(result, page));
        if (!options.noLength) {
            const SongView view = ViewSong(file, options);
            AddPlayingTime(view.time, json);
            json["length_source"] = options.engineLength ? "engine" : "song structure";
            AddSongFacts(view.song, json);
        }
        PrintLine(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return kExitSuccess;
    }
    std::string text = (first ? "" : "\n") + HumanView(file, result, page);
    if (!options.noLength) {
        const SongView view = ViewSong(file, options);
        text += "\nPlaying time: " + PlayingTimeText(view.time, options) + "\n";
        if (view.song.read) text += SongFactsLines(view.song);
    }
    Say(text);
    return kExitSuccess;
}

int RunInfo(const InfoOptions& options) {
    CodePage page;
    if (!options.charset.empty() && !ParseCharset(options.charset, page)) {
        Complain("--charset " + options.charset + ": the charsets are cp437, cp1252 and latin1");
        return kExitUsage;
    }
    if (!PluginReady()) return kExitUnreadable;
    int exit = kExitSuccess;
    for (size_t i = 0; i < options.files.size(); ++i)
        exit = CombineExit(exit, DescribeOne(options.files[i], options, i == 0));
    return exit;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand(
        "info",
        "Describes modules: type, title, the plug-in's information text, the playing time, how the song ends and "
        "its subsongs.");
    cmd->add_option("FILE", options->files, "the modules to describe")->required();
    cmd->add_option("--charset", options->charset,
                    "the charset of the module's texts: cp437, cp1252 or latin1 (default: chosen by the format "
                    "and the tracker that wrote the file)");
    cmd->add_flag("--no-length", options->noLength, "skip the playing time, the ending and the subsongs");
    cmd->add_flag("--engine-length", options->engineLength,
                  "the playing time as the engine gives it (loads the module), not from the song's structure");
    cmd->add_flag("--json", options->json,
                  "one JSON object a line for each file: every value the text shows, and the text itself");
    cmd->add_flag("--verbose", options->verbose, "messages also give the plug-in's status numbers");
    cmd->callback([options, &exit] { exit = RunInfo(*options); });
}

}  // namespace modhost
