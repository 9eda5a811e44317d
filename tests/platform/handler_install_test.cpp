// The first watch installs the platform's SIGBUS handler, and a fault on
// another thread may reach that handler the moment it is in place: the
// action the process had before must be stored for it by then.  The
// system's sigaction is stood in for here by one that installs the new
// action and then, before it hands the old one back (the order the kernel
// keeps), lets a read fault outside every view happen.  The host's own
// handler must see it, as it would without the platform.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_cut.h"
#include "owned.h"
#include "platform.h"
#include "temporary_file.h"

// glibc's own sigaction, which the stand-in below passes every call to.
extern "C" int __sigaction(int signal, const struct sigaction* action, struct sigaction* old);

namespace {

std::atomic<bool> g_faultWhileInstalling{false};
std::string g_cutPath;

void HostHandler(int) { std::_Exit(plat::testing::kHostHandlerExit); }

// A page of a mapped file that is cut: SIGBUS, in no watched view.
void FaultOutsideEveryView() {
    plat::OwnedFile file(plat::OpenForReading(g_cutPath.c_str()));
    plat::OwnedMapping mapping(plat::CreateReadOnlyMapping(file.get()));
    plat::OwnedView view(plat::MapReadOnlyView(mapping.get()));
    if (!view) std::_Exit(3);
    std::filesystem::resize_file(g_cutPath, 0);
    // The process ends in the handler, past every destructor: its folder
    // goes now (the mapping keeps the cut file's pages faulting).
    std::filesystem::remove_all(std::filesystem::path(g_cutPath).parent_path());
    (void)*(static_cast<const volatile char*>(view.get().data) + 8192);
}

}  // namespace

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
    if (signal != SIGBUS || action == nullptr || !g_faultWhileInstalling.exchange(false))
        return __sigaction(signal, action, old);
    struct sigaction before = {};
    __sigaction(signal, nullptr, &before);
    const int result = __sigaction(signal, action, nullptr);
    FaultOutsideEveryView();
    if (old != nullptr) *old = before;
    return result;
}

namespace {

TEST(HandlerInstall, FaultDuringTheInstallReachesTheHostsHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TemporaryFolder folder("handler_install_test");
    EXPECT_EXIT(
        {
            g_cutPath = (folder.path() / "cut.mod").string();
            std::ofstream(g_cutPath, std::ios::binary) << std::string(3 * 4096, 'M');
            struct sigaction host = {};
            host.sa_handler = HostHandler;
            ::sigemptyset(&host.sa_mask);
            ::sigaction(SIGBUS, &host, nullptr);
            static const char bytes[64] = {};
            g_faultWhileInstalling = true;
            plat::WatchedView watched(plat::OwnedView(plat::View{bytes, sizeof bytes}), plat::kNoFile);
            std::_Exit(watched.watching() ? 0 : 4);
        },
        ::testing::ExitedWithCode(plat::testing::kHostHandlerExit), "");
}

}  // namespace
