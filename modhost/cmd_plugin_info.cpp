// modhost plugin-info [--json] and modhost about.
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "render_stream.h"
#include "terminal_text.h"

namespace modhost {

namespace {

// A text of the plug-in's records (Windows-1252, its catalog's charset) on one line.
std::string PluginText(const std::string& bytes) {
    // Decoding comes first, so that ShownText gets UTF-8 and not the plug-in's raw bytes.
    const std::string text = plat::host::DecodeToUtf8(bytes, plat::host::CodePage::Windows1252);
    return plat::host::ShownText(text, plat::host::TextShape::Line);
}

// Both records are fetched and printed whatever their statuses, so a plug-in that fails one call
// still shows what it gave; the exit status is success only when both calls return rcOK.
int RunPluginInfo(bool json) {
    if (!PluginReady()) return kExitUnreadable;
    TEntryPoint pluginInfo = Plugin().entry("comPluginInfo");
    TEntryPoint inputInfo = Plugin().entry("inPluginInfo");
    // Both entries are looked up before either is called, so a plug-in with just one of them ends
    // here with no partial output.
    if (pluginInfo == nullptr || inputInfo == nullptr) {
        Complain(Plugin().path() + " has no comPluginInfo/inPluginInfo export");
        return kExitNotModule;
    }
    // Static storage starts zeroed, so fields the plug-in leaves unset on a first call don't hold
    // stray stack bytes.
    static TPluginInfoRec plugin;
    static TInputInfoRec input;
    TStatus rcPlugin = pluginInfo(&plugin);
    TStatus rcInput = inputInfo(&input);
    const std::string name = FieldText(plugin.Name);
    const std::string extensions = FieldText(input.Extensions);
    if (json) {
        nlohmann::ordered_json out;
        out["rc"] = rcPlugin;
        out["name"] = plat::host::DecodeToUtf8(name, plat::host::CodePage::Latin1);
        out["value"] = plugin.Value;
        out["extensions"] = plat::host::DecodeToUtf8(extensions, plat::host::CodePage::Latin1);
        out["input_rc"] = rcInput;
        PrintLine(out.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    } else {
        Say("Name:       " + PluginText(name) + "\nExtensions: " + PluginText(extensions) +
            "\nValue:      " + std::to_string(plugin.Value) + "\n");
    }
    // Two separate tests, so that when both calls fail both reasons are told.
    if (rcPlugin != rcOK) Complain("the plug-in could not describe itself: " + StatusText(rcPlugin));
    if (rcInput != rcOK) Complain("the plug-in could not name its file types: " + StatusText(rcInput));
    return rcPlugin == rcOK && rcInput == rcOK ? kExitSuccess : kExitNotModule;
}

// The About box is a window on Windows: where none can be shown, the
// command says so (exit 3, as play does without audio) instead of calling
// a plug-in whose box nobody would see.
int RunAbout() {
    std::string why;
    // Asked before PluginReady, so without a window the result is kExitNoWindow even if the
    // plug-in can't be loaded either.
    if (!plat::host::CanShowWindows(why)) {
        Complain("cannot show the About box: " + why);
        return kExitNoWindow;
    }
    if (!PluginReady()) return kExitUnreadable;
    TEntryPoint config = Plugin().entry("comConfig");
    if (config == nullptr) {
        Complain(Plugin().path() + " has no comConfig export");
        return kExitNotModule;
    }
    // The braces clear the record, so the plug-in never reads indeterminate values from it.
    TConfigRec rec{};
    return config(&rec) == rcOK ? kExitSuccess : kExitNotModule;
}

}  // namespace

void AddPluginInfoCommand(CLI::App& app, int& exit) {
    // The flag is written and the callback run during parsing, after this function has returned;
    // the callback's shared_ptr keeps the bool alive until then. exit is held by reference and
    // must outlive the parse.
    auto json = std::make_shared<bool>(false);
    CLI::App* cmd = app.add_subcommand("plugin-info", "The plug-in's name, file extensions and value.");
    cmd->add_flag("--json", *json, "as one JSON object");
    cmd->callback([json, &exit] { exit = RunPluginInfo(*json); });
}

void AddAboutCommand(CLI::App& app, int& exit) {
    CLI::App* cmd = app.add_subcommand("about", "Shows the plug-in's About box.");
    cmd->callback([&exit] { exit = RunAbout(); });
}

}  // namespace modhost
