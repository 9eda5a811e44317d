// Describing a module: the file check against a full load by libopenmpt and
// against the least any file check can cost, in one run, over large modules
// of the four formats written to a temporary folder at start.
//
//   Describe/<format>: per iteration, one full load by libopenmpt (read the
//       file from disk, openmpt::module from memory, then the facts the check
//       gives: type, title, counts, sample and instrument names, song
//       message), and kRounds of the file check and the floor, taking turns
//       at going first:
//         check   inCheckFile of the staged module.dec with cfInfo,
//                 cfTypeName and cfTitle;
//         floor   open the file, read its first 4 KiB, close it, through the
//                 platform layer.
//       Counters: the median time of each (check_us, openmpt_us, floor_us),
//       and of the same check over the file's bytes in memory (in_memory_us:
//       CheckOpenFile over a MemoryImage, no system call at all), so that
//       check_us - in_memory_us is what the check's system calls cost;
//       the ratios check/openmpt (target: at most 0.01) and check/floor
//       (target: at most 3), and what one check asks of the system:
//       syscalls (open, close, platform seeks and reads: seeks and
//       platform_reads), bytes_read and reads (of the file interface, each
//       served by a read-ahead window or the platform),
//       against the floor's 3 calls and 4096 bytes and the full load's
//       file_bytes.  The iteration time shown is the check's.
//   Growth/<format>/<count>:<n>: the check alone over modules with one count
//       (patterns, instruments, samples, bytes per sample) at 1/4, 1/2 and
//       the whole of the Describe file's, the rest as there: how the time,
//       the system calls and the bytes read grow.
//
// The system calls and bytes come from FileCounters of a run of the same
// check (CheckOpenFile) over a PlatformFile in this process; its record is
// compared with inCheckFile's, so the two runs are the same check.  The files
// are read many times, so all three cases read from the page cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "check_file.h"
#include "describe_corpus.h"
#include "module_file.h"
#include "platform.h"
#include "plugin_abi.h"
#include "plugin_loader.h"

namespace {

namespace fs = std::filesystem;
using describecorpus::Dimension;
using describecorpus::Format;
using describecorpus::Shape;

constexpr uint32_t kAllRequests = cfInfo | cfTypeName | cfTitle;
constexpr int32_t kFloorBytes = 4096;
constexpr uint64_t kFloorSystemCalls = 3;  // open, read, close
constexpr uint64_t kOpenAndClose = 2;      // beside the counted seeks and reads
constexpr int kRounds = 10;                // checks and floors per full load
constexpr int kDescribeIterations = 60;    // full loads per format
constexpr double kOpenmptTarget = 0.01;    // check at least 100x faster than the full load
constexpr double kFloorTarget = 3;         // and within 3x the floor
constexpr unsigned kGrowthQuarters[] = {1, 2, 4};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the owner goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("describe_bench-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct CorpusFile {
    Format format;
    Shape shape;
    std::string path;
    size_t size = 0;
};

bool WriteBytes(const std::string& path, const fixtures::Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

CorpusFile WriteModule(const TemporaryFolder& folder, Format format, const Shape& shape, const std::string& name) {
    const fixtures::Bytes bytes = describecorpus::BuildModule(format, shape);
    CorpusFile file{format, shape, (folder.path() / name).string(), bytes.size()};
    if (!WriteBytes(file.path, bytes)) std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
    return file;
}

// ---- the three cases ----

TEntryPoint PluginCheck() {
    static const TEntryPoint entry = [] {
        const testsupport::Plugin& plugin = testsupport::ModulePlugin();
        return plugin.loaded() ? plugin.entry("inCheckFile") : nullptr;
    }();
    return entry;
}

// The host's record, kept across calls as a host keeps its own.
TCheckFileRec& HostRecord() {
    static TCheckFileRec record{};
    return record;
}

bool CheckThroughPlugin(TEntryPoint inCheckFile, const std::string& path) {
    TCheckFileRec& rec = HostRecord();
    rec.FileName = path.c_str();
    rec.Flags = kAllRequests;
    const bool ok = inCheckFile(&rec) == rcOK;
    benchmark::DoNotOptimize(rec.Info[0]);
    return ok;
}

bool ReadFirstBlock(const std::string& path) {
    const plat::FileHandle file = plat::OpenForReading(path.c_str());
    if (file == plat::kNoFile) return false;
    uint8_t block[kFloorBytes];
    const int32_t got = plat::ReadFile(file, block, sizeof block);
    plat::CloseFile(file);
    benchmark::DoNotOptimize(block);
    return got > 0;
}

// The whole file through the platform layer, as a player hands it to a
// loader.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const plat::FileHandle file = plat::OpenForReading(path.c_str());
    if (file == plat::kNoFile) return bytes;
    bytes.resize(plat::FileSize(file));
    const int32_t got = plat::ReadFile(file, bytes.data(), static_cast<int32_t>(bytes.size()));
    plat::CloseFile(file);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// What the file check tells, as libopenmpt gives it.
struct OpenmptFacts {
    std::string type, title, message;
    int32_t orders = 0, patterns = 0, instruments = 0, samples = 0, channels = 0;
    size_t nameBytes = 0;
};

size_t TotalSize(const std::vector<std::string>& names) {
    size_t bytes = 0;
    for (const std::string& name : names) bytes += name.size();
    return bytes;
}

// Through the C++ interface: its name lists come whole in one call, where
// the C interface builds the whole list again for every single name.
bool DescribeWithOpenmpt(const std::string& path, OpenmptFacts& facts) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::ostream silent(nullptr);
    try {
        const openmpt::module module(bytes, silent);
        facts.type = module.get_metadata("type_long");
        facts.title = module.get_metadata("title");
        facts.message = module.get_metadata("message_raw");
        facts.orders = module.get_num_orders();
        facts.patterns = module.get_num_patterns();
        facts.instruments = module.get_num_instruments();
        facts.samples = module.get_num_samples();
        facts.channels = module.get_num_channels();
        facts.nameBytes = TotalSize(module.get_sample_names()) + TotalSize(module.get_instrument_names());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The samples libopenmpt must find in a module of the shape.
int32_t ExpectedSamples(Format format, const Shape& shape) {
    switch (format) {
        case Format::kMod:
            return 31;
        case Format::kS3m:
            return static_cast<int32_t>(shape.instruments);
        case Format::kXm:
            return static_cast<int32_t>(shape.instruments * shape.samples);
        case Format::kIt:
            return static_cast<int32_t>(shape.samples);
    }
    return 0;
}

// ---- what one check costs the system ----

struct CheckCost {
    bool ok = false;
    bool sameAsPlugin = false;
    uint64_t systemCalls = 0;
    uint64_t bytesRead = 0;
    uint64_t seeks = 0;  // of the platform
    uint64_t platformReads = 0;
    uint64_t reads = 0;  // reads of the file interface
};

bool SameRecord(const TCheckFileRec& a, const TCheckFileRec& b) {
    return std::strcmp(a.TypeName, b.TypeName) == 0 && std::strcmp(a.Info, b.Info) == 0 &&
           std::strcmp(a.Title, b.Title) == 0 && a.InfoMark == b.InfoMark;
}

CheckCost MeasureCheckCost(TEntryPoint inCheckFile, const std::string& path) {
    CheckCost cost;
    static TCheckFileRec counted, plugin;
    counted = TCheckFileRec{};
    counted.FileName = path.c_str();
    counted.Flags = kAllRequests;
    plugin = counted;
    PlatformFile file(path.c_str());
    if (!file.IsOpen() || CheckOpenFile(file, counted) != rcOK) return cost;
    const FileCounters& counters = file.Counters();
    cost.ok = true;
    cost.systemCalls = kOpenAndClose + counters.platformSeeks + counters.platformReads;
    cost.bytesRead = counters.platformBytes;
    cost.seeks = counters.platformSeeks;
    cost.platformReads = counters.platformReads;
    cost.reads = counters.reads;
    cost.sameAsPlugin = inCheckFile(&plugin) == rcOK && SameRecord(counted, plugin);
    return cost;
}

// ---- timing ----

using Clock = std::chrono::steady_clock;

template <typename Work>
double TimedSeconds(Work work, bool& ok) {
    const auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct DescribeResult {
    Format format;
    double check = 0, openmpt = 0, floor = 0, inMemory = 0;  // median seconds
    CheckCost cost;
    size_t fileBytes = 0;
};
std::vector<DescribeResult> g_results;

void SetCostCounters(benchmark::State& state, const CheckCost& cost) {
    state.counters["syscalls"] = static_cast<double>(cost.systemCalls);
    state.counters["bytes_read"] = static_cast<double>(cost.bytesRead);
    state.counters["seeks"] = static_cast<double>(cost.seeks);
    state.counters["platform_reads"] = static_cast<double>(cost.platformReads);
    state.counters["reads"] = static_cast<double>(cost.reads);
}

// Checks the file and the plug-in before timing; false after reporting why.
bool Ready(benchmark::State& state, TEntryPoint inCheckFile, const CorpusFile& file, CheckCost& cost) {
    if (inCheckFile == nullptr) {
        state.SkipWithError("module.dec or its inCheckFile could not be loaded");
        return false;
    }
    cost = MeasureCheckCost(inCheckFile, file.path);
    if (!cost.ok) {
        state.SkipWithError("the check refused the module");
        return false;
    }
    if (!cost.sameAsPlugin) {
        state.SkipWithError("the counted check and inCheckFile filled different records");
        return false;
    }
    return true;
}

void Describe(benchmark::State& state, const CorpusFile* file) {
    const TEntryPoint inCheckFile = PluginCheck();
    CheckCost cost;
    if (!Ready(state, inCheckFile, *file, cost)) return;
    OpenmptFacts facts;
    if (!DescribeWithOpenmpt(file->path, facts) || facts.samples != ExpectedSamples(file->format, file->shape)) {
        state.SkipWithError("libopenmpt did not load the module whole");
        return;
    }

    // The same check over the file's bytes in memory: what it costs without
    // a single system call.
    MemoryImage image(ReadWholeFile(file->path));
    TCheckFileRec inMemory{};
    inMemory.Flags = kAllRequests;

    std::vector<double> checks, floors, loads, inMemoryChecks;
    bool ok = true;
    for (auto _ : state) {
        loads.push_back(TimedSeconds([&] { return DescribeWithOpenmpt(file->path, facts); }, ok));
        double checkSeconds = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto check = [&] { return CheckThroughPlugin(inCheckFile, file->path); };
            auto floor = [&] { return ReadFirstBlock(file->path); };
            if (round % 2 == 0) {
                checks.push_back(TimedSeconds(check, ok));
                floors.push_back(TimedSeconds(floor, ok));
            } else {
                floors.push_back(TimedSeconds(floor, ok));
                checks.push_back(TimedSeconds(check, ok));
            }
            checkSeconds += checks.back();
            inMemoryChecks.push_back(TimedSeconds([&] { return CheckOpenFile(image, inMemory) == rcOK; }, ok));
        }
        if (!ok) {
            state.SkipWithError("a case failed while timed");
            return;
        }
        state.SetIterationTime(checkSeconds / kRounds);
    }

    DescribeResult result{file->format,           Median(checks), Median(loads), Median(floors),
                          Median(inMemoryChecks), cost,           file->size};
    state.counters["check_us"] = result.check * 1e6;
    state.counters["openmpt_us"] = result.openmpt * 1e6;
    state.counters["floor_us"] = result.floor * 1e6;
    state.counters["in_memory_us"] = result.inMemory * 1e6;
    state.counters["check/openmpt"] = result.check / result.openmpt;
    state.counters["check/floor"] = result.check / result.floor;
    SetCostCounters(state, cost);
    state.counters["file_bytes"] = static_cast<double>(file->size);
    g_results.push_back(result);
}

void Growth(benchmark::State& state, const CorpusFile* file) {
    const TEntryPoint inCheckFile = PluginCheck();
    CheckCost cost;
    if (!Ready(state, inCheckFile, *file, cost)) return;
    bool ok = true;
    for (auto _ : state)
        state.SetIterationTime(TimedSeconds([&] { return CheckThroughPlugin(inCheckFile, file->path); }, ok));
    if (!ok) state.SkipWithError("the check failed while timed");
    SetCostCounters(state, cost);
    state.counters["file_bytes"] = static_cast<double>(file->size);
}

// ---- the corpus and the run ----

// Every file of the run; the growth steps name theirs by index, so that the
// list can grow while it is written.
struct GrowthStep {
    Format format;
    Dimension dimension;
    uint32_t count;
    size_t file;
};

struct Corpus {
    TemporaryFolder folder;
    std::vector<CorpusFile> files;
    std::vector<size_t> large;  // one per format
    std::vector<GrowthStep> growth;
};

std::string StepName(const char* prefix, Format format, Dimension dimension, uint32_t count) {
    return std::string(prefix) + describecorpus::FormatName(format) + "/" + describecorpus::DimensionName(dimension) +
           ":" + std::to_string(count);
}

size_t AddFile(Corpus& corpus, Format format, const Shape& shape, const std::string& name) {
    corpus.files.push_back(WriteModule(corpus.folder, format, shape, name));
    return corpus.files.size() - 1;
}

// The large file of each format, and for each of its counts the steps at
// 1/4 and 1/2 of it (the whole is the large file itself).
void WriteCorpus(Corpus& corpus) {
    for (Format format : describecorpus::kFormats) {
        const Shape shape = describecorpus::LargeShape(format);
        const size_t large = AddFile(corpus, format, shape, std::string("large.") + describecorpus::FormatName(format));
        corpus.large.push_back(large);
        for (Dimension dimension : describecorpus::DimensionsOf(format))
            for (unsigned quarters : kGrowthQuarters) {
                const Shape scaled = describecorpus::Scaled(shape, dimension, quarters);
                const uint32_t count = describecorpus::CountOf(scaled, dimension);
                std::string name = StepName("", format, dimension, count);
                std::replace(name.begin(), name.end(), '/', '-');
                std::replace(name.begin(), name.end(), ':', '-');
                const size_t file = quarters == 4 ? large : AddFile(corpus, format, scaled, name);
                corpus.growth.push_back({format, dimension, count, file});
            }
    }
}

void RegisterAll(const Corpus& corpus) {
    for (size_t index : corpus.large) {
        const CorpusFile& file = corpus.files[index];
        benchmark::RegisterBenchmark((std::string("Describe/") + describecorpus::FormatName(file.format)).c_str(),
                                     Describe, &file)
            ->Iterations(kDescribeIterations)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const GrowthStep& step : corpus.growth)
        benchmark::RegisterBenchmark(StepName("Growth/", step.format, step.dimension, step.count).c_str(), Growth,
                                     &corpus.files[step.file])
            ->UseManualTime()
            ->MinTime(0.1)
            ->Unit(benchmark::kMicrosecond);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void PrintSummary() {
    if (g_results.empty()) return;
    std::printf("\nFile check with cfInfo|cfTypeName|cfTitle, medians per file:\n");
    std::printf("%-4s %10s %12s %10s %10s %14s %12s %9s %11s  %s\n", "fmt", "check_us", "in_memory_us", "openmpt_us",
                "floor_us", "check/openmpt", "check/floor", "syscalls", "bytes_read", "targets (<=0.01, <=3)");
    for (const DescribeResult& r : g_results) {
        const double vsOpenmpt = r.check / r.openmpt, vsFloor = r.check / r.floor;
        std::printf("%-4s %10.2f %12.2f %10.1f %10.2f %14.5f %12.2f %9llu %11llu  %s, %s\n",
                    describecorpus::FormatName(r.format), r.check * 1e6, r.inMemory * 1e6, r.openmpt * 1e6,
                    r.floor * 1e6, vsOpenmpt, vsFloor, static_cast<unsigned long long>(r.cost.systemCalls),
                    static_cast<unsigned long long>(r.cost.bytesRead), Verdict(vsOpenmpt <= kOpenmptTarget),
                    Verdict(vsFloor <= kFloorTarget));
    }
    std::printf("floor: %llu system calls, %d bytes\n", static_cast<unsigned long long>(kFloorSystemCalls),
                kFloorBytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Corpus corpus;
    WriteCorpus(corpus);
    RegisterAll(corpus);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
