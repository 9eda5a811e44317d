// The summaries take their four localizable texts from the plug-in's own
// catalog.  A test program that links the inspection code statically is no
// plug-in library, so the catalog is bound first through the staged
// module.dec, as the plug-in binds it for itself.  The tests run with the
// English texts (see CMakeLists.txt).
#include <gtest/gtest.h>

#include "plugin_loader.h"

namespace {

class PluginTexts : public ::testing::Environment {
public:
    void SetUp() override {
        plat::LibraryHandle plugin = plat::LoadLibraryFromPath(
            (testsupport::StageFolder() + "plugins" + plat::PathSeparator() + "module.dec").c_str());
        char buffer[64];
        plat::LocalizedString(plugin, 1, "module", "General Info", buffer, sizeof buffer);
    }
};

::testing::Environment* const kPluginTexts = ::testing::AddGlobalTestEnvironment(new PluginTexts);

}  // namespace
