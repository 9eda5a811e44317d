// modhost COMMAND [OPTIONS] [FILES]: loads <bin>/../plugins/module.dec and
// uses it as a player does.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "commands.h"
#include "host.h"
#include "host_platform.h"

namespace {

constexpr char kExitCodes[] =
    "Exit status:\n"
    "  0    success\n"
    "  1    not a module, or the engine refused it (render: the WAV file exists, see --force, or cannot be written)\n"
    "  2    the command line is wrong (render: an output is one of the inputs, or two inputs would be written to one "
    "output)\n"
    "  3    no audio output\n"
    "  4    a file or folder could not be read (missing, unreadable, not a regular file)\n"
    "  5    the collection index cannot be used (another index run holds it, it is damaged or newer, or this\n"
    "       build has none)\n"
    "  130  interrupted (Ctrl-C)\n";

using AddCommand = void (*)(CLI::App&, int&);
constexpr AddCommand kCommands[] = {
    modhost::AddInfoCommand,   modhost::AddScanCommand,       modhost::AddRenderCommand,  modhost::AddPlayCommand,
    modhost::AddCheckCommand,  modhost::AddPluginInfoCommand, modhost::AddAboutCommand,   modhost::AddIndexCommand,
    modhost::AddSearchCommand, modhost::AddDupesCommand,      modhost::AddSamplesCommand, modhost::AddLintCommand,
};

bool IsCommand(CLI::App& app, const std::string& name) {
    return !app.get_subcommands([&name](CLI::App* command) { return command->get_name() == name; }).empty();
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
    if (argc > 1 && argv[1][0] != '-' && !IsCommand(app, argv[1])) {
        modhost::Complain(std::string("unknown command: ") + argv[1] + " (modhost --help lists the commands)");
        return modhost::kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(app, e);
    }
    return exit;
}
