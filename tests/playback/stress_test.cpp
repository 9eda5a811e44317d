// Many threads at once through the staged module.dec: each stream thread
// opens, reads, seeks and closes streams of its own, while other threads call
// the information entry points, and all of them start together, so that the
// process's first decOpen is raced.  Under ThreadSanitizer (preset
// native-tsan) this finds data races; in every build it checks each record
// and each block against what the same call gives when made alone.
//
// Two engines: the libopenmpt MPP.DLL of the real stage, and the scripted
// engine in a private layout (in a fresh process), whose log shows that
// every engine object was released exactly once.
//
// STRESS_ROUNDS in the environment sets the rounds per thread (default:
// STRESS_DEFAULT_ROUNDS, small in the plain suite, larger under TSan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "layout.h"
#include "module_images.h"
#include "plugin_abi.h"
#include "scripted_engine.h"

namespace {

using testsupport::Decoder;
using testsupport::Layout;
using testsupport::Library;
using testsupport::StagedFile;
using Bytes = std::vector<unsigned char>;

constexpr int kStreamThreads = 8;
constexpr unsigned char kFill = 0xCD;
// Far beyond any song here: a stream that never ends fails instead of hanging.
constexpr int kMostBlocks = 2000;

int Rounds() {
    const char* text = std::getenv("STRESS_ROUNDS");
    int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : STRESS_DEFAULT_ROUNDS;
}

// Threads that wait for each other, so that their first calls race.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void Arrive() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

// What went wrong in one thread, reported by the main thread after the
// join (GoogleTest's assertions are not made from the workers).
struct Faults {
    int count = 0;
    std::string first;
    void Add(const std::string& what) {
        if (count++ == 0) first = what;
    }
};

void ExpectNoFaults(const std::vector<Faults>& faults, const char* who) {
    for (size_t i = 0; i < faults.size(); ++i)
        EXPECT_EQ(faults[i].count, 0) << who << " " << i << ": " << faults[i].first;
}

uint32_t Fnv1a(uint32_t hash, const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// ---------------------------------------------------------------------------
// The entry points, and the information calls checked against their answer
// when made alone.

struct Plugin : Decoder {
    explicit Plugin(const Library& library)
        : Decoder(library),
          pluginInfo(library.Entry("comPluginInfo")),
          inputInfo(library.Entry("inPluginInfo")),
          checkFile(library.Entry("inCheckFile")) {}
    bool complete() const { return Decoder::complete() && pluginInfo != nullptr && inputInfo != nullptr; }
    TEntryPoint pluginInfo, inputInfo;
    TEntryPoint checkFile;  // null while the plug-in does not export it
};

// One information call on a record filled with kFill and prepared by
// `prepare`; the reference is the same call made before any thread starts.
class InfoProbe {
public:
    InfoProbe(std::string name, TEntryPoint entry, size_t size, std::function<void(unsigned char*)> prepare)
        : name_(std::move(name)), entry_(entry), size_(size), prepare_(std::move(prepare)) {
        expected_ = Call(&expectedStatus_);
    }
    const std::string& name() const { return name_; }
    TStatus expectedStatus() const { return expectedStatus_; }
    // Empty when the call gave the reference's status and bytes.
    std::string Check() const {
        TStatus status = -1;
        Bytes got = Call(&status);
        if (status != expectedStatus_) return name_ + ": status " + std::to_string(status);
        if (got != expected_) return name_ + ": record differs from the call made alone";
        return {};
    }

private:
    Bytes Call(TStatus* status) const {
        Bytes record(size_, kFill);
        prepare_(record.data());
        *status = entry_(record.data());
        return record;
    }

    std::string name_;
    TEntryPoint entry_;
    size_t size_;
    std::function<void(unsigned char*)> prepare_;
    Bytes expected_;
    TStatus expectedStatus_ = -1;
};

// comPluginInfo, inPluginInfo, and inCheckFile of `moduleFile` for all three
// requests when the plug-in exports it.
std::vector<InfoProbe> InfoProbes(const Plugin& plugin, const std::string& moduleFile) {
    std::vector<InfoProbe> probes;
    probes.emplace_back("comPluginInfo", plugin.pluginInfo, sizeof(TPluginInfoRec), [](unsigned char*) {});
    probes.emplace_back("inPluginInfo", plugin.inputInfo, sizeof(TInputInfoRec), [](unsigned char*) {});
    if (plugin.checkFile != nullptr) {
        const char* name = moduleFile.c_str();
        probes.emplace_back("inCheckFile", plugin.checkFile, sizeof(TCheckFileRec), [name](unsigned char* bytes) {
            auto* rec = reinterpret_cast<TCheckFileRec*>(bytes);
            rec->FileName = name;
            rec->Flags = cfTypeName | cfInfo | cfTitle;
        });
    }
    return probes;
}

void RunInfoThread(const InfoProbe& probe, int rounds, StartLine& start, Faults& faults) {
    start.Arrive();
    for (int i = 0; i < rounds; ++i) {
        std::string fault = probe.Check();
        if (!fault.empty()) faults.Add(fault);
    }
}

// ---------------------------------------------------------------------------
// Streams.

// decOpen on a record filled with kFill: the status, and the record.
struct Opened {
    TStatus status;
    TDecOpenRec rec;
    bool untouched;  // every byte but FileName still kFill
};

Opened OpenStream(const Plugin& plugin, const std::string& file) {
    Opened opened;
    std::memset(&opened.rec, kFill, sizeof opened.rec);
    opened.rec.FileName = file.c_str();
    TDecOpenRec before = opened.rec;
    opened.status = plugin.open(&opened.rec);
    opened.untouched = std::memcmp(&opened.rec, &before, sizeof before) == 0;
    return opened;
}

// One decRead of `frames` frames into a buffer with a guard band behind it.
// The status and the five out fields must agree; `fault` says how not.
struct Block {
    TStatus status;
    Bytes bytes;
    std::string fault;
};

Block ReadBlock(const Plugin& plugin, void* handle, uint32_t frames) {
    constexpr size_t kGuard = 16;
    Bytes buffer(frames * 4 + kGuard, kFill);
    TDecReadRec rec;
    std::memset(&rec, kFill, sizeof rec);
    rec.Handle = handle;
    rec.Buffer = buffer.data();
    rec.Frames = frames;
    Block block{plugin.read(&rec), {}, {}};
    if (rec.BytesWritten > frames * 4) {
        block.fault = "BytesWritten " + std::to_string(rec.BytesWritten) + " beyond the buffer";
        return block;
    }
    if (rec.SampleRate != 44100 || rec.BitsPerSample != 16 || rec.Channels != 2 || rec.ReadAux != 0)
        block.fault = "format fields";
    else if (block.status != (rec.BytesWritten == 0 ? rcEndOfStream : rcOK))
        block.fault = "status " + std::to_string(block.status) + " for " + std::to_string(rec.BytesWritten) + " bytes";
    else if (std::any_of(buffer.begin() + frames * 4, buffer.end(), [](unsigned char b) { return b != kFill; }))
        block.fault = "written past the buffer";
    buffer.resize(rec.BytesWritten);
    block.bytes = std::move(buffer);
    return block;
}

TStatus SeekStream(const Plugin& plugin) {
    unsigned char request[16];
    std::memset(request, kFill, sizeof request);
    return plugin.seek(request);
}

TStatus CloseStream(const Plugin& plugin, void* handle) {
    TDecCloseRec rec{handle};
    return plugin.close(&rec);
}

// A stream played from decOpen to its end: reads until rcEndOfStream, with a
// decSeek after the first two blocks, then one more read past the end.  The
// blocks are kept only when asked for (a whole song's PCM per stream is too
// much to keep for every round); their count and hash always are.
struct Played {
    TStatus open = -1;
    bool untouched = false;
    uint32_t lengthMs = 0;
    uint32_t openAux = 0;
    size_t bytes = 0;             // all blocks
    uint32_t hash = 2166136261u;  // Fnv1a over all blocks, in order
    std::vector<Bytes> blocks;    // the blocks with bytes, in order, when kept
    std::string fault;
};

enum class Blocks { kHashed, kKept };

Played PlayStream(const Plugin& plugin, const std::string& file, uint32_t frames, Blocks keep) {
    Played played;
    Opened opened = OpenStream(plugin, file);
    played.open = opened.status;
    played.untouched = opened.untouched;
    if (opened.status != rcOK) return played;
    played.lengthMs = opened.rec.LengthMs;
    played.openAux = opened.rec.OpenAux;
    void* handle = opened.rec.Handle;
    for (int i = 0; i < kMostBlocks; ++i) {
        if (i == 2 && SeekStream(plugin) != rcOK) played.fault = "decSeek";
        Block block = ReadBlock(plugin, handle, frames);
        if (!block.fault.empty()) played.fault = block.fault;
        if (!played.fault.empty() || block.status != rcOK) break;
        played.bytes += block.bytes.size();
        played.hash = Fnv1a(played.hash, block.bytes.data(), block.bytes.size());
        if (keep == Blocks::kKept) played.blocks.push_back(std::move(block.bytes));
    }
    Block after = ReadBlock(plugin, handle, frames);
    if (played.fault.empty() && (after.status != rcEndOfStream || !after.fault.empty()))
        played.fault = "a read past the end gave bytes";
    if (CloseStream(plugin, handle) != rcOK) played.fault = "decClose";
    return played;
}

// A module file and the decOpen result every thread must get for it.
struct SongFile {
    std::string path;
    TStatus open;
};

struct StreamRun {
    size_t song;
    uint32_t frames;
    Played played;
};

// Plays rounds x the song list, each thread starting at its own song and
// asking for its own block size.
std::vector<StreamRun> RunStreamThread(const Plugin& plugin, const std::vector<SongFile>& songs, Blocks keep,
                                       int thread, int rounds, StartLine& start) {
    const uint32_t frames = 1024 + 333 * static_cast<uint32_t>(thread);
    std::vector<StreamRun> runs;
    start.Arrive();
    for (int round = 0; round < rounds; ++round) {
        size_t song = static_cast<size_t>(thread + round) % songs.size();
        runs.push_back({song, frames, PlayStream(plugin, songs[song].path, frames, keep)});
    }
    return runs;
}

// Every open gave the song's status; failed ones left the record alone and
// good ones filled it and played without a fault.
void CheckOpen(const StreamRun& run, const SongFile& song, Faults& faults) {
    const Played& played = run.played;
    const std::string where = song.path + " in blocks of " + std::to_string(run.frames) + ": ";
    if (played.open != song.open)
        faults.Add(where + "decOpen gave " + std::to_string(played.open));
    else if (played.open != rcOK && !played.untouched)
        faults.Add(where + "failed decOpen wrote the record");
    else if (played.open == rcOK && (played.openAux != 2 || played.lengthMs % 1000 != 0))
        faults.Add(where + "OpenAux or LengthMs");
    else if (!played.fault.empty())
        faults.Add(where + played.fault);
}

// Starts the stream threads and the information threads together and joins
// them; the runs of each stream thread, the faults of each information one.
struct StressResult {
    std::vector<std::vector<StreamRun>> streams;
    std::vector<Faults> info;
};

StressResult RunStress(const Plugin& plugin, const std::vector<SongFile>& songs, Blocks keep,
                       const std::vector<InfoProbe>& probes) {
    const int rounds = Rounds();
    StressResult result;
    result.streams.resize(kStreamThreads);
    result.info.resize(probes.size());
    StartLine start(kStreamThreads + static_cast<int>(probes.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kStreamThreads; ++t)
        threads.emplace_back(
            [&, t] { result.streams[t] = RunStreamThread(plugin, songs, keep, t, rounds * 2, start); });
    for (size_t p = 0; p < probes.size(); ++p)
        threads.emplace_back([&, p] { RunInfoThread(probes[p], rounds * 20, start, result.info[p]); });
    for (std::thread& thread : threads) thread.join();
    return result;
}

// ---------------------------------------------------------------------------
// The libopenmpt engine of the real stage.  Each stream must give the same
// length and the same bytes as the same song played alone in blocks of the
// same size, played after the threads so that the first decOpen is theirs.

struct Rendition {
    uint32_t lengthMs;
    size_t bytes;
    uint32_t hash;
};

Rendition RenditionOf(const Played& played) { return {played.lengthMs, played.bytes, played.hash}; }

bool operator==(const Rendition& a, const Rendition& b) {
    return a.lengthMs == b.lengthMs && a.bytes == b.bytes && a.hash == b.hash;
}

TEST(StageStress, StreamsAndInformationCallsFromManyThreads) {
    Library library(StagedFile("plugins/module.dec"));
    ASSERT_TRUE(library.loaded());
    Plugin plugin(library);
    ASSERT_TRUE(plugin.complete());

    Layout layout = Layout::Fresh("stress_stage");
    const std::vector<SongFile> songs = {
        {layout.WriteFile("square.mod", fixtures::SquareWaveMod({1, 1, 256})), rcOK},
        {layout.WriteFile("square.stm", fixtures::SquareWaveStm({1, 2, 256})), rcOK},
        {layout.WriteFile("two_patterns.mod", fixtures::SquareWaveMod({2, 4, 512})), rcOK},
        {layout.WriteFile("not_a_module.bin", Bytes(3000, 0x11)), rcOpenFailed},
        {layout.WriteFile("empty.mod", {}), rcOpenFailed},
        {layout.Path("files/absent.mod"), rcOpenFailed},
    };
    std::vector<InfoProbe> probes = InfoProbes(plugin, songs[0].path);
    if (plugin.checkFile != nullptr) {
        EXPECT_EQ(probes.back().expectedStatus(), rcOK);
    }

    StressResult result = RunStress(plugin, songs, Blocks::kHashed, probes);

    ExpectNoFaults(result.info, "information thread");
    std::map<std::pair<size_t, uint32_t>, Rendition> alone;
    std::vector<Faults> faults(kStreamThreads);
    for (int t = 0; t < kStreamThreads; ++t) {
        for (const StreamRun& run : result.streams[t]) {
            CheckOpen(run, songs[run.song], faults[t]);
            if (run.played.open != rcOK) continue;
            auto key = std::make_pair(run.song, run.frames);
            if (alone.count(key) == 0)
                alone.emplace(key, RenditionOf(PlayStream(plugin, songs[run.song].path, run.frames, Blocks::kHashed)));
            const Rendition& expected = alone.at(key);
            if (expected.bytes == 0) faults[t].Add(songs[run.song].path + ": played alone it gave no bytes");
            if (!(RenditionOf(run.played) == expected))
                faults[t].Add(songs[run.song].path + " in blocks of " + std::to_string(run.frames) +
                              ": not the bytes it gives when played alone");
        }
        EXPECT_EQ(result.streams[t].size(), static_cast<size_t>(Rounds() * 2));
    }
    ExpectNoFaults(faults, "stream thread");
}

// ---------------------------------------------------------------------------
// The scripted engine in a private layout, in a fresh process: the first
// decOpen of the process is the threads'.  The engine renders a known byte
// pattern per object, and its log gives each object's calls.

constexpr uint32_t kRelease = 1, kLoadFromMemory = 3, kSetMixFormat = 5, kRender = 6, kGetLength = 14;
constexpr uint32_t kLengthSeconds = 42;
const uint32_t kRenderSizes[] = {4096, 4096, 1000, 4096, 100, 4096, 2000};

scripted::Script StressScript() {
    scripted::Script script;
    script.lengthSeconds = kLengthSeconds;
    for (uint32_t size : kRenderSizes) script.renderSizes[script.renderSizeCount++] = size;
    return script;
}

// Rendered bytes depend on the object's ordinal only through the low 8 bits,
// which the first byte gives.
std::optional<uint32_t> OrdinalOfFirstByte(unsigned char first) {
    for (uint32_t ordinal = 0; ordinal < 256; ++ordinal)
        if (scripted::StreamByte(ordinal, 0) == first) return ordinal;
    return std::nullopt;
}

// The blocks of one object's stream, in order, from position 0, each as
// long as the script and the buffer allow.
std::string CheckScriptedBlocks(const Played& played, uint32_t frames) {
    std::vector<uint32_t> sizes;
    for (uint32_t size : kRenderSizes) sizes.push_back(std::min(size, frames * 4));
    if (played.blocks.size() != sizes.size()) return "got " + std::to_string(played.blocks.size()) + " blocks";
    std::optional<uint32_t> ordinal = OrdinalOfFirstByte(played.blocks[0][0]);
    if (!ordinal) return "first byte of no object";
    uint32_t position = 0;
    for (size_t b = 0; b < sizes.size(); ++b) {
        const Bytes& block = played.blocks[b];
        if (block.size() != sizes[b]) return "block " + std::to_string(b) + " of " + std::to_string(block.size());
        for (uint32_t i = 0; i < block.size(); ++i)
            if (block[i] != scripted::StreamByte(*ordinal, position + i))
                return "block " + std::to_string(b) + " is not its own stream's";
        position += static_cast<uint32_t>(block.size());
    }
    return {};
}

// Every object's calls, in the order it got them: the factory call that
// made it, then for an accepted file LoadFromMemory of the file's bytes,
// SetMixFormat, GetLength and the reads, and at last exactly one Release.
void CheckObjectLives(const std::vector<scripted::Call>& log, const Bytes& song, size_t opened, size_t failed,
                      Faults& faults) {
    std::map<uint32_t, std::vector<scripted::Call>> lives;
    for (const scripted::Call& call : log)
        if (call.slot != scripted::kNote) lives[call.object].push_back(call);
    const uint32_t checksum = scripted::Checksum(song.data(), song.size());
    const size_t reads = std::size(kRenderSizes) + 2;  // the blocks, the end, the read past it
    size_t playedLives = 0, failedLives = 0;
    for (const auto& [ordinal, calls] : lives) {
        std::vector<uint32_t> slots;
        for (const scripted::Call& call : calls) slots.push_back(call.slot);
        std::vector<uint32_t> played = {scripted::kFactoryCall, kLoadFromMemory, kSetMixFormat, kGetLength};
        played.insert(played.end(), reads, kRender);
        played.push_back(kRelease);
        const std::vector<uint32_t> refused = {scripted::kFactoryCall, kRelease};
        if (slots == played && calls[1].args[0] == song.size() && calls[1].checksum == checksum)
            ++playedLives;
        else if (slots == refused)
            ++failedLives;
        else
            faults.Add("object " + std::to_string(ordinal) + ": an unexpected sequence of " +
                       std::to_string(slots.size()) + " calls");
    }
    if (playedLives != opened || failedLives != failed)
        faults.Add("objects played " + std::to_string(playedLives) + " of " + std::to_string(opened) + ", refused " +
                   std::to_string(failedLives) + " of " + std::to_string(failed));
}

TEST(ScriptedStress, InFreshProcess) {
    Layout layout = Layout::Fresh("stress_scripted");
    layout.PutScriptedInstallation();
    EXPECT_TRUE(layout.RunInFreshProcess("ScriptedStressChild.StreamsAndInformationCallsFromManyThreads"));
}

class DISABLED_ScriptedStressChild : public testsupport::InFreshProcessTest {};

TEST_F(DISABLED_ScriptedStressChild, StreamsAndInformationCallsFromManyThreads) {
    Library library(layout_.Path("plugins/module.dec"));
    ASSERT_TRUE(library.loaded());
    Plugin plugin(library);
    ASSERT_TRUE(plugin.complete());
    testsupport::ScriptedEngine engine(layout_.Path("plugins/moddll/MPP.DLL"));
    ASSERT_TRUE(engine.bound());
    engine.reset();
    scripted::Script script = StressScript();
    engine.setScript(&script);

    // A real module's bytes, so that the file check accepts the same file.
    const Bytes song = fixtures::SquareWaveMod({1, 1, 256});
    const std::vector<SongFile> songs = {
        {layout_.WriteFile("square.mod", song), rcOK},
        {layout_.WriteFile("empty.mod", {}), rcOpenFailed},
        {layout_.WriteFile("square_again.mod", song), rcOK},
        {layout_.Path("files/absent.mod"), rcOpenFailed},
    };
    std::vector<InfoProbe> probes = InfoProbes(plugin, songs[0].path);

    StressResult result = RunStress(plugin, songs, Blocks::kKept, probes);

    ExpectNoFaults(result.info, "information thread");
    std::vector<Faults> faults(kStreamThreads + 1);
    size_t opened = 0, failed = 0;
    for (int t = 0; t < kStreamThreads; ++t) {
        for (const StreamRun& run : result.streams[t]) {
            CheckOpen(run, songs[run.song], faults[t]);
            if (run.played.open != rcOK) {
                ++failed;
                continue;
            }
            ++opened;
            if (run.played.lengthMs != kLengthSeconds * 1000) faults[t].Add("LengthMs");
            std::string fault = CheckScriptedBlocks(run.played, run.frames);
            if (!fault.empty()) faults[t].Add(songs[run.song].path + ": " + fault);
        }
    }
    EXPECT_EQ(engine.liveObjects(), 0);
    EXPECT_EQ(engine.UnusedSlotCalls(), 0u);
    // Each open took one object, the absent and the empty file's included.
    CheckObjectLives(engine.Calls(), song, opened, failed, faults[kStreamThreads]);
    ExpectNoFaults(faults, "stream thread");
}

}  // namespace
