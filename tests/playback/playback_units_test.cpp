// The bridge's logic in this process, over a platform table of the test's
// own: the path rules, the plug-in's cache of modshim, modshim's cache of the
// engine library and the order in which a stream takes and lets go of the
// file, the mapping, the view and the engine object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "decoder_bridge.h"
#include "engine_streams.h"
#include "fake_platform.h"
#include "layout.h"
#include "platform.h"
#include "read_record.h"
#include "scripted_engine.h"

namespace {

using decoder_bridge::PathSyntax;

// ---------------------------------------------------------------------------
// Path rules.

// Shift-JIS lead bytes: 0x81-0x9F and 0xE0-0xFC.  0x5C ("\") is a common
// second byte.
bool ShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

const PathSyntax kWindowsSingleByte{'\\', ":", nullptr};
const PathSyntax kWindowsShiftJis{'\\', ":", ShiftJisLead};

std::string FolderPart(const std::string& path, const PathSyntax& syntax) {
    return path.substr(0, decoder_bridge::FolderPartLength(path.data(), path.size(), syntax));
}

TEST(FolderPart, FollowsTheSeparatorRules) {
    const struct {
        const PathSyntax* syntax;
        const char* path;
        const char* folder;
    } cases[] = {
        {&kWindowsSingleByte, "C:\\Player\\bin\\player.exe", "C:\\Player\\bin"},
        {&kWindowsSingleByte, "C:\\Player\\bin", "C:\\Player"},
        {&kWindowsSingleByte, "C:\\Player", "C:\\"},  // a drive's root keeps its separator
        {&kWindowsSingleByte, "C:\\", "C:\\"},
        {&kWindowsSingleByte, "C:player.exe", "C:"},
        {&kWindowsSingleByte, "C:", "C:"},
        {&kWindowsSingleByte, "\\player.exe", "\\"},  // the first character stays
        {&kWindowsSingleByte, "\\\\server\\share\\player.exe", "\\\\server\\share"},
        {&kWindowsSingleByte, "\\\\server\\share", "\\\\server"},
        {&kWindowsSingleByte, "\\\\server", "\\\\"},  // after another separator it stays
        {&kWindowsSingleByte, "dir\\\\player.exe", "dir\\\\"},
        {&kWindowsSingleByte, "player.exe", ""},
        {&kWindowsSingleByte, "", ""},
        {&kWindowsSingleByte, "C:/Player/bin/player.exe", "C:"},  // "/" is not a separator here
        // The second byte of a double-byte character is never a separator.
        {&kWindowsShiftJis, "C:\\\x95\\", "C:\\"},
        {&kWindowsSingleByte, "C:\\\x95\\", "C:\\\x95"},
        {&kWindowsShiftJis, "C:\\\x95\\\\bin", "C:\\\x95\\"},
        {&kWindowsSingleByte, "C:\\\x95\\\\bin", "C:\\\x95\\\\"},
        {&kWindowsShiftJis, "C:\\dir\\\x95", "C:\\dir"},  // a lead byte at the end is a byte
        {&decoder_bridge::kPosixPaths, "/opt/player/bin/modhost", "/opt/player/bin"},
        {&decoder_bridge::kPosixPaths, "/modhost", "/"},
        {&decoder_bridge::kPosixPaths, "//modhost", "//"},
        {&decoder_bridge::kPosixPaths, "modhost", ""},
        {&decoder_bridge::kPosixPaths, "C:\\Player\\player.exe", ""},
        {&decoder_bridge::kPosixPaths, "a:b/c", "a:b"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderPart(c.path, *c.syntax), c.folder) << c.path;
}

TEST(ModshimPath, IsTwoFoldersAboveTheExecutable) {
    const struct {
        const PathSyntax* syntax;
        const char* executable;
        const char* modshim;
    } cases[] = {
        {&kWindowsSingleByte, "C:\\Player\\bin\\player.exe", "C:\\Player\\plugins\\moddll\\modshim.dll"},
        // Not merged: the root's separator and the appended text's own.
        {&kWindowsSingleByte, "C:\\Player\\player.exe", "C:\\\\plugins\\moddll\\modshim.dll"},
        {&kWindowsSingleByte, "player.exe", "\\plugins\\moddll\\modshim.dll"},
        {&kWindowsSingleByte, "\\\\server\\share\\bin\\player.exe", "\\\\server\\share\\plugins\\moddll\\modshim.dll"},
        {&kWindowsShiftJis, "C:\\\x95\\\\bin\\player.exe", "C:\\\x95\\\\plugins\\moddll\\modshim.dll"},
        {&decoder_bridge::kPosixPaths, "/opt/player/bin/modhost", "/opt/player/plugins/moddll/modshim.dll"},
        {&decoder_bridge::kPosixPaths, "/bin/modhost", "//plugins/moddll/modshim.dll"},
        {&decoder_bridge::kPosixPaths, "modhost", "/plugins/moddll/modshim.dll"},
    };
    for (const auto& c : cases) {
        std::string executable = c.executable;
        EXPECT_EQ(decoder_bridge::ModshimPathFor(executable.data(), executable.size(), *c.syntax).text,
                  std::string(c.modshim))
            << c.executable;
    }
}

// The platform hands over a full buffer without a 0 byte when the path is
// longer: only those 260 bytes are looked at.
TEST(ModshimPath, LooksAtNoMoreThanTheBuffer) {
    std::string folder = "C:\\" + std::string(240, 'p');
    std::string cut = folder + "\\bin\\" + std::string(12, 'n');
    ASSERT_EQ(cut.size(), decoder_bridge::kExecutablePathCapacity);
    std::string executable = cut + "\\more\\player.exe";
    EXPECT_EQ(decoder_bridge::ModshimPathFor(executable.data(), executable.size(), kWindowsSingleByte).text,
              folder + "\\plugins\\moddll\\modshim.dll");
}

TEST(EnginePath, ReplacesTheFileNameOfTheBridge) {
    constexpr uint32_t kCapacity = modshim::kOwnNameCapacity;
    const struct {
        std::string name;
        bool usable;
        std::string engine;
    } cases[] = {
        {"C:\\Player\\plugins\\moddll\\modshim.dll", true, "C:\\Player\\plugins\\moddll\\MPP.DLL"},
        {"C:\\modshim.dll", true, "C:\\MPP.DLL"},
        {"C:\\dir\\", true, "C:\\dir\\MPP.DLL"},
        {"modshim.dll", false, ""},  // no separator
        {"", false, ""},
        {"C:\\" + std::string(kCapacity - 3, 'a'), false, ""},  // filled the buffer: cut
        // "MPP.DLL" and its 0 byte just fit behind the last separator, or not.
        {std::string(kCapacity - 9, 'a') + "\\x", true, std::string(kCapacity - 9, 'a') + "\\MPP.DLL"},
        {std::string(kCapacity - 8, 'a') + "\\x", false, ""},
    };
    for (const auto& c : cases) {
        char buffer[kCapacity] = {};
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(c.name.size(), kCapacity));
        std::memcpy(buffer, c.name.data(), length);
        SCOPED_TRACE(c.name.size());
        ASSERT_EQ(modshim::EnginePathFromOwnName(buffer, kCapacity, length, '\\'), c.usable);
        if (c.usable) {
            EXPECT_EQ(std::string(buffer), c.engine);
        }
    }
}

// ---------------------------------------------------------------------------
// The fake platform table (tests/support), installed for one test, and a
// fake modshim.

// The fake modshim exports: each records the record's address it got and
// answers with a status of its own.
struct Forwarded {
    TStatus status;
    void* record;
};
std::mutex g_forwardedLock;
std::vector<Forwarded> g_forwarded;

template <int Status>
TStatus PLUGIN_CALL FakeEntry(void* record) {
    std::lock_guard<std::mutex> hold(g_forwardedLock);
    g_forwarded.push_back({Status, record});
    return Status;
}

constexpr TStatus kOpenStatus = 40, kCloseStatus = 41, kReadStatus = 42, kSeekStatus = 43;

std::map<std::string, void*> FakeModshimExports() {
    return {{"decOpen", reinterpret_cast<void*>(FakeEntry<kOpenStatus>)},
            {"decClose", reinterpret_cast<void*>(FakeEntry<kCloseStatus>)},
            {"decRead", reinterpret_cast<void*>(FakeEntry<kReadStatus>)},
            {"decSeek", reinterpret_cast<void*>(FakeEntry<kSeekStatus>)}};
}

// The fake goes in at SetUp, so that a test may use the real platform
// before (to find the stage), and out at TearDown.
class FakePlatform : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.emplace();
        std::lock_guard<std::mutex> hold(g_forwardedLock);
        g_forwarded.clear();
    }
    void TearDown() override { fake_.reset(); }
    std::vector<std::string> Events() { return fake_->TakeStepTexts(); }

    std::optional<testsupport::FakePlatform> fake_;
};

// ---------------------------------------------------------------------------
// The plug-in's cache of modshim.

class ModshimCache : public FakePlatform {
protected:
    void SetUp() override {
        FakePlatform::SetUp();
        bool windows = plat::PathSeparator() == '\\';
        fake_->executable = windows ? "C:\\Player\\bin\\player.exe" : "/opt/player/bin/player";
        modshimPath_ = windows ? "C:\\Player\\plugins\\moddll\\modshim.dll" : "/opt/player/plugins/moddll/modshim.dll";
        fake_->AddLibrary(modshimPath_, FakeModshimExports());
    }
    std::vector<std::string> LoadEvents() const {
        return {"host name into 260", "load " + modshimPath_, "export decOpen",
                "export decClose",    "export decRead",       "export decSeek"};
    }
    static std::vector<Forwarded> Forwards() {
        std::lock_guard<std::mutex> hold(g_forwardedLock);
        return std::exchange(g_forwarded, {});
    }

    decoder_bridge::ModshimLibrary modshim_;
    std::string modshimPath_;
};

TEST_F(ModshimCache, FirstOpenLoadsModshimFromTheHostLayoutOnce) {
    TDecOpenRec open{};
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), kOpenStatus);
    EXPECT_EQ(Events(), LoadEvents());
    EXPECT_EQ(modshim_.library(), fake_->LibraryAt(modshimPath_));

    // From now on one call through the cache each: same address, status untouched.
    TDecReadRec read{};
    TDecCloseRec close{};
    int seek = 0;
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), kOpenStatus);
    EXPECT_EQ(decoder_bridge::ForwardRead(modshim_, &read), kReadStatus);
    EXPECT_EQ(decoder_bridge::ForwardSeek(modshim_, &seek), kSeekStatus);
    EXPECT_EQ(decoder_bridge::ForwardClose(modshim_, &close), kCloseStatus);
    EXPECT_TRUE(Events().empty());
    std::vector<Forwarded> forwards = Forwards();
    ASSERT_EQ(forwards.size(), 5u);
    const void* records[] = {&open, &open, &read, &seek, &close};
    for (size_t i = 0; i < forwards.size(); ++i) EXPECT_EQ(forwards[i].record, records[i]) << i;
}

TEST_F(ModshimCache, FailedLoadIsNotCachedAndTheNextOpenTriesAgain) {
    fake_->failing = "load";
    TDecOpenRec open{};
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), rcNoLibrary);
    EXPECT_EQ(Events(), (std::vector<std::string>{"host name into 260", "load " + modshimPath_}));
    EXPECT_EQ(modshim_.library(), nullptr);

    fake_->failing.clear();
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), kOpenStatus);
    EXPECT_EQ(Events(), LoadEvents());
}

TEST_F(ModshimCache, LibraryLackingAnExportIsNotModshim) {
    for (const char* missing : {"decOpen", "decClose", "decRead", "decSeek"}) {
        SCOPED_TRACE(missing);
        decoder_bridge::ModshimLibrary modshim;
        fake_->failing = std::string("export ") + missing;
        TDecOpenRec open{};
        EXPECT_EQ(decoder_bridge::ForwardOpen(modshim, &open), rcNoLibrary);
        EXPECT_EQ(modshim.library(), nullptr);
        EXPECT_EQ(modshim.Read(), nullptr);
        EXPECT_EQ(modshim.Seek(), nullptr);
        EXPECT_EQ(modshim.Close(), nullptr);
        EXPECT_TRUE(Forwards().empty());

        fake_->failing.clear();
        Events();
        EXPECT_EQ(decoder_bridge::ForwardOpen(modshim, &open), kOpenStatus);
        EXPECT_EQ(Events(), LoadEvents());
        Forwards();
    }
}

TEST_F(ModshimCache, CallsBeforeModshimIsLoadedAnswerWithoutAStream) {
    fake_->failing = "load";
    TDecOpenRec open{};
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), rcNoLibrary);
    Events();

    TDecReadRec read;
    std::memset(&read, 0xCD, sizeof read);
    EXPECT_EQ(decoder_bridge::ForwardRead(modshim_, &read), rcEndOfStream);
    EXPECT_EQ(read.BytesWritten, 0u);
    EXPECT_EQ(read.SampleRate, 44100u);
    EXPECT_EQ(read.BitsPerSample, 16u);
    EXPECT_EQ(read.Channels, 2u);
    EXPECT_EQ(read.ReadAux, 0u);
    EXPECT_EQ(decoder_bridge::ForwardRead(modshim_, nullptr), rcEndOfStream);
    EXPECT_EQ(decoder_bridge::ForwardSeek(modshim_, nullptr), rcOK);
    TDecCloseRec close{reinterpret_cast<void*>(0x1234)};
    EXPECT_EQ(decoder_bridge::ForwardClose(modshim_, &close), rcOK);
    EXPECT_TRUE(Events().empty()) << "only decOpen loads modshim";
    EXPECT_TRUE(Forwards().empty());
}

TEST_F(ModshimCache, ExecutablePathCutByTheBufferIsUsedAsItStands) {
    char sep = plat::PathSeparator();
    std::string folder = std::string(1, sep) + std::string(240, 'p');
    fake_->executable = folder + sep + "bin" + sep + std::string(100, 'x');
    fake_->AddLibrary(folder + sep + "plugins" + sep + "moddll" + sep + "modshim.dll", FakeModshimExports());
    TDecOpenRec open{};
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), kOpenStatus);
    std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1], "load " + folder + sep + "plugins" + sep + "moddll" + sep + "modshim.dll");
}

TEST_F(ModshimCache, NoExecutablePathLoadsNothing) {
    fake_->executable.clear();
    TDecOpenRec open{};
    EXPECT_EQ(decoder_bridge::ForwardOpen(modshim_, &open), rcNoLibrary);
    EXPECT_EQ(Events(), (std::vector<std::string>{"host name into 260"}));
}

// Racing first calls all load, and every one of them ends with the same
// complete cache.
TEST_F(ModshimCache, RacingFirstOpensEndWithOneCache) {
    fake_->loadDelay = std::chrono::milliseconds(20);
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    TStatus results[kThreads] = {};
    TDecOpenRec records[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            results[i] = decoder_bridge::ForwardOpen(modshim_, &records[i]);
        });
    for (std::thread& thread : threads) thread.join();

    for (TStatus result : results) EXPECT_EQ(result, kOpenStatus);
    EXPECT_EQ(modshim_.library(), fake_->LibraryAt(modshimPath_));
    EXPECT_EQ(modshim_.Read(), FakeEntry<kReadStatus>);
    EXPECT_EQ(modshim_.Seek(), FakeEntry<kSeekStatus>);
    EXPECT_EQ(modshim_.Close(), FakeEntry<kCloseStatus>);
    EXPECT_EQ(Forwards().size(), size_t{kThreads});
}

// ---------------------------------------------------------------------------
// modshim's cache of the engine library and its streams, over the real
// scripted engine: the fake names the bridge as if it lay in the scripted
// engine's folder.

class EngineStreams : public FakePlatform {
protected:
    // The real platform finds the stage and the engine; then the fakes go in.
    void SetUp() override {
        engineFolder_ = testsupport::StagedFile("tests/scripted_engine/");
        noFactoryFolder_ = testsupport::StagedFile("tests/engine_no_factory/");
        engine_.emplace(engineFolder_ + "MPP.DLL");
        ASSERT_TRUE(engine_->bound());
        engine_->reset();
        layout_.emplace(testsupport::Layout::Fresh("engine_streams"));
        FakePlatform::SetUp();
        fake_->ownName = engineFolder_ + "modshim.dll";
        // File calls are noted in the engine's log between its own calls.
        fake_->onStep = [this](const testsupport::PlatformStep& step) {
            static const std::set<std::string> kFileCalls = {"open",  "size",          "mapping", "view",
                                                             "unmap", "close mapping", "close"};
            if (kFileCalls.count(step.call) != 0) engine_->note(step.call.c_str());
        };
    }
    void TearDown() override {
        EXPECT_EQ(engine_->liveObjects(), 0);
        EXPECT_EQ(engine_->UnusedSlotCalls(), 0u);
        FakePlatform::TearDown();
    }
    // The engine's calls and the noted file calls, in order, by name.
    std::vector<std::string> Steps() const {
        static const char* const kSlotNames[] = {
            "", "Release", "", "LoadFromMemory", "", "SetMixFormat", "Render", "", "", "", "", "", "", "", "GetLength"};
        std::vector<std::string> steps;
        for (const scripted::Call& call : engine_->Calls()) {
            if (call.slot == scripted::kNote)
                steps.push_back(call.note);
            else if (call.slot == scripted::kFactoryCall)
                steps.push_back("MPP_GetModAPI");
            else
                steps.push_back(kSlotNames[call.slot]);
        }
        return steps;
    }

    modshim::EngineLibrary library_;
    std::string engineFolder_;
    std::string noFactoryFolder_;
    std::optional<testsupport::ScriptedEngine> engine_;
    std::optional<testsupport::Layout> layout_;
};

TEST_F(EngineStreams, EngineLibraryIsLoadedOnceFromTheBridgesFolder) {
    ASSERT_NE(library_.Factory(), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"own handle", "own name into 512",
                                                  "load " + engineFolder_ + "MPP.DLL", "export MPP_GetModAPI"}));
    EXPECT_NE(library_.library(), nullptr);
    ASSERT_NE(library_.Factory(), nullptr);
    EXPECT_TRUE(Events().empty());
}

// When the system cannot tell which library holds the bridge's code, the
// platform names the host; the engine is looked for beside it.
TEST_F(EngineStreams, BridgeWithoutOwnHandleLooksBesideTheHost) {
    fake_->ownHandleFound = false;
    fake_->executable = engineFolder_ + "player";
    ASSERT_NE(library_.Factory(), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"own handle", "host name into 512",
                                                  "load " + engineFolder_ + "MPP.DLL", "export MPP_GetModAPI"}));
}

TEST_F(EngineStreams, EngineLibraryThatCannotServeIsNotCached) {
    const struct {
        const char* name;
        std::string ownName;
        bool loadFails;
        size_t eventsPerTry;
    } cases[] = {
        {"library missing", engineFolder_ + "modshim.dll", true, 3},
        {"library without factory", noFactoryFolder_ + "modshim.dll", false, 4},
        {"own name without separator", "modshim.dll", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modshim::EngineLibrary library;
        fake_->ownName = c.ownName;
        fake_->failing = c.loadFails ? "load" : "";
        TDecOpenRec open{"song.mod", 1, reinterpret_cast<void*>(2), 3};
        EXPECT_EQ(modshim::OpenStream(library, &open), rcNoLibrary);
        EXPECT_EQ(modshim::OpenStream(library, &open), rcNoLibrary);
        EXPECT_EQ(Events().size(), 2 * c.eventsPerTry) << "each decOpen tries again";
        EXPECT_EQ(library.library(), nullptr);
        EXPECT_EQ(open.LengthMs, 1u);
        EXPECT_EQ(open.Handle, reinterpret_cast<void*>(2));
        EXPECT_EQ(open.OpenAux, 3u);
        EXPECT_TRUE(engine_->Calls().empty());
    }
}

// The object is taken before the file; the view, the mapping and the file
// are let go in reverse order of taking them on every path, and the object
// last when the open failed.
TEST_F(EngineStreams, OpenTakesAndLetsGoInOrderOnEveryPath) {
    const std::vector<std::string> kTaken = {"MPP_GetModAPI", "open", "size", "mapping", "view"};
    const struct Case {
        const char* name;
        const char* failingFileCall;
        size_t fileSize;
        int32_t loadResult;
        TStatus status;
        std::vector<std::string> steps;
    } cases[] = {
        {"accepted",
         "",
         3000,
         0,
         rcOK,
         {"MPP_GetModAPI", "open", "size", "mapping", "view", "LoadFromMemory", "SetMixFormat", "GetLength", "unmap",
          "close mapping", "close"}},
        {"rejected",
         "",
         3000,
         1,
         rcOpenFailed,
         {"MPP_GetModAPI", "open", "size", "mapping", "view", "LoadFromMemory", "unmap", "close mapping", "close",
          "Release"}},
        {"view fails",
         "view",
         3000,
         0,
         rcOpenFailed,
         {"MPP_GetModAPI", "open", "size", "mapping", "view", "close mapping", "close", "Release"}},
        {"mapping fails",
         "mapping",
         3000,
         0,
         rcOpenFailed,
         {"MPP_GetModAPI", "open", "size", "mapping", "close", "Release"}},
        {"empty file", "", 0, 0, rcOpenFailed, {"MPP_GetModAPI", "open", "size", "mapping", "close", "Release"}},
        {"open fails", "open", 3000, 0, rcOpenFailed, {"MPP_GetModAPI", "open", "Release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_->reset();
        scripted::Script script;
        script.loadResult = c.loadResult;
        engine_->setScript(&script);
        fake_->failing = c.failingFileCall;
        std::string song = layout_->WriteFile("song.mod", testsupport::ModuleBytes(c.fileSize));

        TDecOpenRec open{song.c_str(), 1, reinterpret_cast<void*>(2), 3};
        EXPECT_EQ(modshim::OpenStream(library_, &open), c.status);
        EXPECT_EQ(Steps(), c.steps);
        if (c.status == rcOK) {
            TDecCloseRec close{open.Handle};
            EXPECT_EQ(modshim::CloseStream(&close), rcOK);
        } else {
            EXPECT_EQ(open.LengthMs, 1u);
            EXPECT_EQ(open.Handle, reinterpret_cast<void*>(2));
            EXPECT_EQ(open.OpenAux, 3u);
        }
    }
}

// A file that shrank after its size was taken must not make the engine read
// past the view.
TEST_F(EngineStreams, EngineGetsNoMoreThanTheView) {
    fake_->fileSizeSurplus = 1 << 20;
    std::string song = layout_->WriteFile("song.mod", testsupport::ModuleBytes(3000));
    TDecOpenRec open{song.c_str(), 0, nullptr, 0};
    ASSERT_EQ(modshim::OpenStream(library_, &open), rcOK);
    std::vector<scripted::Call> loads = engine_->CallsTo({3});
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args[0], fake_->LastViewLength());
    EXPECT_GE(fake_->LastViewLength(), 3000u);
    TDecCloseRec close{open.Handle};
    EXPECT_EQ(modshim::CloseStream(&close), rcOK);
}

}  // namespace
