// Module files that another program changes while, or after, decOpen reads
// them, through the staged module.dec over the libopenmpt engine; and a host
// with fault handlers of its own beside the bridge's.
//
// - A process cuts and restores the module file in a loop while decOpen runs
//   many times: every open plays or fails with the record untouched, the
//   process lives, and the heap holds no more than before.
// - A file removed, replaced or rewritten after decOpen returned: the stream
//   plays on from what the engine copied, the same samples as untouched.
// - A host that handles SIGBUS and SIGSEGV (POSIX) or has a vectored
//   exception handler (Windows) still gets every fault of its own once the
//   bridge watches views, and a fault with no handler behind the bridge's
//   still ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_cut.h"
#include "layout.h"
#include "module_images.h"
#include "platform.h"
#include "plugin_abi.h"
#include "plugin_loader.h"
#include "scripted_engine.h"

#if !defined(_WIN32)
#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::Layout;

constexpr unsigned char kFill = 0xCD;
constexpr uint32_t kBlockFrames = 1024;

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A module of about 1 MiB, so that the engine's load takes long enough for
// the cutting process to meet it often.
Bytes LargeSong() { return fixtures::SquareWaveMod({4, 31, 32768}); }

// The staged module.dec's decoder entry points, over the libopenmpt engine.
struct Player {
    TEntryPoint open = testsupport::ModulePlugin().entry("decOpen");
    TEntryPoint read = testsupport::ModulePlugin().entry("decRead");
    TEntryPoint close = testsupport::ModulePlugin().entry("decClose");
    bool complete() const { return open != nullptr && read != nullptr && close != nullptr; }

    // decOpen; on failure the record must be as it was passed.
    TStatus Open(const std::string& path, TDecOpenRec& rec) const {
        std::memset(&rec, kFill, sizeof rec);
        rec.FileName = path.c_str();
        const TDecOpenRec before = rec;
        TStatus status = open(&rec);
        if (status != rcOK) {
            EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << "a failed decOpen wrote the record";
        }
        return status;
    }

    // Up to `blocks` blocks of the stream, appended to `pcm`; false at the end.
    bool ReadBlocks(void* handle, int blocks, Bytes& pcm) const {
        Bytes buffer(kBlockFrames * 4);
        for (int i = 0; i < blocks; ++i) {
            TDecReadRec rec{handle, buffer.data(), kBlockFrames, 0, 0, 0, 0, 0};
            TStatus status = read(&rec);
            if (status == rcEndOfStream) return false;
            EXPECT_EQ(status, rcOK);
            EXPECT_LE(rec.BytesWritten, buffer.size());
            pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + rec.BytesWritten);
        }
        return true;
    }

    void Close(void* handle) const {
        TDecCloseRec rec{handle};
        EXPECT_EQ(close(&rec), rcOK);
    }
};

// ---------------------------------------------------------------------------
// A process of the host system that cuts the file a number of times, each
// time to another size, and writes it back whole after each cut.  It writes
// the count to `done` when it ends.

constexpr int kCuts = 300;

class Cutter {
public:
    Cutter(const std::string& file, const std::string& whole, const Layout& layout) : done_(layout.Path("spare/done")) {
        fs::remove(done_);
        const std::string script =
            "i=0; size=$(wc -c < \"$2\"); "
            "while [ $i -lt $3 ]; do "
            "truncate -s $(( (i * 7919) % size )) \"$1\"; cat \"$2\" > \"$1\"; i=$((i + 1)); done; "
            "echo $i > \"$4\"";
        started_ = plat::testing::StartSystemProgram(
            {"/bin/sh", "-c", script, "cutter", plat::testing::HostSystemPath(file),
             plat::testing::HostSystemPath(whole), std::to_string(kCuts), plat::testing::HostSystemPath(done_)});
    }
    bool started() const { return started_; }

    // The cuts made once it ended, or -1 while it runs.
    int Cuts() const {
        int cuts = -1;
        std::ifstream done(done_);
        return done >> cuts ? cuts : -1;
    }

private:
    std::string done_;
    bool started_ = false;
};

// Opens go on for as long as the cutting process runs (bounded in time).
TEST(FileCutWhileOpening, EveryOpenPlaysOrFailsAndTheHostLives) {
    if (!plat::testing::CanCutMappedFiles()) GTEST_SKIP() << "the system refuses to cut a file with a mapped view";
    Player player;
    ASSERT_TRUE(player.complete());
    Layout layout = Layout::Fresh("view_faults_race");
    const Bytes song = LargeSong();
    const std::string whole = layout.WriteFile("whole.mod", song);
    const std::string path = layout.WriteFile("song.mod", song);

    // One whole open first, so that what the engine keeps for good is there
    // before the balance is taken.  Every stream holds the engine's copy of
    // the module: anything a cut open left behind would show as about that.
    TDecOpenRec first;
    ASSERT_EQ(player.Open(path, first), rcOK);
    player.Close(first.Handle);
    const auto heapBefore = static_cast<int64_t>(plat::testing::HeapBytesInUse());

    Cutter cutter(path, whole, layout);
    ASSERT_TRUE(cutter.started()) << "no process to cut the file";
    int played = 0, refused = 0, cuts = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((cuts = cutter.Cuts()) < 0 && std::chrono::steady_clock::now() < until) {
        TDecOpenRec rec;
        TStatus status = player.Open(path, rec);
        if (status == rcOK) {
            ++played;
            Bytes pcm;
            player.ReadBlocks(rec.Handle, 2, pcm);
            player.Close(rec.Handle);
        } else {
            EXPECT_EQ(status, rcOpenFailed);
            ++refused;
        }
    }
    EXPECT_EQ(cuts, kCuts) << "the cutting process did not end in time";
    const int64_t heapGrowth = static_cast<int64_t>(plat::testing::HeapBytesInUse()) - heapBefore;
    EXPECT_LT(heapGrowth, static_cast<int64_t>(song.size() / 2)) << "heap blocks left behind by the opens";
    std::printf("%d opens played, %d refused, while the file was cut %d times\n", played, refused, cuts);
}

// ---------------------------------------------------------------------------
// After decOpen the file is the host's and others' again: whatever becomes
// of it, the stream plays on from the engine's copy.

struct LaterChange {
    const char* name;
    std::function<void(const std::string& path, const Layout& layout)> apply;
};

const LaterChange kLaterChanges[] = {
    {"removed", [](const std::string& path, const Layout&) { fs::remove(path); }},
    {"replaced by another file",
     [](const std::string& path, const Layout& layout) {
         std::string other = layout.WriteFile("other.mod", fixtures::SquareWaveMod({2, 4, 512}));
         fs::remove(path);
         fs::rename(other, path);
     }},
    {"rewritten in place with zeros",
     [](const std::string& path, const Layout&) { WriteBytes(path, Bytes(fs::file_size(path), 0)); }},
    {"cut to nothing", [](const std::string& path, const Layout&) { WriteBytes(path, {}); }},
};

constexpr int kBlocksBefore = 8, kBlocksAfter = 64;

Bytes PlayWith(const Player& player, const std::string& path, const Layout& layout, const LaterChange* change) {
    TDecOpenRec rec;
    EXPECT_EQ(player.Open(path, rec), rcOK);
    if (::testing::Test::HasFailure()) return {};
    Bytes pcm;
    player.ReadBlocks(rec.Handle, kBlocksBefore, pcm);
    if (change != nullptr) change->apply(path, layout);
    player.ReadBlocks(rec.Handle, kBlocksAfter, pcm);
    player.Close(rec.Handle);
    return pcm;
}

TEST(FileChangedAfterOpen, StreamPlaysOnFromTheEnginesCopy) {
    Player player;
    ASSERT_TRUE(player.complete());
    Layout layout = Layout::Fresh("view_faults_after_open");
    const Bytes song = fixtures::SquareWaveMod({2, 8, 4096});
    const std::string path = layout.WriteFile("song.mod", song);
    const Bytes untouched = PlayWith(player, path, layout, nullptr);
    ASSERT_EQ(untouched.size(), size_t{(kBlocksBefore + kBlocksAfter) * kBlockFrames * 4}) << "the song is too short";

    for (const LaterChange& change : kLaterChanges) {
        SCOPED_TRACE(change.name);
        WriteBytes(path, song);
        EXPECT_TRUE(PlayWith(player, path, layout, &change) == untouched) << "the stream changed with its file";
    }
}

// ---------------------------------------------------------------------------
// A host with fault handlers of its own, installed before the first decOpen
// (a fresh process over the scripted engine): a file cut while the engine
// loads (on Windows itself, a page that cannot be read) is mended by the
// bridge, and the host's own faults still reach the host's handler.

TEST(HostFaultHandlers, InFreshProcess) {
    Layout layout = Layout::Fresh("view_faults_host_handlers");
    layout.PutScriptedInstallation();
    EXPECT_TRUE(layout.RunInFreshProcess("HostFaultHandlersChild.HostKeepsItsOwnFaults"));
}

class DISABLED_HostFaultHandlersChild : public testsupport::InFreshProcessTest {};

TEST_F(DISABLED_HostFaultHandlersChild, HostKeepsItsOwnFaults) {
    plat::testing::InstallOwnFaultHandler();
    testsupport::Library plugin(layout_.Path("plugins/module.dec"));
    ASSERT_TRUE(plugin.loaded());
    TEntryPoint open = plugin.Entry("decOpen");
    TEntryPoint close = plugin.Entry("decClose");
    testsupport::ScriptedEngine engine(layout_.Path("plugins/moddll/MPP.DLL"));
    ASSERT_TRUE(open != nullptr && close != nullptr && engine.bound());
    const Bytes song = testsupport::ModuleBytes(8 * 4096);
    const std::string path = layout_.WriteFile("song.mod", song);

    int ownFaults = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WriteBytes(path, song);
        engine.reset();
        scripted::Script script;
        if (plat::testing::CanCutMappedFiles()) {
            std::snprintf(script.cutPath, sizeof script.cutPath, "%s", path.c_str());
            script.cutTo = 100;
        } else {
            script.pageErrorAt = 3 * 4096 + 1;  // Windows itself: a page that cannot be read
        }
        engine.setScript(&script);
        TDecOpenRec rec;
        std::memset(&rec, kFill, sizeof rec);
        rec.FileName = path.c_str();
        const TDecOpenRec before = rec;
        EXPECT_EQ(open(&rec), rcOpenFailed);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0) << "a failed decOpen wrote the record";
        std::vector<scripted::Call> loads = engine.CallsTo({3});
        ASSERT_EQ(loads.size(), 1u);
        ASSERT_EQ(loads[0].args[1], 1u) << "the fault in the view was not made";
        EXPECT_EQ(engine.liveObjects(), 0);

        EXPECT_EQ(plat::testing::ProvokeOwnFault(plat::testing::OwnFault::kBusError), ++ownFaults);
        EXPECT_EQ(plat::testing::ProvokeOwnFault(plat::testing::OwnFault::kSegmentation), ++ownFaults);
    }

    WriteBytes(path, song);
    engine.reset();
    TDecOpenRec rec{path.c_str(), 0, nullptr, 0};
    ASSERT_EQ(open(&rec), rcOK);
    TDecCloseRec closeRec{rec.Handle};
    EXPECT_EQ(close(&closeRec), rcOK);
    EXPECT_EQ(engine.liveObjects(), 0);
}

#if !defined(_WIN32)
// A bus error outside every view, in a process whose action for SIGBUS was
// the default (or ignored) before the platform set its own, ends the process
// by SIGBUS, as it would have without the platform.  Under a sanitizer
// the action before was the sanitizer's, which reports and exits.
void WatchOnceThenFault(bool ignoredBefore) {
    if (ignoredBefore) std::signal(SIGBUS, SIG_IGN);
    static const char bytes[64] = {};
    plat::ViewWatch watch = plat::WatchView({bytes, sizeof bytes}, plat::kNoFile);
    if (watch == plat::kNoWatch) std::_Exit(3);
    plat::EndWatch(watch);
    plat::testing::ProvokeOwnFault(plat::testing::OwnFault::kBusError);
    std::_Exit(0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const auto kEndedByTheFault = [](int status) { return status != 0; };
#else
const auto kEndedByTheFault = ::testing::KilledBySignal(SIGBUS);
#endif

TEST(FaultOutsideEveryView, EndsTheProcessAsBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WatchOnceThenFault(false), kEndedByTheFault, "");
    EXPECT_EXIT(WatchOnceThenFault(true), ::testing::KilledBySignal(SIGBUS), "");
}
#endif

}  // namespace
