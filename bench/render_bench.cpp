// Rendering through the plug-in against rendering with libopenmpt directly,
// in one run.
//
//   Render/both_ways/<frames>: the same 31 s module rendered to its end
//       through the staged module.dec (decOpen, decRead until rcEndOfStream,
//       decClose: module.dec -> modshim.dll -> MPP.DLL over libopenmpt) and
//       through libopenmpt's C API with the same rate, format, dither setting
//       and block size, alternately.  Its counter `ratio` is plug-in
//       throughput / direct throughput (target: at least 0.99).
//   Open/plugin/<size>, Open/direct/<size>: decOpen alone against
//       openmpt_module_create_from_memory2 (and the length) alone, for a
//       small module and one of about 4 MiB (31 samples of 128 KiB).
//
// Without the decoder entry points in module.dec the plug-in benchmarks are
// skipped with a message.  The module files are written to <stage>/bench.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "module_images.h"
#include "platform.h"
#include "plugin_abi.h"
#include "plugin_loader.h"

namespace {

using fixtures::Bytes;
using fixtures::SongShape;

constexpr int32_t kRate = 44100;
constexpr const char* kNoDecoder = "module.dec has no decOpen/decRead/decClose yet: plug-in path skipped";

// A module written to a file beside the program, as the plug-in reads it.
struct ModuleFile {
    Bytes image;
    std::string path;
};

ModuleFile WriteModule(const char* name, const SongShape& shape) {
    ModuleFile file{fixtures::SquareWaveMod(shape),
                    testsupport::StageFolder() + "bench" + plat::PathSeparator() + name};
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(file.image.data(), 1, file.image.size(), out) != file.image.size())
        std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
    if (out != nullptr) std::fclose(out);
    return file;
}

// About 31 s of four-channel music: the render throughput case.
const ModuleFile& Song() {
    static const ModuleFile file = WriteModule("song.mod", SongShape{4, 4, 4096});
    return file;
}

const ModuleFile& SmallModule() {
    static const ModuleFile file = WriteModule("small.mod", SongShape{1, 1, 256});
    return file;
}

// 31 samples of 131070 bytes and 64 patterns: about 4 MiB.
const ModuleFile& LargeModule() {
    static const ModuleFile file = WriteModule("large.mod", SongShape{64, 31, 131070});
    return file;
}

struct Decoder {
    TEntryPoint open = nullptr, read = nullptr, close = nullptr;
    bool present() const { return open != nullptr && read != nullptr && close != nullptr; }
};

const Decoder& PluginDecoder() {
    static const Decoder decoder = [] {
        const testsupport::Plugin& plugin = testsupport::ModulePlugin();
        Decoder d;
        if (plugin.loaded()) d = {plugin.entry("decOpen"), plugin.entry("decRead"), plugin.entry("decClose")};
        return d;
    }();
    return decoder;
}

openmpt_module* OpenDirect(const Bytes& image) {
    openmpt_module* module =
        openmpt_module_create_from_memory2(image.data(), image.size(), openmpt_log_func_silent, nullptr,
                                           openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    // The engine's render settings: no dither.
    if (module != nullptr) openmpt_module_ctl_set_integer(module, "dither", 0);
    return module;
}

// CPU time of the process: other processes on the machine stretch wall
// time, not this.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Pass {
    bool ok = false;
    double seconds = 0;  // rendering only: open and close are not timed
    int64_t bytes = 0;
};

Pass RenderSongDirect(uint32_t frames, std::vector<int16_t>& buffer) {
    Pass pass;
    openmpt_module* module = OpenDirect(Song().image);
    if (module == nullptr) return pass;
    double start = CpuSeconds();
    while (size_t got = openmpt_module_read_interleaved_stereo(module, kRate, frames, buffer.data()))
        pass.bytes += static_cast<int64_t>(got) * 4;
    pass.seconds = CpuSeconds() - start;
    benchmark::DoNotOptimize(buffer.data());
    openmpt_module_destroy(module);
    pass.ok = true;
    return pass;
}

Pass RenderSongPlugin(const Decoder& decoder, uint32_t frames, std::vector<int16_t>& buffer) {
    Pass pass;
    TDecOpenRec open{Song().path.c_str(), 0, nullptr, 0};
    if (decoder.open(&open) != rcOK) return pass;
    TDecReadRec read{open.Handle, buffer.data(), frames, 0, 0, 0, 0, 0};
    double start = CpuSeconds();
    while (decoder.read(&read) == rcOK) pass.bytes += read.BytesWritten;
    pass.seconds = CpuSeconds() - start;
    benchmark::DoNotOptimize(buffer.data());
    TDecCloseRec close{open.Handle};
    decoder.close(&close);
    pass.ok = true;
    return pass;
}

// Every iteration renders the song both ways, taking turns at going first,
// so that both sides meet the same machine.  Counters: the throughput of
// each side and `ratio`, the median over iterations of plug-in throughput /
// direct throughput (equal bytes, so direct time / plug-in time).
void RenderBothWays(benchmark::State& state) {
    const Decoder& decoder = PluginDecoder();
    if (!decoder.present()) {
        state.SkipWithError(kNoDecoder);
        return;
    }
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    std::vector<int16_t> buffer(2 * frames);
    std::vector<double> ratios;
    double pluginSeconds = 0, directSeconds = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const bool pluginFirst = ratios.size() % 2 == 0;
        Pass plugin, direct;
        if (pluginFirst) plugin = RenderSongPlugin(decoder, frames, buffer);
        direct = RenderSongDirect(frames, buffer);
        if (!pluginFirst) plugin = RenderSongPlugin(decoder, frames, buffer);
        if (!plugin.ok || !direct.ok || plugin.bytes != direct.bytes || plugin.seconds <= 0) {
            state.SkipWithError("the two paths did not render the same song");
            break;
        }
        state.SetIterationTime(plugin.seconds + direct.seconds);
        ratios.push_back(direct.seconds / plugin.seconds);
        pluginSeconds += plugin.seconds;
        directSeconds += direct.seconds;
        bytes += plugin.bytes;
    }
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["plugin_MB/s"] = static_cast<double>(bytes) / pluginSeconds / 1e6;
    state.counters["direct_MB/s"] = static_cast<double>(bytes) / directSeconds / 1e6;
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

// Times `open` alone in every iteration; `close` runs untimed after it.
template <typename Open, typename Close>
void TimeOpens(benchmark::State& state, Open open, Close close) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = open();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("the module was refused");
            break;
        }
        close();
    }
}

void OpenDirectOnly(benchmark::State& state, const ModuleFile& (*file)()) {
    const Bytes& image = file().image;
    openmpt_module* module = nullptr;
    TimeOpens(
        state,
        [&] {
            module = OpenDirect(image);
            // decOpen asks for the length too.
            if (module != nullptr) benchmark::DoNotOptimize(openmpt_module_get_duration_seconds(module));
            return module != nullptr;
        },
        [&] { openmpt_module_destroy(module); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

// decOpen's cost, from the file name to the filled record.
void OpenPlugin(benchmark::State& state, const ModuleFile& (*file)()) {
    const Decoder& decoder = PluginDecoder();
    if (!decoder.present()) {
        state.SkipWithError(kNoDecoder);
        return;
    }
    const ModuleFile& module = file();
    TDecOpenRec open{};
    TimeOpens(
        state,
        [&] {
            open = TDecOpenRec{module.path.c_str(), 0, nullptr, 0};
            return decoder.open(&open) == rcOK;
        },
        [&] {
            TDecCloseRec close{open.Handle};
            decoder.close(&close);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * module.image.size()));
}

void RegisterAll() {
    benchmark::RegisterBenchmark("Render/both_ways", RenderBothWays)
        ->Arg(1024)
        ->Arg(4096)
        ->Iterations(40)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    struct OpenCase {
        const char* name;
        const ModuleFile& (*file)();
    };
    for (const OpenCase& c : {OpenCase{"small", SmallModule}, OpenCase{"large", LargeModule}}) {
        benchmark::RegisterBenchmark((std::string("Open/plugin/") + c.name).c_str(), OpenPlugin, c.file)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Open/direct/") + c.name).c_str(), OpenDirectOnly, c.file)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!PluginDecoder().present()) std::printf("%s\n", kNoDecoder);
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
