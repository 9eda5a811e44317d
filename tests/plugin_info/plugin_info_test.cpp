// The information entry points, through the exports of the staged module.dec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "local_texts.h"
#include "plugin_loader.h"

namespace {

using testsupport::ModulePlugin;

// A record inside a larger block of 0xFF, so that bytes beyond it are seen.
template <typename Rec>
struct Guarded {
    // The slack starts right after the record, so a write that runs up to 64 bytes past the end of
    // the record changes one of these bytes.
    static constexpr size_t kSlack = 64;
    // The record itself starts as 0xFF too, so a field byte the plugin leaves unwritten cannot
    // pass for a zero.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(sizeof(Rec) + kSlack, 0xFF);
    Rec* rec() { return reinterpret_cast<Rec*>(bytes.data()); }
    bool slackUntouched() const {
        for (size_t i = sizeof(Rec); i < bytes.size(); ++i)
            if (bytes[i] != 0xFF) return false;
        return true;
    }
};

// Checks the text and then that every byte up to the width is zero. The text must not be longer
// than the field, since the first check reads as many bytes as the text has. With an empty text
// the whole field must be zero.
void ExpectField(const char* field, size_t width, const std::string& text) {
    EXPECT_EQ(std::string(field, text.size()), text);
    for (size_t i = text.size(); i < width; ++i) ASSERT_EQ(field[i], '\0') << "at byte " << i;
}

TEST(PluginInfo, LoadsFromStagedLayout) { ASSERT_TRUE(ModulePlugin().loaded()); }

TEST(PluginInfo, NameFillsWholeFieldAndValueIsOne) {
    Guarded<TPluginInfoRec> g;
    ASSERT_EQ(ModulePlugin().call("comPluginInfo", g.rec()), rcOK);
    ExpectField(g.rec()->Name, sizeof g.rec()->Name, "MOD/S3M/XM/IT decoder");
    EXPECT_EQ(g.rec()->Value, 1);
    EXPECT_TRUE(g.slackUntouched());
}

TEST(PluginInfo, ExtensionsFillWholeFieldAndExtraIsZero) {
    Guarded<TInputInfoRec> g;
    ASSERT_EQ(ModulePlugin().call("inPluginInfo", g.rec()), rcOK);
    ExpectField(g.rec()->Extensions, sizeof g.rec()->Extensions, ".mod,.nst,.stm,.s3m,.xm,.it");
    ExpectField(g.rec()->Extra, sizeof g.rec()->Extra, "");
    EXPECT_TRUE(g.slackUntouched());
}

// One record is filled twice and its twin once, then the whole blocks are compared. This shows
// that the result does not depend on whether the record held 0xFF or an earlier answer, and it
// covers the slack as well.
TEST(PluginInfo, SecondCallGivesSameBytes) {
    Guarded<TPluginInfoRec> a, b;
    Guarded<TInputInfoRec> c, d;
    ModulePlugin().call("comPluginInfo", a.rec());
    ModulePlugin().call("comPluginInfo", a.rec());
    ModulePlugin().call("comPluginInfo", b.rec());
    ModulePlugin().call("inPluginInfo", c.rec());
    ModulePlugin().call("inPluginInfo", c.rec());
    ModulePlugin().call("inPluginInfo", d.rec());
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(c.bytes, d.bytes);
}

// A null entry means that the library does not export the name.
TEST(PluginInfo, NoOtherExportsThanEntryPoints) {
    EXPECT_EQ(ModulePlugin().entry("FillField"), nullptr);
    EXPECT_EQ(ModulePlugin().entry("LocalizedText"), nullptr);
}

}  // namespace
