// modhost COMMAND [ARGS]: loads <bin>/../plugins/module.dec and uses it as a
// player does.
#include <cstdio>
#include <cstring>

#include "host.h"

namespace {

// `run` takes its arguments by value, so a command may erase options from its own copy.
struct Command {
    const char* name;
    int (*run)(modhost::Args args);
    const char* usage;
};

// Both the dispatch in main and the usage text read this table, so a new command needs just one
// row here.
constexpr Command kCommands[] = {
    {"plugin-info", modhost::PluginInfoCommand, "plugin-info [--json]   name, extensions and value"},
    {"about", modhost::AboutCommand, "about                  show the About box"},
    {"check", modhost::CheckCommand, "check FILE [--flags typename,info,title|none]   the file check, exact bytes as JSON"},
    {"info", modhost::InfoCommand, "info FILE... [--charset cp437|latin1|cp1252]   describe modules"},
    {"scan", modhost::ScanCommand, "scan DIR... [--json] [--verify]   check every file under the folders"},
    {"render", modhost::RenderCommand, "render FILE -o OUT.wav [--frames N] [--json]   decode the whole stream to WAV"},
    {"play", modhost::PlayCommand, "play FILE [--frames N]   play through the default audio device"},
};

int Usage() {
    std::fprintf(stderr, "usage: modhost COMMAND [ARGS]\n");
    for (const Command& c : kCommands) std::fprintf(stderr, "  %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Checked only once a command has matched, so the usage text appears even when the plug-in
        // cannot be loaded.
        if (!modhost::Plugin().loaded()) {
            std::fprintf(stderr, "modhost: cannot load the plug-in %s\n", modhost::Plugin().path().c_str());
            return 2;
        }
        // argc is at least 2 here, so the range is valid, and empty for a bare command: `modhost
        // check a.mod` passes just \"a.mod\".
        return c.run(modhost::Args(argv + 2, argv + argc));
    }
    return Usage();
}
