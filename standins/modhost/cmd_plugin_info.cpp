// modhost plugin-info [--json] and modhost about.
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"

namespace modhost {


int PluginInfoCommand(Args args) {
    const bool json = TakeFlag(args, "--json");
    TEntryPoint pluginInfo = Plugin().entry("comPluginInfo");
    TEntryPoint inputInfo = Plugin().entry("inPluginInfo");
    // Both exports are looked up before either is called, so a plug-in lacking one gives status 2
    // and no partial output.
    if (pluginInfo == nullptr || inputInfo == nullptr) {
        std::fprintf(stderr, "modhost: %s has no comPluginInfo/inPluginInfo export\n", Plugin().path().c_str());
        return 2;
    }
    // Static storage starts zeroed, so a field the plug-in leaves alone reads as empty text or 0.
    static TPluginInfoRec plugin;
    static TInputInfoRec input;
    TStatus rcPlugin = pluginInfo(&plugin);
    TStatus rcInput = inputInfo(&input);
    const std::string name = FieldText(plugin.Name);
    const std::string extensions = FieldText(input.Extensions);
    if (json) {
        std::printf("{\"rc\":%d,\"name\":\"%s\",\"value\":%d,\"extensions\":\"%s\",\"inputRc\":%d}\n", rcPlugin,
                    JsonBytes(name).c_str(), plugin.Value, JsonBytes(extensions).c_str(), rcInput);
    } else {
        std::printf("Name:       %s\nExtensions: %s\nValue:      %d\n", name.c_str(), extensions.c_str(),
                    plugin.Value);
    }
    // The fields are printed whatever the calls returned; both must return rcOK for status 0. With
    // --json, rc and inputRc show which one failed.
    return rcPlugin == rcOK && rcInput == rcOK ? 0 : 1;
}

int AboutCommand(Args) {
    TEntryPoint config = Plugin().entry("comConfig");
    if (config == nullptr) {
        std::fprintf(stderr, "modhost: %s has no comConfig export\n", Plugin().path().c_str());
        return 2;
    }
    // The braces zero the record before the plug-in sees it, so no field holds stray stack bytes.
    TConfigRec rec{};
    TStatus rc = config(&rec);
    return rc == rcOK ? 0 : 1;
}

}  // namespace modhost
