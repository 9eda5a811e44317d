// modhost COMMAND [OPTIONS] [FILES]: loads <bin>/../plugins/module.dec and
// uses it as a player does.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "host_files.h"
#include "host_platform.h"

namespace {

constexpr char kExitCodes[] =
    "Exit status:\n"
    "  0    success\n"
    "  1    not a module, or the engine refused it (render: the WAV file exists, see --force, or cannot be written;\n"
    "       lint: a finding at or above --level)\n"
    "  2    the command line is wrong (render: an output is one of the inputs, or two inputs would be written to one "
    "output)\n"
    "  3    no audio output (about: no window can be shown)\n"
    "  4    a file or folder could not be read (missing, unreadable, not a regular file)\n"
    "  5    the collection index cannot be used (another index run holds it, it is damaged or newer, or this\n"
    "       build has none)\n"
    "  6    the command could not go on (out of memory, or another failure of the system)\n"
    "  130  interrupted (Ctrl-C)\n";

using AddCommand = void (*)(CLI::App&, int&);
constexpr AddCommand kCommands[] = {
    modhost::AddInfoCommand,   modhost::AddScanCommand,       modhost::AddRenderCommand,  modhost::AddPlayCommand,
    modhost::AddCheckCommand,  modhost::AddPluginInfoCommand, modhost::AddAboutCommand,   modhost::AddIndexCommand,
    modhost::AddSearchCommand, modhost::AddDupesCommand,      modhost::AddSamplesCommand, modhost::AddLintCommand,
};

CLI::App* FindCommand(CLI::App& app, const std::string& name) {
    const auto found = app.get_subcommands([&name](CLI::App* command) { return command->get_name() == name; });
    return found.empty() ? nullptr : found.front();
}

// The positional arguments that name files: a command's FILE or FOLDER.
// Other words (search's WORDS) are never taken for patterns.
bool TakesFiles(const CLI::App& command) {
    const auto positionals = command.get_options([](const CLI::Option* o) { return o->get_positional(); });
    return !positionals.empty() && (positionals[0]->get_name() == "FILE" || positionals[0]->get_name() == "FOLDER");
}

// The arguments after the program's name, in CLI11's reversed order.  Where
// the system leaves wildcards to the program (Windows), each file argument
// holding '*' or '?' becomes the names it matches; options and their
// values stay as typed.  False, after naming it, when a pattern matches
// nothing: the command does not run.
bool CommandArguments(CLI::App& app, int argc, char** argv, std::vector<std::string>& reversed) {
    std::vector<std::string> args;
    CLI::App* command = nullptr;
    bool optionsEnded = false, valueNext = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !optionsEnded && !valueNext && arg.size() > 1 && arg[0] == '-';
        if (valueNext || option) {
            // "-o OUT" and "--output OUT" are followed by their value;
            // "--output=OUT" and flags are not.
            const CLI::Option* known = command != nullptr && option ? command->get_option_no_throw(arg) : nullptr;
            valueNext = known != nullptr && known->get_items_expected_max() > 0;
            optionsEnded = optionsEnded || arg == "--";
            args.push_back(arg);
        } else if (command == nullptr) {
            command = FindCommand(app, arg);
            args.push_back(arg);
        } else if (!plat::host::ExpandsWildcards() || !TakesFiles(*command) || !plat::host::HasWildcard(arg)) {
            args.push_back(arg);
        } else {
            const std::vector<std::string> names = plat::host::ExpandWildcard(arg);
            if (names.empty()) {
                modhost::Complain(modhost::ShownName(arg) + ": no file matches this pattern");
                return false;
            }
            args.insert(args.end(), names.begin(), names.end());
        }
    }
    reversed.assign(args.rbegin(), args.rend());
    return true;
}

// One line that names what is wrong, and exit status 2; help and the
// version go to standard output with status 0.
int ParseFailure(const CLI::App& app, const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        std::fflush(stderr);
        return app.exit(e);
    }
    modhost::Complain(std::string(e.what()) + " (modhost --help lists the commands and options)");
    return modhost::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    plat::host::AdoptUserLocale();
    CLI::App app(
        "Describes, scans, renders and plays tracker modules (MOD, S3M, XM, IT) through the plug-in "
        "module.dec, as a player does.",
        "modhost");
    app.set_version_flag("--version", modhost::VersionText);
    app.require_subcommand(1);
    // CLI11 reads "/name" as an option on Windows; here it is a file name
    // (Wine and MSYS hand POSIX paths through), so options are "-" only.
    app.allow_windows_style_options(false);
    app.footer(kExitCodes);
    app.failure_message(CLI::FailureMessage::simple);
    int exit = modhost::kExitSuccess;
    for (AddCommand add : kCommands) add(app, exit);
    if (argc > 1 && argv[1][0] != '-' && FindCommand(app, argv[1]) == nullptr) {
        modhost::Complain(std::string("unknown command: ") + argv[1] + " (modhost --help lists the commands)");
        return modhost::kExitUsage;
    }
    std::vector<std::string> args;
    if (!CommandArguments(app, argc, argv, args)) return modhost::kExitUnreadable;
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(app, e);
    }
    return exit;
}
