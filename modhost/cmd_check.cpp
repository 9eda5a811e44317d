// modhost check FILE: the host's view, exact bytes.
#include <string>

#include "check_view.h"
#include "commands.h"
#include "host.h"

namespace modhost {

namespace {

// Usage is checked before the plug-in, so a misspelt field name is reported whether or not the
// plug-in is ready.
int RunCheck(const std::string& file, const std::string& flagText) {
    uint32_t flags = 0;
    if (!ParseCheckFlags(flagText, flags)) {
        Complain("--flags " + flagText + ": the fields are typename, info and title, or none");
        return kExitUsage;
    }
    if (!PluginReady()) return kExitUnreadable;
    const CheckResult result = CheckFile(file, flags);
    // The object is printed before the status is looked at, so a failed check still gives its rc
    // on standard output.
    PrintLine(CheckJson(result));
    if (result.rc == rcOK) return kExitSuccess;
    // ReadableOrExit gives 0 for a readable regular file, so a nonzero value means the file itself
    // was the trouble, and 0 means it could be read but did not pass the check.
    const int unreadable = ReadableOrExit(file);
    return unreadable != kExitSuccess ? unreadable : kExitNotModule;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exit) {
    auto file = std::make_shared<std::string>();
    auto flags = std::make_shared<std::string>("typename,info,title");
    CLI::App* cmd = app.add_subcommand(
        "check",
        "The file check as the host receives it: one JSON object, every byte of a text as the code point "
        "of the same value.");
    cmd->add_option("FILE", *file, "the file to check")->required();
    cmd->add_option("--flags", *flags, "the fields to ask for: typename,info,title (any of them) or none")
        ->capture_default_str();
    cmd->callback([file, flags, &exit] { exit = RunCheck(*file, *flags); });
}

}  // namespace modhost
