// How long the file check takes on hostile files, and how many reads it
// makes: every file of tests/regressions, and the crafted worst cases of
// crafted_files.h written to a temporary folder at start (sparse where they
// are large).
//
//   Hostile/<file>: inCheckFile of the staged module.dec with cfInfo,
//       cfTypeName and cfTitle, the file in page cache.  Counters: the
//       median (median_ms) and its ratio to the target of 20 ms (of_limit);
//       the platform reads of one check, counted through a PlatformFile in
//       this process whose record must equal inCheckFile's (reads), and their
//       ratio to the read budget (of_budget); the blocks of the budget the
//       walk spent (budget_blocks).
//   Cold/<file>: the same check with the file's cached pages dropped before
//       each one (page_cache.h; a sparse file's holes have no pages, so
//       those reads cost what a read of a hole costs); cold_reads counts the
//       platform reads of a cold check.  Only where the target can drop one
//       file's pages.
//
// Run: <stage>/bench/hostile_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check_file.h"
#include "crafted_files.h"
#include "module_file.h"
#include "page_cache.h"
#include "plugin_abi.h"
#include "plugin_loader.h"
#include "temporary_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLimitMs = 20.0;
constexpr uint32_t kAllRequests = cfInfo | cfTypeName | cfTitle;

struct HostileFile {
    std::string name;
    fs::path path;
};

std::vector<HostileFile> GeneratedFiles(const fs::path& folder) {
    std::vector<HostileFile> files;
    for (const crafted::CraftedFile& file : crafted::WriteCraftedFiles(folder))
        files.push_back({"generated/" + file.name, file.path});
    return files;
}

std::vector<HostileFile> RegressionFiles() {
    std::vector<HostileFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(HOSTILE_REGRESSIONS_ROOT))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back({fs::relative(entry.path(), HOSTILE_REGRESSIONS_ROOT).string(), entry.path()});
    std::sort(files.begin(), files.end(), [](const HostileFile& a, const HostileFile& b) { return a.name < b.name; });
    return files;
}

bool SameRecord(const TCheckFileRec& a, const TCheckFileRec& b) {
    return a.InfoMark == b.InfoMark && std::strcmp(a.TypeName, b.TypeName) == 0 && std::strcmp(a.Info, b.Info) == 0 &&
           std::strcmp(a.Title, b.Title) == 0;
}

// What one check costs: the counters of a PlatformFile running it here,
// whose record must be the plug-in's.
struct Cost {
    bool sameRecord = false;
    FileCounters counters;
};

Cost CountedCheck(TEntryPoint inCheckFile, const std::string& path) {
    auto counted = std::make_unique<TCheckFileRec>();
    counted->FileName = path.c_str();
    counted->Flags = kAllRequests;
    auto plugin = std::make_unique<TCheckFileRec>(*counted);
    Cost cost;
    PlatformFile file(path.c_str());
    const TStatus rc = CheckOpenFile(file, *counted);
    cost.counters = file.Counters();
    cost.sameRecord = inCheckFile(plugin.get()) == rc && SameRecord(*counted, *plugin);
    return cost;
}

void CheckFile(benchmark::State& state, const HostileFile& file, bool cold) {
    const TEntryPoint inCheckFile = testsupport::ModulePlugin().entry("inCheckFile");
    if (inCheckFile == nullptr) return state.SkipWithError("module.dec not loaded");
    const std::string path = file.path.string();
    if (cold && !pagecache::Evict(path)) return state.SkipWithError("the file's pages stay in the cache");
    const Cost cost = CountedCheck(inCheckFile, path);
    if (!cost.sameRecord) return state.SkipWithError("the counted check and inCheckFile filled different records");
    auto rec = std::make_unique<TCheckFileRec>();
    std::vector<double> ms;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            pagecache::Evict(path);
            state.ResumeTiming();
        }
        std::memset(rec.get(), 0, sizeof *rec);
        rec->FileName = path.c_str();
        rec->Flags = kAllRequests;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(inCheckFile(rec.get()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double reads = static_cast<double>(cost.counters.platformReads);
    state.counters["median_ms"] = median;
    state.counters[cold ? "cold_reads" : "reads"] = reads;
    state.counters["budget_blocks"] = static_cast<double>(cost.counters.budgetSpent);
    if (!cold) {
        state.counters["of_limit"] = median / kLimitMs;
        state.counters["of_budget"] = reads / static_cast<double>(ModuleFile::kReadBudget);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const testsupport::TemporaryFolder folder("hostile_bench");
    std::vector<HostileFile> files = RegressionFiles();
    for (HostileFile& file : GeneratedFiles(folder.path())) files.push_back(file);
    for (const HostileFile& file : files)
        benchmark::RegisterBenchmark(("Hostile/" + file.name).c_str(), CheckFile, file, false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05);
    if (pagecache::CanEvict())
        for (const HostileFile& file : files)
            benchmark::RegisterBenchmark(("Cold/" + file.name).c_str(), CheckFile, file, true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    const bool ok = !benchmark::ReportUnrecognizedArguments(argc, argv);
    if (ok) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
