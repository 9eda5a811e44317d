/*
 * Finds the plug-in from the running program's own path, loads it and hands out its exports by
 * name. Plugin() builds the single PluginHost on first use, and later calls share it. The argument
 * helpers edit the list in place, so a command takes its options first and then counts what is
 * left.
 */
#include "host.h"

#include <algorithm>
#include <cstdio>

#include "platform.h"

namespace modhost {

namespace {
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of(plat::PathSeparator());
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
}  // namespace

PluginHost::PluginHost() {
    char buffer[4096] = {};
    uint32_t n = plat::ModuleFileName(nullptr, buffer, sizeof buffer - 1);
    const char sep = plat::PathSeparator();
    // FolderOf drops the program's name, then its folder: /x/bin/modhost gives /x, then
    // /x/plugins/module.dec.
    path_ = FolderOf(FolderOf(std::string(buffer, n))) + sep + "plugins" + sep + "module.dec";
    library_ = plat::LoadLibraryFromPath(path_.c_str());
}

TEntryPoint PluginHost::entry(const char* name) const {
    return reinterpret_cast<TEntryPoint>(plat::FindExport(library_, name));
}

const PluginHost& Plugin() {
    static const PluginHost host;
    return host;
}

std::string JsonBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

bool TakeFlag(Args& args, const std::string& flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

std::string TakeOption(Args& args, const std::string& option, const std::string& fallback) {
    auto it = std::find(args.begin(), args.end(), option);
    // An option that comes last has no value and stays in args, where a command's count can reject
    // it.
    if (it == args.end() || it + 1 == args.end()) return fallback;
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

}  // namespace modhost
