// The four localizable texts as module.dec hands them out: English by
// default, German (single-byte, Windows-1252) when the user's language is
// German.  Run twice by CTest, once per language.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plugin_loader.h"

#if !defined(_WIN32)
#include <libintl.h>
#endif

namespace {

struct TextCase {
    unsigned id;
    const char* english;
    const char* german;
};

constexpr TextCase kTexts[] = {
    {1, "General Info", "\334bersicht"},  // \334: U with diaeresis in Windows-1252
    {2, "Samples", "Samples"},
    {3, "Instruments", "Instrumente"},
    {4, "Unexpected EOF", "Unerwartetes Dateiende"},
};

bool GermanExpected() {
    const char* language = std::getenv("MODULE_TEST_LANGUAGE");
    return language != nullptr && std::strcmp(language, "de") == 0;
}

TEST(LocalTexts, FollowTheUserLanguage) {
    std::setlocale(LC_ALL, "");  // as a host does at start
    plat::LibraryHandle plugin = plat::LoadLibraryFromPath(
        (testsupport::StageFolder() + "plugins" + plat::PathSeparator() + "module.dec").c_str());
    ASSERT_NE(plugin, nullptr);
    const bool german = GermanExpected();
    for (const TextCase& text : kTexts) {
        char buffer[256];
        size_t n = plat::LocalizedString(plugin, text.id, "module", text.english, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), german ? text.german : text.english) << "text " << text.id;
    }
}

#if !defined(_WIN32)
// Every text domain is bound to the locale folder beside the library that
// first asks for it, not only the first domain of the process.
TEST(LocalTexts, EachDomainIsBoundToItsLibrarysFolder) {
    plat::LibraryHandle plugin = plat::LoadLibraryFromPath(
        (testsupport::StageFolder() + "plugins" + plat::PathSeparator() + "module.dec").c_str());
    ASSERT_NE(plugin, nullptr);
    const std::string folder = testsupport::StageFolder() + "plugins/locale";
    for (const char* domain : {"module", "second_domain", "third_domain"}) {
        SCOPED_TRACE(domain);
        char buffer[64];
        EXPECT_GT(plat::LocalizedString(plugin, 1, domain, "General Info", buffer, sizeof buffer), 0u);
        const char* bound = ::bindtextdomain(domain, nullptr);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(std::string(bound), folder);
    }
}

#if defined(__GLIBC__)
extern "C" int _nl_msg_cat_cntr;  // what gettext's manual has a program that sets LANGUAGE add one to
#endif

// Each thread remembers the texts it was given; a change of the locale
// while the process runs, and of LANGUAGE made known as gettext's manual
// says, is followed at the next call, on every thread.
TEST(LocalTexts, FollowALanguageChangedWhileTheProcessRuns) {
    plat::LibraryHandle plugin = plat::LoadLibraryFromPath(
        (testsupport::StageFolder() + "plugins" + plat::PathSeparator() + "module.dec").c_str());
    ASSERT_NE(plugin, nullptr);
    const std::string language = std::getenv("LANGUAGE") != nullptr ? std::getenv("LANGUAGE") : "";
    const auto text = [plugin] {
        char buffer[64];
        const size_t n = plat::LocalizedString(plugin, 1, "module", "General Info", buffer, sizeof buffer);
        return std::string(buffer, n);
    };
    const auto inEveryThread = [&text](const char* expected, const char* step) {
        SCOPED_TRACE(step);
        for (int call = 0; call < 3; ++call) EXPECT_EQ(text(), expected);
        std::string fromThread;
        std::thread([&] { fromThread = text(); }).join();
        EXPECT_EQ(fromThread, expected);
    };
    ::setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    inEveryThread("\334bersicht", "German");
    std::setlocale(LC_ALL, "C");  // the C locale is never translated
    inEveryThread("General Info", "the C locale");
    std::setlocale(LC_ALL, "C.UTF-8");
    inEveryThread("\334bersicht", "German again");
#if defined(__GLIBC__)
    ::setenv("LANGUAGE", "en", 1);
    ++_nl_msg_cat_cntr;  // gettext's own cache would keep the German text otherwise
    inEveryThread("General Info", "LANGUAGE changed to one without a catalog");
#endif
    ::setenv("LANGUAGE", language.c_str(), 1);
    std::setlocale(LC_ALL, "");
}
#endif

}  // namespace
