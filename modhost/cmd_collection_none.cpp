// The collection commands in a build without SQLite (win32): each one is
// there, takes any arguments, and says that this build has no collection
// index (exit status 5).  The Linux build has them.
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"

namespace modhost {

namespace {

void AddMissingCommand(CLI::App& app, int& exit, const char* name, const char* description) {
    CLI::App* cmd = app.add_subcommand(name, description);
    cmd->allow_extras();
    cmd->callback([&exit, name] {
        Complain(std::string(name) +
                 ": this build has no collection index (it is made without SQLite); the Linux build has it");
        exit = kExitIndex;
    });
}

}  // namespace

void AddIndexCommand(CLI::App& app, int& exit) {
    AddMissingCommand(app, exit, "index", "The collection index (not in this build).");
}

void AddSearchCommand(CLI::App& app, int& exit) {
    AddMissingCommand(app, exit, "search", "Searches the collection index (not in this build).");
}

void AddDupesCommand(CLI::App& app, int& exit) {
    AddMissingCommand(app, exit, "dupes", "Duplicates in the collection index (not in this build).");
}

}  // namespace modhost
