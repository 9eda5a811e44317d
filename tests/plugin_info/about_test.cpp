// comConfig shows the About box.  Windows: a real message box, found by its
// caption, read back and closed (needs a display: the test command starts
// Xvfb for Wine).  POSIX: caption and text on standard error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "about_lines.h"
#include "plugin_loader.h"
#include "ui_probe.h"

namespace {

using testsupport::ModulePlugin;

const std::string kAboutText =
    "MOD/S3M/XM/IT decoder\n"
    "Based on MPP SDK 1.41\n" MODULE_ABOUT_CREDIT "\n" MODULE_ABOUT_ADDRESS;

#if defined(_WIN32)

// Shows the box on a thread of its own, as the call blocks until it closes.
void ExpectRealBox(void* owner) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "a display is needed for the About box";
    TConfigRec rec{owner};
    std::atomic<TStatus> rc{-1};
    std::thread shower([&] { rc = ModulePlugin().call("comConfig", &rec); });
    void* box = plat::testing::WaitForWindow("About", 30000);
    if (box != nullptr) {
        EXPECT_EQ(plat::testing::MessageBoxText(box), kAboutText);
        EXPECT_EQ(plat::testing::WindowOwner(box), owner);
        plat::testing::PressOk(box);
    }
    while (rc.load() == -1) plat::testing::PumpMessages();
    shower.join();
    ASSERT_NE(box, nullptr) << "no window captioned About appeared";
    EXPECT_EQ(rc.load(), rcOK);
}

TEST(AboutBox, WithoutOwner) { ExpectRealBox(nullptr); }

TEST(AboutBox, OwnedByHostWindow) {
    void* owner = plat::testing::CreateOwnerWindowForTest();
    ASSERT_NE(owner, nullptr);
    ExpectRealBox(owner);
    plat::testing::DestroyWindowForTest(owner);
}

#else

TEST(AboutBox, WritesCaptionAndTextToStandardError) {
    for (void* owner : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234)}) {
        TConfigRec rec{owner};
        testing::internal::CaptureStderr();
        TStatus rc = ModulePlugin().call("comConfig", &rec);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "About\n" + kAboutText + "\n");
        EXPECT_EQ(rc, rcOK);
    }
}

#endif

}  // namespace
