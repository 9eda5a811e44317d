// decOpen when the platform fails it, at every step, and when its file
// changes after the file check.
//
// Every step: the plug-in's forwarding and modshim's streams run in this
// process over a platform table of the test's own, which wraps the system's
// calls, counts the files, mappings and views they hand out, and fails the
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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "decoder_bridge.h"
#include "engine_streams.h"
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
// The platform table of the test: the system's calls, counted, and one of
// them failed on request.

struct Platform {
    std::string executable;   // the host as the plug-in sees it: <root>/bin/player
    std::string modshimPath;  // where the plug-in looks: <root>/plugins/moddll/modshim.dll
    std::string ownName;      // modshim's own name: beside the scripted engine
    modshim::EngineLibrary* engine = nullptr;

    int failAt = 0;                    // the call to fail, counted from 1; 0: none
    uint32_t failedSize = 0;           // what a failed fileSize returns
    std::vector<std::string> steps;    // every call since the last Reset
    std::set<plat::FileHandle> files;  // open files
    std::set<plat::MappingHandle> mappings;
    std::set<const void*> views;
    std::set<plat::ViewWatch> watches;
    size_t lastViewLength = 0;
    plat::View lastView;
    std::vector<std::string> misuse;  // a close of what was not open, and the like

    // Counts the call; true when this one is to fail.
    bool Fails(const std::string& step) {
        steps.push_back(step);
        return static_cast<int>(steps.size()) == failAt;
    }
};

Platform* g_platform = nullptr;
int g_modshimAnchor, g_ownAnchor;
plat::LibraryHandle const kModshim = &g_modshimAnchor;
plat::LibraryHandle const kOwnModule = &g_ownAnchor;

// modshim's exports: modshim_core over the test's engine cache.
TStatus PLUGIN_CALL ModshimOpen(void* rec) {
    return modshim::OpenStream(*g_platform->engine, static_cast<TDecOpenRec*>(rec));
}
TStatus PLUGIN_CALL ModshimRead(void* rec) { return modshim::ReadStream(static_cast<TDecReadRec*>(rec)); }
TStatus PLUGIN_CALL ModshimSeek(void* rec) { return modshim::SeekStream(rec); }
TStatus PLUGIN_CALL ModshimClose(void* rec) { return modshim::CloseStream(static_cast<TDecCloseRec*>(rec)); }

uint32_t CopyName(const std::string& name, char* buffer, uint32_t capacity) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(name.size(), capacity));
    std::memcpy(buffer, name.data(), n);
    if (n < capacity) buffer[n] = '\0';
    return n;
}

uint32_t ModuleFileName(plat::LibraryHandle module, char* buffer, uint32_t capacity) {
    if (module == nullptr)
        return g_platform->Fails("host name") ? 0 : CopyName(g_platform->executable, buffer, capacity);
    if (g_platform->Fails("own name")) return 0;
    return module == kOwnModule ? CopyName(g_platform->ownName, buffer, capacity) : 0;
}

plat::LibraryHandle LoadedModuleByName(const char*) { return g_platform->Fails("own handle") ? nullptr : kOwnModule; }

plat::LibraryHandle LoadLibrary(const char* path) {
    bool modshim = path == g_platform->modshimPath;
    if (g_platform->Fails(modshim ? "load modshim" : "load engine")) return nullptr;
    return modshim ? kModshim : plat::DefaultCalls().loadLibrary(path);
}

void* FindExport(plat::LibraryHandle library, const char* name) {
    if (g_platform->Fails(std::string("export ") + name)) return nullptr;
    if (library != kModshim) return plat::DefaultCalls().findExport(library, name);
    const struct {
        const char* name;
        TEntryPoint entry;
    } exports[] = {
        {"decOpen", ModshimOpen}, {"decRead", ModshimRead}, {"decSeek", ModshimSeek}, {"decClose", ModshimClose}};
    for (const auto& e : exports)
        if (std::strcmp(e.name, name) == 0) return reinterpret_cast<void*>(e.entry);
    return nullptr;
}

plat::FileHandle Open(const char* path) {
    if (g_platform->Fails("open")) return plat::kNoFile;
    plat::FileHandle file = plat::DefaultCalls().openForReading(path);
    if (file != plat::kNoFile) g_platform->files.insert(file);
    return file;
}

uint32_t FileSize(plat::FileHandle file) {
    if (g_platform->files.count(file) == 0) g_platform->misuse.push_back("size of a file not open");
    return g_platform->Fails("size") ? g_platform->failedSize : plat::DefaultCalls().fileSize(file);
}

plat::MappingHandle CreateMapping(plat::FileHandle file) {
    if (g_platform->files.count(file) == 0) g_platform->misuse.push_back("mapping of a file not open");
    if (g_platform->Fails("mapping")) return nullptr;
    plat::MappingHandle mapping = plat::DefaultCalls().createReadOnlyMapping(file);
    if (mapping != nullptr) g_platform->mappings.insert(mapping);
    return mapping;
}

plat::View MapView(plat::MappingHandle mapping) {
    if (g_platform->mappings.count(mapping) == 0) g_platform->misuse.push_back("view of a mapping not open");
    if (g_platform->Fails("view")) return {};
    plat::View view = plat::DefaultCalls().mapReadOnlyView(mapping);
    if (view.data != nullptr) g_platform->views.insert(view.data);
    g_platform->lastViewLength = view.length;
    g_platform->lastView = view;
    return view;
}

plat::ViewWatch WatchView(plat::View view, plat::FileHandle file) {
    if (g_platform->views.count(view.data) == 0) g_platform->misuse.push_back("watch of a view not mapped");
    if (g_platform->files.count(file) == 0) g_platform->misuse.push_back("watch with a file not open");
    if (g_platform->Fails("watch")) return plat::kNoWatch;
    plat::ViewWatch watch = plat::DefaultCalls().watchView(view, file);
    if (watch != plat::kNoWatch) g_platform->watches.insert(watch);
    return watch;
}
bool ViewMended(plat::ViewWatch watch) {
    if (g_platform->watches.count(watch) == 0) g_platform->misuse.push_back("question of no watch");
    return plat::DefaultCalls().viewMended(watch);
}

// Letting go cannot fail; each is counted, and must match what was taken.
void EndWatch(plat::ViewWatch watch) {
    g_platform->steps.push_back("end watch");
    if (g_platform->watches.erase(watch) == 0) g_platform->misuse.push_back("end of no watch");
    plat::DefaultCalls().endWatch(watch);
}
void UnmapView(plat::View view) {
    g_platform->steps.push_back("unmap");
    if (g_platform->views.erase(view.data) == 0) g_platform->misuse.push_back("unmap of no view");
    plat::DefaultCalls().unmapView(view);
}
void CloseMapping(plat::MappingHandle mapping) {
    g_platform->steps.push_back("close mapping");
    if (g_platform->mappings.erase(mapping) == 0) g_platform->misuse.push_back("close of no mapping");
    plat::DefaultCalls().closeMapping(mapping);
}
void Close(plat::FileHandle file) {
    g_platform->steps.push_back("close");
    if (g_platform->files.erase(file) == 0) g_platform->misuse.push_back("close of no file");
    plat::DefaultCalls().close(file);
}

void InstallPlatform(Platform& platform) {
    g_platform = &platform;
    plat::Calls& calls = plat::SystemCalls();
    calls.moduleFileName = ModuleFileName;
    calls.loadedModuleByName = LoadedModuleByName;
    calls.loadLibrary = LoadLibrary;
    calls.findExport = FindExport;
    calls.openForReading = Open;
    calls.fileSize = FileSize;
    calls.createReadOnlyMapping = CreateMapping;
    calls.mapReadOnlyView = MapView;
    calls.unmapView = UnmapView;
    calls.watchView = WatchView;
    calls.viewMended = ViewMended;
    calls.endWatch = EndWatch;
    calls.closeMapping = CloseMapping;
    calls.close = Close;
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
        platform_.executable = layout.Path("bin/player");
        platform_.modshimPath = layout.Path("plugins/moddll/modshim.dll");
        platform_.ownName = engineFolder + "modshim.dll";
        InstallPlatform(platform_);
    }
    void TearDown() override {
        plat::SystemCalls() = plat::DefaultCalls();
        g_platform = nullptr;
    }

    // As in a process that has not yet played: fresh caches, and an engine
    // with an empty log whose streams render one block of 4096 bytes.
    void StartAfresh() {
        modshimCache_.emplace();
        engineCache_.emplace();
        platform_.engine = &*engineCache_;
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
        platform_.steps.clear();
        TStatus status = decoder_bridge::ForwardOpen(*modshimCache_, &rec);
        untouched = std::memcmp(&rec, &before, sizeof rec) == 0;
        return status;
    }

    // Nothing held: no file, mapping, view or engine object, no misuse.
    void ExpectNothingHeld() {
        EXPECT_TRUE(platform_.files.empty()) << platform_.files.size() << " files left open";
        EXPECT_TRUE(platform_.mappings.empty()) << platform_.mappings.size() << " mappings left open";
        EXPECT_TRUE(platform_.views.empty()) << platform_.views.size() << " views left mapped";
        EXPECT_TRUE(platform_.watches.empty()) << platform_.watches.size() << " views left watched";
        EXPECT_TRUE(platform_.misuse.empty()) << platform_.misuse.front();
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
            EXPECT_EQ(loads.back().args[0], platform_.lastViewLength);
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
        EXPECT_EQ(platform_.steps, kWarmSteps);
        ExpectNothingHeld();
        EXPECT_FALSE(plat::testing::IsMapped(platform_.lastView.data)) << "the mended view was not let go";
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

    Platform platform_;
    std::optional<testsupport::ScriptedEngine> engine_;
    std::optional<decoder_bridge::ModshimLibrary> modshimCache_;
    std::optional<modshim::EngineLibrary> engineCache_;
    Bytes song_;
    std::string songPath_;
};

TEST_F(DecOpenFaults, StepsOfTheFirstDecOpenAreTheOnesSwept) {
    StartAfresh();
    TDecOpenRec rec;
    bool untouched = false;
    ASSERT_EQ(Open(rec, untouched), rcOK);
    EXPECT_EQ(platform_.steps, kColdSteps);
    ExpectPlays(rec);
    ASSERT_EQ(Open(rec, untouched), rcOK);
    EXPECT_EQ(platform_.steps, kWarmSteps);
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
        platform_.failAt = static_cast<int>(at - kColdSteps.begin()) + 1;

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

        platform_.failAt = 0;
        ASSERT_EQ(Open(rec, untouched), rcOK);
        EXPECT_EQ(platform_.steps, RetrySteps(static_cast<size_t>(at - kColdSteps.begin())));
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
    platform_.failAt = 2;  // open, size
    platform_.failedSize = kInvalidFileSize;
    ASSERT_EQ(Open(rec, untouched), rcOK);
    EXPECT_EQ(platform_.steps[1], "size");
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
