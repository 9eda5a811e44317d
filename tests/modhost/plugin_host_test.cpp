// Where modhost looks for the plug-in: beside its own folder, and nowhere
// at all when the system cannot say where modhost is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host.h"
#include "platform.h"

namespace modhost {
namespace {

int g_loads = 0;
std::string g_loadedPath;
std::string g_selfPath;

uint32_t FakeModuleFileName(plat::LibraryHandle, char* buffer, uint32_t capacity) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(g_selfPath.size(), capacity));
    std::memcpy(buffer, g_selfPath.data(), n);
    if (n < capacity) buffer[n] = '\0';
    return n;
}

plat::LibraryHandle FakeLoadLibrary(const char* path) {
    ++g_loads;
    g_loadedPath = path;
    return nullptr;
}

// The platform's executable path and library loading, faked while it lives.
class FakeSelf {
public:
    explicit FakeSelf(std::string self) : saved_(plat::SystemCalls()) {
        g_selfPath = std::move(self);
        g_loads = 0;
        g_loadedPath.clear();
        plat::SystemCalls().moduleFileName = FakeModuleFileName;
        plat::SystemCalls().loadLibrary = FakeLoadLibrary;
    }
    ~FakeSelf() { plat::SystemCalls() = saved_; }

private:
    plat::Calls saved_;
};

TEST(PluginHostTest, LooksBesideItsOwnFolderOrNowhere) {
    const char sep = plat::PathSeparator();
    const std::string bin = std::string(1, sep) + "opt" + sep + "md" + sep + "bin" + sep + "modhost";
    const struct {
        const char* name;
        std::string self;
        std::string expected;  // the path loaded; empty: nothing loaded
    } cases[] = {
        {"known", bin, std::string(1, sep) + "opt" + sep + "md" + sep + "plugins" + sep + "module.dec"},
        {"unknown", "", ""},
        {"no folder", "modhost", ""},
        {"cut to the buffer", std::string(5000, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSelf fake(c.self);
        const PluginHost host;
        EXPECT_FALSE(host.loaded());
        EXPECT_EQ(host.path(), c.expected);
        EXPECT_EQ(g_loads, c.expected.empty() ? 0 : 1);
        EXPECT_EQ(g_loadedPath, c.expected);
        EXPECT_EQ(host.failure().empty(), !c.expected.empty());
    }
}

}  // namespace
}  // namespace modhost
