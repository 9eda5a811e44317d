// The platform's fault handlers beside a host's own.  Each case runs in a
// fresh process (a death test), since the platform installs its handler
// once per process: what the host had before (POSIX: the previous SIGBUS
// action; Windows: a vectored handler of its own, or none) times what
// happens (a read fault in a watched view, a fault elsewhere, a SIGBUS sent
// by kill, a write into a watched view).  A fault in a watched view is
// mended and the process goes on; everything else must end as it would
// without the platform.  Then the edges of a watched view's life: a mend
// that fails leaves the address alone, and one owner ends the watch before
// the view goes.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_cut.h"
#include "owned.h"
#include "platform.h"
#include "temporary_file.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace {

// Three allocation units of Windows (64 KiB each); the fault is in the third.
constexpr size_t kFileBytes = 3 * 65536;
constexpr size_t kFaultOffset = 2 * 65536 + 17;

// The folder of the cases' files: the same in the parent and in each child
// (which runs the test again from its start), one for each build of the
// program; the parent removes it when the test ends.
std::string CaseFolder() {
    char self[4096] = {};
    const uint32_t n = plat::ModuleFileName(nullptr, self, sizeof self - 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("fault_handlers_" + std::to_string(std::hash<std::string>{}({self, n})));
    std::filesystem::create_directories(folder);
    return folder.string();
}

void RemoveCaseFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(CaseFolder(), ignored);
}

std::string WriteFile(const std::string& stem) {
    const std::string path = testsupport::TemporaryPath(stem, ".mod", CaseFolder());
    std::ofstream(path, std::ios::binary) << std::string(kFileBytes, 'M');
    return path;
}

// A file mapped whole through the platform.
struct MappedFile {
    explicit MappedFile(const std::string& path)
        : file(plat::OpenForReading(path.c_str())),
          mapping(plat::CreateReadOnlyMapping(file.get())),
          view(plat::MapReadOnlyView(mapping.get())) {}
    const volatile char* At(size_t offset) const { return static_cast<const char*>(view.get().data) + offset; }

    plat::OwnedFile file;
    plat::OwnedMapping mapping;
    plat::OwnedView view;
};

enum class Event { kFaultInView, kFaultElsewhere, kKillSent, kWriteInView };

const char* EventName(Event event) {
    switch (event) {
        case Event::kFaultInView:
            return "a read fault in a watched view";
        case Event::kFaultElsewhere:
            return "a read fault outside every view";
        case Event::kKillSent:
            return "a SIGBUS sent by kill";
        case Event::kWriteInView:
            return "a write into a watched view";
    }
    return "";
}

// A read of a page the file no longer has: POSIX cuts the file (SIGBUS);
// Windows, which will not cut a mapped file, raises the in-page error the
// system raises for a page it cannot read.
char ReadGonePage(const std::string& path, const volatile char* at) {
    if (plat::testing::CanRaisePageError()) {
        plat::testing::RaisePageError(const_cast<const char*>(at));
    } else {
        std::filesystem::resize_file(path, 0);
    }
    return *at;
}

// The event, in a process whose platform handler is installed (by the watch
// of a view of a file of its own); the process ends with 0 when it went on.
[[noreturn]] void MakeEvent(Event event) {
    const std::string watchedPath = WriteFile("fault_handlers_watched");
    MappedFile watchedFile(watchedPath);
    const volatile char* watchedByte = watchedFile.At(kFaultOffset);
    plat::WatchedView watched(std::move(watchedFile.view), watchedFile.file.get());
    if (!watched.watching()) std::_Exit(3);
    switch (event) {
        case Event::kFaultInView:
            if (ReadGonePage(watchedPath, watchedByte) != (plat::testing::CanRaisePageError() ? 'M' : 0))
                std::_Exit(4);  // Windows mends with what the file still has
            if (!watched.mended()) std::_Exit(5);
            break;
        case Event::kFaultElsewhere: {
            const std::string otherPath = WriteFile("fault_handlers_other");
            MappedFile other(otherPath);
            ReadGonePage(otherPath, other.At(kFaultOffset));
            break;
        }
        case Event::kKillSent:
#if !defined(_WIN32)
            std::raise(SIGBUS);
#endif
            break;
        case Event::kWriteInView:
            *const_cast<volatile char*>(watchedByte) = 'W';
            break;
    }
    std::_Exit(0);
}

// How a case must end.
struct Ending {
    enum Kind { kGoesOn, kExitCode, kSignal, kDies } kind;
    int value;
    bool operator()(int status) const {
        switch (kind) {
            case kGoesOn:
                return ::testing::ExitedWithCode(0)(status);
            case kExitCode:
                return ::testing::ExitedWithCode(value)(status);
#if defined(_WIN32)
            case kSignal:
                break;
#else
            case kSignal:
                return ::testing::KilledBySignal(value)(status);
#endif
            case kDies:
                break;
        }
        // Ended by the fault itself, not by any handler's exit.
        return !::testing::ExitedWithCode(0)(status) &&
               !::testing::ExitedWithCode(plat::testing::kHostHandlerExit)(status);
    }
};

#if !defined(_WIN32)
// ---------------------------------------------------------------------------
// POSIX: the action for SIGBUS before the platform's.  The handlers end the
// process with a code that says what they saw.

enum Code : int {
    kHandlerRan = plat::testing::kHostHandlerExit,
    kActionNotReset = 50,
    kFaultInfo = 51,  // SA_SIGINFO: a fault raised by the hardware
    kSentInfo = 52,   // SA_SIGINFO: a signal sent by a process
};

void PlainHandler(int) { std::_Exit(kHandlerRan); }

// SA_RESETHAND: the action is the default again while the handler runs.
void ResettingHandler(int) {
    struct sigaction now = {};
    ::sigaction(SIGBUS, nullptr, &now);
    const bool reset = (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
    std::_Exit(reset ? kHandlerRan : kActionNotReset);
}

void InfoHandler(int, siginfo_t* info, void*) {
    std::_Exit(info != nullptr && info->si_code > 0 ? kFaultInfo : kSentInfo);
}

enum class Previous { kDefault, kIgnored, kHandler, kResettingHandler, kInfoHandler };

void SetPrevious(Previous previous) {
    struct sigaction action = {};
    ::sigemptyset(&action.sa_mask);
    switch (previous) {
        case Previous::kDefault:
            action.sa_handler = SIG_DFL;
            break;
        case Previous::kIgnored:
            action.sa_handler = SIG_IGN;
            break;
        case Previous::kHandler:
            action.sa_handler = PlainHandler;
            break;
        case Previous::kResettingHandler:
            action.sa_handler = ResettingHandler;
            action.sa_flags = SA_RESETHAND;
            break;
        case Previous::kInfoHandler:
            action.sa_sigaction = InfoHandler;
            action.sa_flags = SA_SIGINFO;
            break;
    }
    ::sigaction(SIGBUS, &action, nullptr);
}

// Under AddressSanitizer a write fault reaches the sanitizer's own SIGSEGV
// handler, which reports and exits.
#if defined(__SANITIZE_ADDRESS__)
constexpr Ending kWriteFaultEnding{Ending::kDies, 0};
#else
constexpr Ending kWriteFaultEnding{Ending::kSignal, SIGSEGV};
#endif

TEST(FaultHandlers, EveryPreviousActionTimesEveryEvent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr Ending kGoesOn{Ending::kGoesOn, 0};
    constexpr Ending kBusKills{Ending::kSignal, SIGBUS};
    const struct {
        Previous previous;
        const char* name;
        Ending inView, elsewhere, killSent, writeInView;
    } kCases[] = {
        // A fault is never ignored: the kernel forces the default.
        {Previous::kDefault, "the default", kGoesOn, kBusKills, kBusKills, kWriteFaultEnding},
        {Previous::kIgnored, "ignored", kGoesOn, kBusKills, kGoesOn, kWriteFaultEnding},
        {Previous::kHandler,
         "a handler",
         kGoesOn,
         {Ending::kExitCode, kHandlerRan},
         {Ending::kExitCode, kHandlerRan},
         kWriteFaultEnding},
        {Previous::kResettingHandler,
         "a handler with SA_RESETHAND",
         kGoesOn,
         {Ending::kExitCode, kHandlerRan},
         {Ending::kExitCode, kHandlerRan},
         kWriteFaultEnding},
        {Previous::kInfoHandler,
         "a handler with SA_SIGINFO",
         kGoesOn,
         {Ending::kExitCode, kFaultInfo},
         {Ending::kExitCode, kSentInfo},
         kWriteFaultEnding},
    };
    for (const auto& c : kCases) {
        const std::pair<Event, Ending> events[] = {{Event::kFaultInView, c.inView},
                                                   {Event::kFaultElsewhere, c.elsewhere},
                                                   {Event::kKillSent, c.killSent},
                                                   {Event::kWriteInView, c.writeInView}};
        for (const auto& [event, ending] : events) {
            SCOPED_TRACE(std::string("previous action ") + c.name + ", " + EventName(event));
            EXPECT_EXIT(
                {
                    SetPrevious(c.previous);
                    MakeEvent(event);
                },
                ending, "");
        }
    }
    RemoveCaseFolder();
}

#else
// ---------------------------------------------------------------------------
// Windows: a host's vectored handler, or none.  There is no signal sent by
// another process.

TEST(FaultHandlers, WithAndWithoutAHostHandlerTimesEveryEvent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr Ending kGoesOn{Ending::kGoesOn, 0};
    constexpr Ending kHostSawIt{Ending::kExitCode, plat::testing::kHostHandlerExit};
    constexpr Ending kDies{Ending::kDies, 0};
    const struct {
        bool hostHandler;
        const char* name;
        Ending inView, elsewhere, writeInView;
    } kCases[] = {
        {false, "no handler of the host", kGoesOn, kDies, kDies},
        {true, "a host's handler", kGoesOn, kHostSawIt, kHostSawIt},
    };
    for (const auto& c : kCases) {
        const std::pair<Event, Ending> events[] = {{Event::kFaultInView, c.inView},
                                                   {Event::kFaultElsewhere, c.elsewhere},
                                                   {Event::kWriteInView, c.writeInView}};
        for (const auto& [event, ending] : events) {
            SCOPED_TRACE(std::string(c.name) + ", " + EventName(event));
            const bool hostHandler = c.hostHandler;
            EXPECT_EXIT(
                {
                    if (hostHandler) plat::testing::InstallExitingFaultHandler();
                    MakeEvent(event);
                },
                ending, "");
        }
    }
    RemoveCaseFolder();
}

// A mend that fails (here: the watched range is memory of the host's own,
// no view, so it cannot be unmapped to be mended) passes the fault on, and
// the view's owner then leaves the address alone: it may be another's by
// now, as when another thread took it between the unmap and the mend.
TEST(FaultHandlers, FailedMendLeavesTheAddressAlone) {
    constexpr size_t kBytes = 65536;
    auto* foreign = static_cast<char*>(plat::testing::TakeAddressRange(kBytes));
    ASSERT_NE(foreign, nullptr);
    std::fill(foreign, foreign + kBytes, 'F');
    plat::testing::InstallExitingFaultHandler();
    plat::testing::TolerateRaisedPageErrors(foreign, kBytes);
    {
        plat::WatchedView watched(plat::OwnedView(plat::View{foreign, kBytes}), plat::kNoFile);
        ASSERT_TRUE(watched.watching());
        plat::testing::RaisePageError(foreign + 100);
        EXPECT_EQ(plat::testing::ToleratedPageErrors(), 1) << "the failed mend did not pass the fault on";
        EXPECT_TRUE(watched.mended()) << "the view is no longer the file's";
    }
    EXPECT_TRUE(plat::testing::IsMapped(foreign)) << "the owner freed memory that was not the view";
    EXPECT_EQ(foreign[kBytes - 1], 'F');
    plat::testing::TolerateRaisedPageErrors(nullptr, 0);
}
#endif

// ---------------------------------------------------------------------------
// Two threads that fault in one view at the same moment: one mends, the
// other runs its read again over the mended memory (or mends alike); both
// go on, and the view counts as mended.

[[noreturn]] void FaultFromTwoThreads() {
    const std::string path = WriteFile("fault_handlers_two_threads");
    MappedFile mapped(path);
    const volatile char* byte = mapped.At(kFaultOffset);
    plat::WatchedView watched(std::move(mapped.view), mapped.file.get());
    if (!watched.watching()) std::_Exit(3);
    const bool raised = plat::testing::CanRaisePageError();
    if (!raised) std::filesystem::resize_file(path, 0);
    std::atomic<int> ready{0};
    char seen[2] = {1, 1};
    auto reader = [&](int i) {
        ++ready;
        while (ready.load() < 2) {
        }
        if (raised) plat::testing::RaisePageError(const_cast<const char*>(byte));
        seen[i] = *byte;
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    const char expected = raised ? 'M' : 0;  // Windows mends with what the file still has
    std::_Exit(seen[0] == expected && seen[1] == expected && watched.mended() ? 0 : 6);
}

TEST(FaultHandlers, TwoThreadsFaultInOneViewAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FaultFromTwoThreads(), ::testing::ExitedWithCode(0), "");
    RemoveCaseFolder();
}

// ---------------------------------------------------------------------------
// One owner for a watched view: the watch ends before the view is unmapped,
// whichever way the owner goes (its scope, or handed on by a move).

struct OwnerSteps {
    std::vector<std::string> steps;
    plat::Calls saved = plat::SystemCalls();
};
OwnerSteps* g_owner = nullptr;

TEST(WatchedView, EndsTheWatchThenUnmapsOnce) {
    OwnerSteps owner;
    g_owner = &owner;
    plat::SystemCalls().endWatch = [](plat::ViewWatch w) {
        g_owner->steps.push_back("end watch");
        return g_owner->saved.endWatch(w);
    };
    plat::SystemCalls().unmapView = [](plat::View v, plat::ViewState state) {
        g_owner->steps.push_back(state == plat::ViewState::kWhole ? "unmap whole" : "unmap other");
        g_owner->saved.unmapView(v, state);
    };
    const std::string path = WriteFile("fault_handlers_owner");
    {
        MappedFile mapped(path);
        plat::WatchedView first(std::move(mapped.view), mapped.file.get());
        ASSERT_TRUE(first.watching());
        EXPECT_FALSE(first.mended());
        EXPECT_EQ(*static_cast<const char*>(first.view().data), 'M');
        plat::WatchedView moved(std::move(first));
        EXPECT_FALSE(first.watching());
        EXPECT_TRUE(owner.steps.empty()) << "a move let something go";
    }
    EXPECT_EQ(owner.steps, (std::vector<std::string>{"end watch", "unmap whole"}));
    plat::SystemCalls() = owner.saved;
    g_owner = nullptr;
    RemoveCaseFolder();
}

}  // namespace
