// Loads the staged libraries the way a host does: module.dec from
// <stage>/plugins, found from the test program's own path in <stage>/tests.
#pragma once

#include <string>

#include "platform.h"
#include "plugin_abi.h"

namespace testsupport {

// <stage>, the folder above the running program's folder, with a trailing
// separator.
std::string StageFolder();

// A loaded library and its entry points.  The library is never unloaded,
// like the host's plug-ins.
class Plugin {
public:
    explicit Plugin(const std::string& path);
    bool loaded() const { return library_ != nullptr; }
    TEntryPoint entry(const char* name) const;
    TStatus call(const char* name, void* record) const;

private:
    plat::LibraryHandle library_;
};

// module.dec from the staged layout, loaded once per process.
const Plugin& ModulePlugin();

}  // namespace testsupport
