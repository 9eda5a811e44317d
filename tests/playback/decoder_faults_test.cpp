// decOpen when the platform fails it, at every step, and when its file
// changes after the file check.
//
// Every step: the plug-in's forwarding and modshim's streams run in this
// process over the shared fake platform, which wraps the system's calls,
// counts the files, mappings, views and watches they hand out, and fails the
// Nth call of a decOpen.  modshim's four exports are those of modshim_core
// here; the engine is the real scripted MPP.DLL.  Each failing step must give
// its status, leave the record and the engine as they were, let go of all it
// took, cache nothing it found before the fault, and the next decOpen must
// play once the fault is gone.
//
// After the file check: the staged module.dec in a private layout (a fresh
// process) checks a module, the file is then removed, replaced or cut, and
// decOpen must answer for the file as it is now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder_bridge.h"
#include "engine_streams.h"
#include "fake_platform.h"
#include "file_cut.h"
#include "layout.h"
#include "module_images.h"
#include "platform.h"
#include "plugin_abi.h"
#include "scripted_engine.h"

namespace {

using testsupport::Layout;
using testsupport::StagedFile;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char kFill = 0xCD;
constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;  // what GetFileSize returns when it fails

// ---------------------------------------------------------------------------
// The shared fake platform over the system's calls; modshim a library of the
// fake whose exports are modshim_core's.

modshim::EngineLibrary* g_engineCache = nullptr;

TStatus PLUGIN_CALL ModshimOpen(void* rec) {
    return modshim::OpenStream(*g_engineCache, static_cast<TDecOpenRec*>(rec));
}
TStatus PLUGIN_CALL ModshimRead(void* rec) { return modshim::ReadStream(static_cast<TDecReadRec*>(rec)); }
TStatus PLUGIN_CALL ModshimSeek(void* rec) { return modshim::SeekStream(rec); }
TStatus PLUGIN_CALL ModshimClose(void* rec) { return modshim::CloseStream(static_cast<TDecCloseRec*>(rec)); }

std::map<std::string, void*> ModshimExports() {
    return {{"decOpen", reinterpret_cast<void*>(ModshimOpen)},
            {"decRead", reinterpret_cast<void*>(ModshimRead)},
            {"decSeek", reinterpret_cast<void*>(ModshimSeek)},
            {"decClose", reinterpret_cast<void*>(ModshimClose)}};
}

// A step as this test names it: by what it is for, without the paths and
// buffer sizes that differ from one layout to the next.
std::string StepName(const testsupport::PlatformStep& step, const std::string& modshimPath) {
    if (step.call == "load") return step.argument == modshimPath ? "load modshim" : "load engine";
    if (step.call == "export") return step.Text();
    return step.call;
}

// The steps of decOpen and what a failure of each gives.  The letting-go
// steps cannot fail.  A failed look-up of modshim's own handle makes modshim
// look for the engine beside the host, where there is none.
struct StepFault {
    const char* step;
    TStatus status;
};

const StepFault kStepFaults[] = {
    {"host name", rcNoLibrary},      {"load modshim", rcNoLibrary},
    {"export decOpen", rcNoLibrary}, {"export decClose", rcNoLibrary},
    {"export decRead", rcNoLibrary}, {"export decSeek", rcNoLibrary},
    {"own handle", rcNoLibrary},     {"own name", rcNoLibrary},
    {"load engine", rcNoLibrary},    {"export MPP_GetModAPI", rcNoLibrary},
    {"open", rcOpenFailed},          {"size", rcOpenFailed},
    {"mapping", rcOpenFailed},       {"view", rcOpenFailed},
    {"watch", rcOpenFailed},
};

const std::vector<std::string> kColdSteps = {"host name",      "load modshim",
                                             "export decOpen", "export decClose",
                                             "export decRead", "export decSeek",
                                             "own handle",     "own name",
                                             "load engine",    "export MPP_GetModAPI",
                                             "open",           "size",
                                             "mapping",        "view",
                                             "watch",          "end watch",
                                             "unmap",          "close mapping",
                                             "close"};
const std::vector<std::string> kWarmSteps = {"open",      "size",  "mapping",       "view", "watch",
                                             "end watch", "unmap", "close mapping", "close"};

// The plug-in's steps that load modshim come first, then modshim's that
// load the engine library, then the file's.
constexpr size_t kPluginLoadSteps = 6, kModshimLoadSteps = 4;

// What the decOpen after a fault at step `failed` of the first one does:
// the loading that did not finish, from its start, then the file's steps.
std::vector<std::string> RetrySteps(size_t failed) {
    size_t from = failed < kPluginLoadSteps                       ? 0
                  : failed < kPluginLoadSteps + kModshimLoadSteps ? kPluginLoadSteps
                                                                  : kPluginLoadSteps + kModshimLoadSteps;
    return std::vector<std::string>(kColdSteps.begin() + static_cast<std::ptrdiff_t>(from), kColdSteps.end());
}

class DecOpenFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string engineFolder = StagedFile("tests/scripted_engine/");
        engine_.emplace(engineFolder + "MPP.DLL");
        ASSERT_TRUE(engine_->bound());
        engine_->reset();
        Layout layout = Layout::Fresh("decoder_faults");
        song_ = Bytes(fixtures::SquareWaveMod({1, 1, 256}));
        songPath_ = layout.WriteFile("song.mod", song_);
        modshimPath_ = layout.Path("plugins/moddll/modshim.dll");
        platform_.emplace();
        platform_->executable = layout.Path("bin/player");
        platform_->ownName = engineFolder + "modshim.dll";
        platform_->AddLibrary(modshimPath_, ModshimExports());
    }
    void TearDown() override {
        platform_.reset();
        g_engineCache = nullptr;
    }

    // As in a process that has not yet played: fresh caches, and an engine
    // with an empty log whose streams render one block of 4096 bytes.
    void StartAfresh() {
        modshimCache_.emplace();
        engineCache_.emplace();
        g_engineCache = &*engineCache_;
        engine_->reset();
        scripted::Script script;
        script.renderSizes[script.renderSizeCount++] = 4096;
        engine_->setScript(&script);
    }

    // decOpen through the plug-in's forwarding; the record as it came back
    // and whether any of its bytes changed.
    TStatus Open(TDecOpenRec& rec, bool& untouched) {
        std::memset(&rec, kFill, sizeof rec);
        rec.FileName = songPath_.c_str();
        const TDecOpenRec before = rec;
        platform_->TakeSteps();
        TStatus status = decoder_bridge::ForwardOpen(*modshimCache_, &rec);
        untouched = std::memcmp(&rec, &before, sizeof rec) == 0;
        return status;
    }

    // The steps since the last decOpen began, by name.
    std::vector<std::string> Steps() {
        std::vector<std::string> names;
        for (const testsupport::PlatformStep& step : platform_->TakeSteps())
            names.push_back(StepName(step, modshimPath_));
        return names;
    }

    // Nothing held: no file, mapping, view, watch or engine object, no misuse.
    void ExpectNothingHeld() {
        EXPECT_EQ(platform_->OpenFiles(), 0u) << "files left open";
        EXPECT_EQ(platform_->OpenMappings(), 0u) << "mappings left open";
        EXPECT_EQ(platform_->MappedViews(), 0u) << "views left mapped";
        EXPECT_EQ(platform_->OpenWatches(), 0u) << "views left watched";
        const std::vector<std::string> misuse = platform_->Misuse();
        EXPECT_TRUE(misuse.empty()) << misuse.front();
        EXPECT_EQ(engine_->liveObjects(), 0);
        EXPECT_EQ(engine_->UnusedSlotCalls(), 0u);
    }

    // A stream that plays: the engine got the file's bytes (or, with
    // `wholeView`, all of the view), and the stream reads and closes through
    // the cached exports.
    void ExpectPlays(const TDecOpenRec& rec, bool wholeView = false) {
        EXPECT_EQ(rec.OpenAux, 2u);
        std::vector<scripted::Call> loads = engine_->CallsTo({3});
        ASSERT_FALSE(loads.empty());
        if (wholeView) {
            EXPECT_EQ(loads.back().args[0], platform_->LastViewLength());
            EXPECT_GE(loads.back().args[0], song_.size());
        } else {
            EXPECT_EQ(loads.back().args[0], song_.size());
            EXPECT_EQ(loads.back().checksum, scripted::Checksum(song_.data(), song_.size()));
        }
        Bytes buffer(4096);
        TDecReadRec read{rec.Handle, buffer.data(), 1024, 0, 0, 0, 0, 0};
        EXPECT_EQ(decoder_bridge::ForwardRead(*modshimCache_, &read), rcOK);
        EXPECT_EQ(read.BytesWritten, 4096u);
        TDecCloseRec close{rec.Handle};
        EXPECT_EQ(decoder_bridge::ForwardClose(*modshimCache_, &close), rcOK);
    }

    void WriteSong() const {
        std::ofstream(songPath_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(song_.data()), static_cast<std::streamsize>(song_.size()));
    }

    // An open of the whole file whose engine meets a fault in the view, as
    // `script` makes it (its args[1] says the fault was made): the engine
    // read `seen` to the end, the open fails with the record untouched, the
    // engine object is released and nothing is held, the mended memory
    // included.
    void ExpectMendedOpenFails(const scripted::Script& script, const Bytes& seen, const char* notMade) {
        WriteSong();
        engine_->reset();
        engine_->setScript(&script);
        TDecOpenRec rec;
        bool untouched = false;
        EXPECT_EQ(Open(rec, untouched), rcOpenFailed);
        EXPECT_TRUE(untouched) << "a failed decOpen wrote the record";
        std::vector<scripted::Call> calls = engine_->Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].slot, scripted::kFactoryCall);
        EXPECT_EQ(calls[1].slot, 3u);
        EXPECT_EQ(calls[2].slot, 1u);
        ASSERT_EQ(calls[1].args[1], 1u) << notMade;
        EXPECT_EQ(calls[1].args[0], song_.size());
        EXPECT_EQ(calls[1].checksum, scripted::Checksum(seen.data(), seen.size()));
        EXPECT_EQ(Steps(), kWarmSteps);
        ExpectNothingHeld();
        EXPECT_FALSE(plat::testing::IsMapped(platform_->LastView().data)) << "the mended view was not let go";
    }

    // Once the fault is gone, the whole file plays from a fresh start.
    void ExpectWholeFilePlays() {
        WriteSong();
        StartAfresh();
        TDecOpenRec rec;
        bool untouched = false;
        ASSERT_EQ(Open(rec, untouched), rcOK);
        ExpectPlays(rec);
        ExpectNothingHeld();
    }

    std::optional<testsupport::FakePlatform> platform_;  // in from SetUp, once the stage is found
    std::optional<testsupport::ScriptedEngine> engine_;
    std::optional<decoder_bridge::ModshimLibrary> modshimCache_;
    std::optional<modshim::EngineLibrary> engineCache_;
    Bytes song_;
    std::string songPath_;
    std::string modshimPath_;  // where the plug-in looks: <root>/plugins/moddll/modshim.dll
};

TEST_F(DecOpenFaults, StepsOfTheFirstDecOpenAreTheOnesSwept) {
    StartAfresh();
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);
    EXPECT_EQ(Steps(), kColdSteps);
    ExpectPlays(rec);
    ASSERT_EQ(Open(rec, untouched), rcOK);
    EXPECT_EQ(Steps(), kWarmSteps);
    ExpectPlays(rec);
    ExpectNothingHeld();
}

// Each step of a first decOpen fails once.  A failure while loading a
// library caches nothing, so the next decOpen loads again from the start; a
// failure with the file keeps both libraries, and the next decOpen goes
// straight to the file.
TEST_F(DecOpenFaults, EveryStepOfTheFirstDecOpenFailsCleanly) {
    ASSERT_EQ(std::size(kStepFaults) + 4, kColdSteps.size()) << "a step of decOpen without a case";
    for (const StepFault& fault : kStepFaults) {
        SCOPED_TRACE(fault.step);
        StartAfresh();
        auto at = std::find(kColdSteps.begin(), kColdSteps.end(), fault.step);
        ASSERT_NE(at, kColdSteps.end());
        platform_->failAt = static_cast<int>(at - kColdSteps.begin()) + 1;

        TDecOpenRec rec;
        bool untouched = false;
        EXPECT_EQ(Open(rec, untouched), fault.status);
        EXPECT_TRUE(untouched) << "a failed decOpen wrote the record";
        ExpectNothingHeld();
        if (fault.status == rcOpenFailed) {
            // The object was taken before the file and ended after the fault.
            std::vector<scripted::Call> calls = engine_->Calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].slot, scripted::kFactoryCall);
            EXPECT_EQ(calls[1].slot, 1u);
        } else {
            EXPECT_TRUE(engine_->Calls().empty()) << "the engine was reached";
            EXPECT_EQ(modshimCache_->Read() != nullptr, at >= kColdSteps.begin() + kPluginLoadSteps)
                << "modshim cached";
        }

        platform_->failAt = 0;
        ASSERT_EQ(Open(rec, untouched), rcOK);
        EXPECT_EQ(Steps(), RetrySteps(static_cast<size_t>(at - kColdSteps.begin())));
        ExpectPlays(rec);
        ExpectNothingHeld();
    }
}

// On Windows a file size that cannot be taken reads as 0xFFFFFFFF: the
// engine still gets no more than the view, which holds the whole file (and,
// on Windows, the rest of its last page as zeros).
TEST_F(DecOpenFaults, FileSizeThatCannotBeTakenStillGivesTheEngineTheView) {
    StartAfresh();
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);  // libraries loaded
    ExpectPlays(rec);
    platform_->failAt = 2;  // open, size
    platform_->failedSize = kInvalidFileSize;
    ASSERT_EQ(Open(rec, untouched), rcOK);
    const std::vector<std::string> steps = Steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[1], "size");
    ExpectPlays(rec, true);
    ExpectNothingHeld();
}

// ---------------------------------------------------------------------------
// The file is shortened by another program while the engine loads it from
// the view (the scripted engine cuts it from inside LoadFromMemory, then
// reads all it was handed).  The reads past the new end run again over
// memory that is there: the file's remaining bytes, zeros after them.  The
// open fails as for a file that changed while it opened, the record
// untouched, everything let go; the next open of the whole file plays.

struct Cut {
    const char* name;
    size_t to;  // bytes left of the file
};

constexpr size_t kPage = 4096;
constexpr size_t kCutFileSize = 16 * kPage + 100;

const Cut kCuts[] = {
    {"to nothing", 0},
    {"inside the first page", 100},
    {"at a page boundary", 2 * kPage},
    {"inside the last whole page", 15 * kPage + 7},
};

// What the engine reads after a cut: the bytes left, then zeros.
Bytes AfterCut(const Bytes& file, size_t to) {
    Bytes seen(file.size(), 0);
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(to), seen.begin());
    return seen;
}

TEST_F(DecOpenFaults, FileCutWhileTheEngineLoadsFailsTheOpenAndHoldsNothing) {
    if (!plat::testing::CanCutMappedFiles()) GTEST_SKIP() << "the system refuses to cut a file with a mapped view";
    StartAfresh();
    song_ = testsupport::ModuleBytes(kCutFileSize);
    songPath_ = Layout::Fresh("decoder_faults_cut").WriteFile("cut.mod", song_);
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);  // libraries loaded
    ExpectPlays(rec);

    for (const Cut& cut : kCuts) {
        SCOPED_TRACE(cut.name);
        scripted::Script script;
        std::snprintf(script.cutPath, sizeof script.cutPath, "%s", songPath_.c_str());
        script.cutTo = static_cast<uint32_t>(cut.to);
        ExpectMendedOpenFails(script, AfterCut(song_, cut.to), "the file could not be cut");
    }
    ExpectWholeFilePlays();
}

// A page of the view that cannot be read (the file's share or medium gone):
// Windows raises an in-page error at its address.  The view is mended with
// what the file still has, here all of it, and the open fails all the same:
// the engine met a read that failed.
TEST_F(DecOpenFaults, PageThatCannotBeReadFailsTheOpenAndHoldsNothing) {
    if (!plat::testing::CanRaisePageError()) GTEST_SKIP() << "the system raises no in-page errors of its own";
    StartAfresh();
    song_ = testsupport::ModuleBytes(kCutFileSize);
    songPath_ = Layout::Fresh("decoder_faults_page").WriteFile("page.mod", song_);
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);  // libraries loaded
    ExpectPlays(rec);

    for (uint32_t at : {0u, static_cast<uint32_t>(5 * kPage + 3), static_cast<uint32_t>(kCutFileSize - 1)}) {
        SCOPED_TRACE(at);
        scripted::Script script;
        script.pageErrorAt = at + 1;
        ExpectMendedOpenFails(script, song_, "no in-page error was raised");
    }
    ExpectWholeFilePlays();
}

// A file cut only within its last page does not fault: the page is still
// there, and reads as zeros past the new end.  Nothing to mend; the engine
// loads what it read.
TEST_F(DecOpenFaults, FileCutWithinItsLastPageLoadsWithoutAFault) {
    if (!plat::testing::CanCutMappedFiles()) GTEST_SKIP() << "the system refuses to cut a file with a mapped view";
    StartAfresh();
    song_ = testsupport::ModuleBytes(kCutFileSize);
    songPath_ = Layout::Fresh("decoder_faults_tail").WriteFile("cut.mod", song_);
    scripted::Script script;
    script.renderSizes[script.renderSizeCount++] = 4096;
    std::snprintf(script.cutPath, sizeof script.cutPath, "%s", songPath_.c_str());
    script.cutTo = static_cast<uint32_t>(kCutFileSize - 50);
    engine_->setScript(&script);
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);
    std::vector<scripted::Call> loads = engine_->CallsTo({3});
    ASSERT_EQ(loads.size(), 1u);
    ASSERT_EQ(loads[0].args[1], 1u) << "the file could not be cut";
    const Bytes seen = AfterCut(song_, kCutFileSize - 50);
    EXPECT_EQ(loads[0].checksum, scripted::Checksum(seen.data(), seen.size()));
    TDecCloseRec close{rec.Handle};
    EXPECT_EQ(decoder_bridge::ForwardClose(*modshimCache_, &close), rcOK);
    ExpectNothingHeld();
}

// ---------------------------------------------------------------------------
// The file changes between inCheckFile and decOpen.  decOpen answers for the
// file as it is then: one that is gone, no longer a regular file, empty or
// unreadable fails with the record untouched and the engine object released;
// one rewritten in between is played with its new bytes.  Once the module
// is back, decOpen plays it.

struct Change {
    const char* name;
    // Changes the module file at `path`; false when this platform cannot.
    std::function<bool(const std::string& path)> apply;
    TStatus status;
};

namespace fs = std::filesystem;

bool Remove(const std::string& path) { return fs::remove(path); }

bool ReplaceByFolder(const std::string& path) { return fs::remove(path) && fs::create_directory(path); }

bool ReplaceByFifo(const std::string& path) {
    if (plat::PathSeparator() != '/') return false;
    fs::remove(path);
    return std::system(("mkfifo '" + path + "'").c_str()) == 0;
}

bool CutToEmpty(const std::string& path) { return static_cast<bool>(std::ofstream(path, std::ios::trunc)); }

// Without read permission the file cannot be opened, unless this process
// may read it anyway (the superuser; Windows, where this only makes the file
// read-only).
bool MakeUnreadable(const std::string& path) {
    fs::permissions(path, fs::perms::none);
    return !std::ifstream(path).is_open();
}

const Bytes kSong = fixtures::SquareWaveMod({1, 1, 256});
const Bytes kOtherSong = fixtures::SquareWaveMod({2, 4, 512});

bool Rewrite(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kOtherSong.data()), static_cast<std::streamsize>(kOtherSong.size()));
    return static_cast<bool>(out);
}

const Change kChanges[] = {
    {"removed", Remove, rcOpenFailed},
    {"replaced by a folder", ReplaceByFolder, rcOpenFailed},
    {"replaced by a FIFO", ReplaceByFifo, rcOpenFailed},
    {"cut to nothing", CutToEmpty, rcOpenFailed},
    {"made unreadable", MakeUnreadable, rcOpenFailed},
    {"rewritten", Rewrite, rcOK},
};

// Puts the module back as a plain readable file with the first song.
void Restore(const std::string& path) {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ignored);
    fs::remove_all(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kSong.data()), static_cast<std::streamsize>(kSong.size()));
}

TEST(FileChangedAfterCheck, InFreshProcess) {
    Layout layout = Layout::Fresh("faults_after_check");
    layout.PutScriptedInstallation();
    EXPECT_TRUE(layout.RunInFreshProcess("FileChangedAfterCheckChild.DecOpenAnswersForTheFileAsItIsNow"));
}

class DISABLED_FileChangedAfterCheckChild : public testsupport::InFreshProcessTest {};

TEST_F(DISABLED_FileChangedAfterCheckChild, DecOpenAnswersForTheFileAsItIsNow) {
    testsupport::Library plugin(layout_.Path("plugins/module.dec"));
    ASSERT_TRUE(plugin.loaded());
    TEntryPoint checkFile = plugin.Entry("inCheckFile");
    TEntryPoint open = plugin.Entry("decOpen");
    TEntryPoint close = plugin.Entry("decClose");
    ASSERT_TRUE(checkFile != nullptr && open != nullptr && close != nullptr);
    testsupport::ScriptedEngine engine(layout_.Path("plugins/moddll/MPP.DLL"));
    ASSERT_TRUE(engine.bound());
    const std::string path = layout_.WriteFile("song.mod", kSong);

    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        Restore(path);
        auto check = std::make_unique<TCheckFileRec>();
        check->FileName = path.c_str();
        check->Flags = cfTypeName;
        ASSERT_EQ(checkFile(check.get()), rcOK);
        if (!change.apply(path)) {
            std::printf("skipped on this platform or for this user: %s\n", change.name);
            continue;
        }
        engine.reset();

        TDecOpenRec rec;
        std::memset(&rec, kFill, sizeof rec);
        rec.FileName = path.c_str();
        const TDecOpenRec before = rec;
        EXPECT_EQ(open(&rec), change.status);
        if (change.status == rcOK) {
            std::vector<scripted::Call> loads = engine.CallsTo({3});
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_EQ(loads[0].checksum, scripted::Checksum(kOtherSong.data(), kOtherSong.size()));
            TDecCloseRec closeRec{rec.Handle};
            EXPECT_EQ(close(&closeRec), rcOK);
        } else {
            EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << "a failed decOpen wrote the record";
            EXPECT_TRUE(engine.CallsTo({3}).empty()) << "the engine was asked to load";
        }
        EXPECT_EQ(engine.liveObjects(), 0);

        Restore(path);
        std::memset(&rec, kFill, sizeof rec);
        rec.FileName = path.c_str();
        ASSERT_EQ(open(&rec), rcOK) << "the module put back";
        TDecCloseRec closeRec{rec.Handle};
        EXPECT_EQ(close(&closeRec), rcOK);
        EXPECT_EQ(engine.liveObjects(), 0);
    }
}

}  // namespace
