/*
 * Finds the stage from the running program's path, loads a plug-in from it and calls entry points
 * by name.
 */
#include "plugin_loader.h"

#include <gtest/gtest.h>

namespace testsupport {

namespace {
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of(plat::PathSeparator());
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
}  // namespace

std::string StageFolder() {
    char buffer[4096] = {};
    uint32_t n = plat::ModuleFileName(nullptr, buffer, sizeof buffer - 1);
    std::string self(buffer, n);
    // Two steps up: "/s/tests/t" gives "/s/tests", then "/s", returned as "/s/".
    return FolderOf(FolderOf(self)) + plat::PathSeparator();
}

Plugin::Plugin(const std::string& path) : library_(plat::LoadLibraryFromPath(path.c_str())) {}

TEntryPoint Plugin::entry(const char* name) const {
    return reinterpret_cast<TEntryPoint>(plat::FindExport(library_, name));
}

TStatus Plugin::call(const char* name, void* record) const {
    TEntryPoint fn = entry(name);
    // A missing export fails the test and returns -1 instead of calling through null.
    if (fn == nullptr) {
        ADD_FAILURE() << "entry point " << name << " missing";
        return -1;
    }
    return fn(record);
}

const Plugin& ModulePlugin() {
    // Loaded on the first call; later calls share it, even if loading failed, so check loaded().
    static const Plugin plugin(StageFolder() + "plugins" + plat::PathSeparator() + "module.dec");
    return plugin;
}

}  // namespace testsupport
