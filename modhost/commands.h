// The commands of modhost: each adds its subcommand, with its options and
// help, to the command line; the subcommand's callback runs the command
// and leaves its exit status in `exit`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace modhost {

void AddPluginInfoCommand(CLI::App& app, int& exit);
void AddAboutCommand(CLI::App& app, int& exit);
void AddCheckCommand(CLI::App& app, int& exit);
void AddInfoCommand(CLI::App& app, int& exit);
void AddScanCommand(CLI::App& app, int& exit);
void AddRenderCommand(CLI::App& app, int& exit);
void AddPlayCommand(CLI::App& app, int& exit);
void AddLintCommand(CLI::App& app, int& exit);
// The collection index (collection/): native builds; the win32 build is
// made without SQLite, and these commands say so (exit status 5).
void AddIndexCommand(CLI::App& app, int& exit);
void AddSearchCommand(CLI::App& app, int& exit);
void AddDupesCommand(CLI::App& app, int& exit);
void AddSamplesCommand(CLI::App& app, int& exit);

// --version: "modhost <version>" and, on a second line, "engine: " and the
// engine's name and version as the MPP.DLL beside the plug-in reports it.
std::string VersionText();

}  // namespace modhost
