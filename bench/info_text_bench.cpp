// Building the information text, with the file layer out of the figure: the
// file check with cfInfo over a module image in memory, so what is timed is
// detection, the summary's reads from memory and the text.  The modules are
// the large ones of describe_bench (XM: 128 instruments of 16 samples; IT:
// 200 samples and 100 instruments, 300 names and a song message), plus one
// of each format whose names fill the host's field several times over.
//
//   InfoText/<format>/<shape>: one CheckOpenFile per iteration; counters
//       text_bytes (the Info field's length), reads (of the file interface
//       per check) and allocations (operator new calls per check).
//
// Run: <stage>/bench/info_text_bench --benchmark_min_time=1
// For instruction counts instead of time, the same binary under
//   valgrind --tool=callgrind --toggle-collect='CheckOpenFile*'
//       <stage>/bench/info_text_bench --benchmark_filter=XM/large
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "check_file.h"
#include "describe_corpus.h"
#include "module_file.h"
#include "plugin_abi.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Every allocation of the program is counted, so that a check's own show.
// The replacements are kept out of line: a malloc() or free() inlined into
// a caller looks to the compiler like the wrong partner of that caller's
// new or delete (a false -Wmismatched-new-delete, which shows with one
// build's inlining or another's).
[[gnu::noinline]] void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using describecorpus::Format;

void CheckInfo(benchmark::State& state, const fixtures::Bytes& bytes) {
    MemoryImage image(bytes);
    auto rec = std::make_unique<TCheckFileRec>();
    uint64_t readsBefore = 0, allocationsBefore = 0, allocationsAfter = 0;
    for (auto _ : state) {
        readsBefore = image.Counters().reads;
        allocationsBefore = allocations.load(std::memory_order_relaxed);
        rec->Flags = cfInfo;
        benchmark::DoNotOptimize(CheckOpenFile(image, *rec));
        benchmark::ClobberMemory();
        allocationsAfter = allocations.load(std::memory_order_relaxed);
    }
    state.counters["text_bytes"] = static_cast<double>(strnlen(rec->Info, sizeof rec->Info));
    state.counters["reads"] = static_cast<double>(image.Counters().reads - readsBefore);
    state.counters["allocations"] = static_cast<double>(allocationsAfter - allocationsBefore);
}

// The describe benchmark's large file of the format.
void Large(benchmark::State& state, Format format) {
    CheckInfo(state, describecorpus::BuildModule(format, describecorpus::LargeShape(format)));
}

// Counts whose name lists run far past the host's field.
void Many(benchmark::State& state, Format format) {
    describecorpus::Shape shape = describecorpus::LargeShape(format);
    shape.instruments = format == Format::kXm ? 1000 : 2000;
    shape.samples = format == Format::kXm ? 4 : 2000;
    shape.sampleBytes = 16;
    shape.patterns = 4;
    CheckInfo(state, describecorpus::BuildModule(format, shape));
}

void Register() {
    for (Format format : describecorpus::kFormats) {
        const std::string name = std::string("InfoText/") + describecorpus::FormatName(format);
        benchmark::RegisterBenchmark((name + "/large").c_str(), Large, format)->Unit(benchmark::kMicrosecond);
        if (format != Format::kMod)
            benchmark::RegisterBenchmark((name + "/many").c_str(), Many, format)->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
