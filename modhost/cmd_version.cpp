// modhost --version: the project's version and the engine's own, asked of
// the MPP.DLL that the plug-in would load (<plugins>/moddll/MPP.DLL).
#include <string>

#include "commands.h"
#include "engine_version.h"
#include "host.h"
#include "platform.h"

namespace modhost {

namespace {

// The engine's name and version as the MPP.DLL beside the plug-in at
// `pluginPath` reports it, or why there is none.
std::string EngineVersion(const std::string& pluginPath) {
    if (pluginPath.empty()) return "unknown: " + Plugin().failure();
    const char sep = plat::PathSeparator();
    std::string engine = pluginPath.substr(0, pluginPath.find_last_of(sep) + 1) + "moddll" + sep + "MPP.DLL";
    // Loaded for good, as the bridge does: the engine is never unloaded.
    plat::LibraryHandle library = plat::LoadLibraryFromPath(engine.c_str());
    if (library == nullptr) return "no engine at " + engine;
    auto version = reinterpret_cast<EngineVersionFunction>(plat::FindExport(library, kEngineVersionExport));
    if (version == nullptr) return "MPP.DLL does not report its version";
    char text[128];
    version(text, sizeof text);
    return text;
}

}  // namespace

std::string VersionText() {
    return std::string("modhost ") + MODHOST_VERSION + "\nengine: " + EngineVersion(Plugin().path());
}

}  // namespace modhost
