// modhost info FILE...: the human view, with the playing time.
#include <string>
#include <vector>

#include "check_view.h"
#include "commands.h"
#include "host.h"
#include "render_stream.h"

namespace modhost {

namespace {

constexpr uint32_t kAllFields = cfTypeName | cfInfo | cfTitle;

struct InfoOptions {
    std::vector<std::string> files;
    std::string charset;
    bool noLength = false;
};

// The playing time as decOpen reports it, or why there is none.
std::string PlayingTime(const std::string& file) {
    DecoderEntries decoder;
    if (!FindPluginDecoder(decoder)) return "unknown (the plug-in cannot decode)";
    TDecOpenRec open{};
    open.FileName = file.c_str();
    const TStatus status = decoder.open(&open);
    if (status != rcOK) return "unknown: " + WithStatus(OpenStatusText(status), status);
    TDecCloseRec close{open.Handle};
    decoder.close(&close);
    return DurationText(open.LengthMs);
}

int DescribeOne(const std::string& file, const InfoOptions& options, bool first) {
    const CheckResult result = CheckFile(file, kAllFields);
    if (result.rc != rcOK) {
        const int unreadable = ReadableOrExit(file);
        if (unreadable != kExitSuccess) return unreadable;
        Complain(file + ": " + WithStatus(CheckStatusText(result.rc), result.rc));
        return kExitNotModule;
    }
    CodePage page = CodePage::Cp437;
    if (options.charset.empty())
        page = ModuleCharset(result.typeName, FileHeader(file));
    else
        ParseCharset(options.charset, page);
    std::string text = (first ? "" : "\n") + HumanView(file, result, page);
    if (!options.noLength) text += "\nPlaying time: " + PlayingTime(file) + "\n";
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
        "info", "Describes modules: type, title, the plug-in's information text and the playing time.");
    cmd->add_option("FILE", options->files, "the modules to describe")->required();
    cmd->add_option("--charset", options->charset,
                    "the charset of the module's texts: cp437, cp1252 or latin1 (default: chosen by the format "
                    "and the tracker that wrote the file)");
    cmd->add_flag("--no-length", options->noLength, "skip the playing time (which opens the module in the engine)");
    cmd->callback([options, &exit] { exit = RunInfo(*options); });
}

}  // namespace modhost
