// Describing a module: the file check against the least any file check can
// cost and against a full load by libopenmpt, in one run, warm and cold,
// over a collection written to a folder at start:
//
//   real       real modules that other people wrote, copied from the folder
//              that --real names (bench/real-modules.sh collects them from
//              Debian packages of games that ship their music as modules:
//              the figures that decide);
//   real-like  many small files per format, laid out as real collections
//              are (describe_corpus.h: RealLikeShapes);
//   large      one large file per format (LargeShape), 2 to 4 MiB.
//
// Four cases per file, taking turns at going first:
//   check    inCheckFile of the staged module.dec with cfInfo, cfTypeName
//            and cfTitle;
//   floor    open the file, read its first 4 KiB, close it, through the
//            platform layer;
//   oracle   the reads of a plan that knows the file's layout: the bytes
//            the check uses (as a memory image of the file records them),
//            each gap between them read along where reading it costs less
//            than one more call and skipped where not; open, those
//            positioned reads, close.  The break-even is measured at start
//            twice: from one file the processor's caches hold (file by
//            file), and from file after file of the real modules, as the
//            list is timed, where every KiB comes from memory and costs
//            several times more;
//   openmpt  the whole file read through the platform layer, an
//            openmpt::module loaded from it, then the facts the check gives
//            (type, title, counts, sample and instrument names, message).
// Beside them, the same check over the file's bytes in memory (no system
// call at all), so that check - in-memory is what the system calls cost.
//
// Warm: the files are in the page cache (each case ran once before timing).
// Cold: before every timed case, the file's cached pages are dropped
// (page_cache.h: posix_fadvise on the file alone) and mincore must show none
// left; files where that fails are counted and left out.  The folder must be
// on a disk-backed filesystem for that (--folder; tmpfs keeps everything).
// Windows has no cold run.
//
// Per file, the median of each case; per format and group, the median over
// the files of those medians and of the per-file ratios check/floor and
// check/openmpt, and what one check asks of the system: file calls (open,
// close, and the platform reads of a PlatformFile running the same
// check in this process, whose record must equal inCheckFile's) and bytes
// read.  A second table gives, per format and group, the platform reads and
// bytes of a check and of the oracle (median and mean over the files) and
// both over the floor, so that the distance to the limit stands beside each
// figure.  The targets beside each figure are the ones the file check is
// held to; a benchmark states them, no test times anything.
//
//   describe_bench [--real DIR] [--baseline MODULE.DEC] [--files N]
//                  [--rounds N] [--cold-rounds N] [--folder DIR] [--no-cold]
//                  [--growth]
//
// --baseline loads a second plug-in (another build of module.dec) and times
// its check as a fourth case beside the others, warm and cold and as a
// list: "x baseline" is this check's time over that one's.
//
// --growth adds the large files' growth series: one count (patterns,
// instruments, samples, bytes per sample) at 1/4 and 1/2 of the large
// file's, warm, to show how time, calls and bytes grow.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <libopenmpt/libopenmpt.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "check_file.h"
#include "describe_corpus.h"
#include "module_file.h"
#include "page_cache.h"
#include "platform.h"
#include "plugin_abi.h"
#include "plugin_loader.h"
#include "temporary_file.h"

namespace {

namespace fs = std::filesystem;
using describecorpus::Dimension;
using describecorpus::Format;
using describecorpus::Shape;

constexpr uint32_t kAllRequests = cfInfo | cfTypeName | cfTitle;
constexpr int32_t kFloorBytes = 4096;
constexpr uint64_t kOpenAndClose = 2;  // beside the counted reads
constexpr unsigned kGrowthQuarters[] = {1, 2};
// Beside the read itself: Windows positions with _llseek first.
#if defined(_WIN32)
constexpr uint64_t kCallsPerReadAt = 1;
#else
constexpr uint64_t kCallsPerReadAt = 0;
#endif

struct Options {
    unsigned files = 32;      // real-like files per format
    unsigned rounds = 11;     // warm checks and floors per file
    unsigned coldRounds = 3;  // cold ones
    unsigned largeRounds = 41;
    bool cold = pagecache::CanEvict();
    bool growth = false;
    std::string folder;    // empty: the system's temporary folder
    std::string real;      // real modules to copy in; empty: none
    std::string baseline;  // another module.dec to time beside this one; empty: none
};

enum class Group { kReal, kRealLike, kLarge, kGrowth };
constexpr Group kTableGroups[] = {Group::kReal, Group::kRealLike, Group::kLarge};
const char* GroupName(Group group) {
    switch (group) {
        case Group::kReal:
            return "real";
        case Group::kRealLike:
            return "real-like";
        case Group::kLarge:
            return "large";
        case Group::kGrowth:
            return "growth";
    }
    return "";
}

struct CorpusFile {
    Format format;
    Group group;
    Shape shape;
    std::string path;
    std::string label;
    size_t size = 0;
};

bool WriteBytes(const std::string& path, const fixtures::Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// ---- the cases ----

TEntryPoint PluginCheck() {
    static const TEntryPoint entry = [] {
        const testsupport::Plugin& plugin = testsupport::ModulePlugin();
        return plugin.loaded() ? plugin.entry("inCheckFile") : nullptr;
    }();
    return entry;
}

// --baseline: another module.dec whose check is timed beside this one's.
TEntryPoint g_baseline = nullptr;
unsigned CaseCount() { return g_baseline != nullptr ? 4 : 3; }

// The host's record, kept across calls as a host keeps its own.
TCheckFileRec& HostRecord() {
    static TCheckFileRec record{};
    return record;
}

volatile char g_sink;

bool CheckThroughPlugin(TEntryPoint inCheckFile, const std::string& path) {
    TCheckFileRec& rec = HostRecord();
    rec.FileName = path.c_str();
    rec.Flags = kAllRequests;
    const bool ok = inCheckFile(&rec) == rcOK;
    g_sink = rec.Info[0];
    return ok;
}

bool ReadFirstBlock(const std::string& path) {
    const plat::FileHandle file = plat::OpenForReading(path.c_str());
    if (file == plat::kNoFile) return false;
    uint8_t block[kFloorBytes];
    const int32_t got = plat::ReadFile(file, block, sizeof block);
    plat::CloseFile(file);
    g_sink = static_cast<char>(block[0]);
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

// ---- the layout oracle ----

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// What a warm read of the platform costs: a part per call and a part per
// KiB, from reads of 4 and 128 KiB at spread positions of a file in the page
// cache.  Their ratio is the break-even gap: reading that many bytes along
// costs as much as one more call.
struct ReadCost {
    double callUs = 0, perKiBUs = 0;
    double BreakEvenKiB() const { return perKiBUs > 0 ? callUs / perKiBUs : 0; }
};
ReadCost g_readCost;

double BatchOfReadsUs(plat::FileHandle file, uint32_t fileSize, int32_t size, std::vector<uint8_t>& buffer) {
    constexpr int kReads = 64;
    const auto start = Clock::now();
    for (int k = 0; k < kReads; ++k) {
        const uint32_t span = fileSize - static_cast<uint32_t>(size);
        const int32_t at = static_cast<int32_t>((static_cast<uint64_t>(k) * 2654435761u % span) & ~4095u);
        if (plat::ReadFileAt(file, at, buffer.data(), size) != size) return 0;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kReads;
}

ReadCost MeasureReadCost(const std::string& path) {
    constexpr int32_t kSmall = 4096, kLarge = 128 * 1024;
    ReadCost cost;
    const plat::FileHandle file = plat::OpenForReading(path.c_str());
    if (file == plat::kNoFile) return cost;
    const uint32_t size = plat::FileSize(file);
    std::vector<uint8_t> buffer(kLarge);
    std::vector<double> small, large;
    if (size > 2 * kLarge) {
        BatchOfReadsUs(file, size, kLarge, buffer);  // into the page cache
        for (int round = 0; round < 15; ++round) {
            small.push_back(BatchOfReadsUs(file, size, kSmall, buffer));
            large.push_back(BatchOfReadsUs(file, size, kLarge, buffer));
        }
    }
    plat::CloseFile(file);
    if (small.empty()) return cost;
    const double smallUs = Median(small), largeUs = Median(large);
    cost.perKiBUs = std::max(0.0, (largeUs - smallUs) / ((kLarge - kSmall) / 1024.0));
    cost.callUs = std::max(0.0, smallUs - cost.perKiBUs * (kSmall / 1024.0));
    return cost;
}

// The same as a host's list sees it: one read of 4 KiB and one of 64 KiB
// from each real module of at least twice that size in turn (after a read
// of one byte, as a check's later reads follow its first), so that, as when
// file after file is checked, the bytes come from memory and not from the
// processor's caches.  Zero costs when there are no such files.
ReadCost MeasureListReadCost(const std::vector<std::string>& paths) {
    constexpr int32_t kSmall = 4096, kLarge = 64 * 1024;
    constexpr unsigned kPasses = 9;
    std::vector<plat::FileHandle> files;
    std::vector<uint32_t> sizes;
    for (const std::string& path : paths) {
        const plat::FileHandle file = plat::OpenForReading(path.c_str());
        if (file == plat::kNoFile) continue;
        const uint32_t size = plat::FileSize(file);
        if (size < 2 * static_cast<uint32_t>(kLarge)) {
            plat::CloseFile(file);
            continue;
        }
        files.push_back(file);
        sizes.push_back(size);
    }
    std::vector<uint8_t> buffer(kLarge);
    std::vector<double> small, large;
    for (unsigned pass = 0; pass < kPasses && !files.empty(); ++pass) {
        double smallUs = 0, largeUs = 0;
        for (size_t k = 0; k < files.size(); ++k) {
            const uint32_t span = sizes[k] - static_cast<uint32_t>(kLarge);
            const uint64_t spread = (k + pass) * uint64_t{2654435761u};
            const auto at = [&](uint64_t salt) { return static_cast<int32_t>(((spread + salt) % span) & ~4095u); };
            plat::ReadFileAt(files[k], 0, buffer.data(), 1);  // the file's own structures, as a check has them
            const auto start = Clock::now();
            plat::ReadFileAt(files[k], at(0), buffer.data(), kSmall);
            const auto middle = Clock::now();
            plat::ReadFileAt(files[k], at(span / 2), buffer.data(), kLarge);
            const auto end = Clock::now();
            smallUs += std::chrono::duration<double, std::micro>(middle - start).count();
            largeUs += std::chrono::duration<double, std::micro>(end - middle).count();
        }
        small.push_back(smallUs / static_cast<double>(files.size()));
        large.push_back(largeUs / static_cast<double>(files.size()));
    }
    for (plat::FileHandle file : files) plat::CloseFile(file);
    ReadCost cost;
    if (small.empty()) return cost;
    const double smallUs = Median(small), largeUs = Median(large);
    cost.perKiBUs = std::max(0.0, (largeUs - smallUs) / ((kLarge - kSmall) / 1024.0));
    cost.callUs = std::max(0.0, smallUs - cost.perKiBUs * (kSmall / 1024.0));
    return cost;
}
ReadCost g_listReadCost;

// One positioned read of the oracle's plan.
struct PlannedRead {
    int64_t offset;
    size_t length;
};

// The bytes the check uses, as a memory image of the file records them, in
// file order, each gap read along where that costs less than a call (the
// break-even measured for the way the files are timed).
std::vector<PlannedRead> OraclePlan(const std::string& path, const ReadCost& readCost) {
    MemoryImage image(ReadWholeFile(path));
    TCheckFileRec record{};
    record.Flags = kAllRequests;
    CheckOpenFile(image, record);
    const size_t breakEven = static_cast<size_t>(readCost.BreakEvenKiB() * 1024);
    std::vector<PlannedRead> plan;
    for (const auto& [begin, end] : image.DeliveredRuns()) {
        if (!plan.empty() && begin - static_cast<size_t>(plan.back().offset) - plan.back().length <= breakEven)
            plan.back().length = end - static_cast<size_t>(plan.back().offset);
        else
            plan.push_back({static_cast<int64_t>(begin), end - begin});
    }
    return plan;
}

// Open, the plan's reads (a plain read at 0, as a fresh file stands there),
// close.
bool ReadAsPlanned(const std::string& path, const std::vector<PlannedRead>& plan) {
    static std::vector<uint8_t> buffer;
    const plat::FileHandle file = plat::OpenForReading(path.c_str());
    if (file == plat::kNoFile) return false;
    bool ok = true;
    for (const PlannedRead& read : plan) {
        if (buffer.size() < read.length) buffer.resize(read.length);
        const int32_t n = static_cast<int32_t>(read.length);
        const int32_t got = read.offset == 0
                                ? plat::ReadFile(file, buffer.data(), n)
                                : plat::ReadFileAt(file, static_cast<int32_t>(read.offset), buffer.data(), n);
        ok = got == n && ok;
    }
    plat::CloseFile(file);
    if (!buffer.empty()) g_sink = static_cast<char>(buffer[0]);
    return ok;
}

// ---- what one check costs the system ----

struct CheckCost {
    bool ok = false;
    bool sameAsPlugin = false;
    uint64_t fileCalls = 0;
    uint64_t bytesRead = 0;
    uint64_t readsAt = 0;  // positioned reads of the platform
    uint64_t platformReads = 0;
    std::vector<PlannedRead> oracle;
    std::vector<PlannedRead> listOracle;  // the same with the list's break-even
    uint64_t oracleReads = 0;
    uint64_t oracleBytes = 0;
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
    cost.fileCalls = kOpenAndClose + counters.platformReads + kCallsPerReadAt * counters.platformReadsAt;
    cost.bytesRead = counters.platformBytes;
    cost.readsAt = counters.platformReadsAt;
    cost.platformReads = counters.platformReads;
    cost.sameAsPlugin = inCheckFile(&plugin) == rcOK && SameRecord(counted, plugin);
    cost.oracle = OraclePlan(path, g_readCost);
    cost.listOracle = OraclePlan(path, g_listReadCost);
    cost.oracleReads = cost.oracle.size();
    for (const PlannedRead& read : cost.oracle) cost.oracleBytes += read.length;
    return cost;
}

// ---- timing ----

template <typename Work>
double TimedSeconds(Work work, bool& ok) {
    const auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median seconds of each case for one file, in one state of the cache.
struct CaseMedians {
    double check = 0, floor = 0, oracle = 0, openmpt = 0, baseline = 0;
};

struct FileResult {
    const CorpusFile* file = nullptr;
    CheckCost cost;
    CaseMedians warm, cold;
    double inMemory = 0;
    bool timedCold = false;
};

struct Runner {
    TEntryPoint inCheckFile;
    const CorpusFile& file;
    bool ok = true;
    OpenmptFacts facts;

    const std::vector<PlannedRead>& plan;

    bool Check() { return CheckThroughPlugin(inCheckFile, file.path); }
    bool Floor() { return ReadFirstBlock(file.path); }
    bool Oracle() { return ReadAsPlanned(file.path, plan); }
    bool Openmpt() { return DescribeWithOpenmpt(file.path, facts); }

    // Runs `rounds` of check, floor and oracle, taking turns at going first,
    // and `loads` full loads among them; before each case, `prepare`.
    template <typename Prepare>
    CaseMedians Time(unsigned rounds, unsigned loads, Prepare prepare) {
        std::vector<double> checks, floors, oracles, openmpts, baselines;
        auto timed = [&](auto work) {
            ok = prepare() && ok;
            return TimedSeconds(work, ok);
        };
        for (unsigned round = 0; round < rounds; ++round) {
            for (unsigned turn = 0; turn < CaseCount(); ++turn) {
                switch ((round + turn) % CaseCount()) {
                    case 0:
                        checks.push_back(timed([&] { return Check(); }));
                        break;
                    case 1:
                        floors.push_back(timed([&] { return Floor(); }));
                        break;
                    case 2:
                        oracles.push_back(timed([&] { return Oracle(); }));
                        break;
                    case 3:
                        baselines.push_back(timed([&] { return CheckThroughPlugin(g_baseline, file.path); }));
                        break;
                }
            }
            if (round < loads) openmpts.push_back(timed([&] { return Openmpt(); }));
        }
        return {Median(checks), Median(floors), Median(oracles), Median(openmpts), Median(baselines)};
    }
};

unsigned FullLoads(const CorpusFile& file, unsigned rounds) {
    return file.group == Group::kLarge ? std::min(rounds, 11u) : std::min(rounds, 3u);
}

enum class Readiness { kReady, kLeftOut, kBroken };

// Whether the case can be timed as it should be.  A real module that the
// check refuses (an old MOD without a signature) or that libopenmpt cannot
// load is left out and counted; a generated one is a fault, said on stderr.
Readiness Ready(TEntryPoint inCheckFile, const CorpusFile& file, FileResult& result) {
    result.cost = MeasureCheckCost(inCheckFile, file.path);
    const char* problem = nullptr;
    bool leftOut = false;
    OpenmptFacts facts;
    if (!result.cost.ok) {
        problem = "the check refused the module";
        leftOut = file.group == Group::kReal;
    } else if (!result.cost.sameAsPlugin) {
        problem = "the counted check and inCheckFile filled different records";
    } else if (!DescribeWithOpenmpt(file.path, facts)) {
        problem = "libopenmpt did not load the module";
        leftOut = file.group == Group::kReal;
    } else if (file.group != Group::kReal && facts.samples != ExpectedSamples(file.format, file.shape)) {
        problem = "libopenmpt did not load the module whole";
    }
    if (problem == nullptr) return Readiness::kReady;
    if (leftOut) return Readiness::kLeftOut;
    std::fprintf(stderr, "%s: %s\n", file.label.c_str(), problem);
    return Readiness::kBroken;
}

size_t g_leftOut = 0;

// A host's library scan: check after check over the whole list, each file
// once a pass, the floor and the oracle alternated with it.  The sums of a
// pass give the ratios; their medians over the passes are the figures.
struct ListRatios {
    double checkVsFloor = 0, oracleVsFloor = 0, checkVsBaseline = 0;
};

ListRatios TimeAsAList(TEntryPoint inCheckFile, const std::vector<const CorpusFile*>& files,
                       const std::vector<const std::vector<PlannedRead>*>& plans, unsigned passes) {
    std::vector<double> checkRatios, oracleRatios, baselineRatios;
    bool ok = true;
    for (unsigned pass = 0; pass < passes; ++pass) {
        double check = 0, floor = 0, oracle = 0, baseline = 0;
        for (size_t k = 0; k < files.size(); ++k)
            for (unsigned turn = 0; turn < CaseCount(); ++turn) switch ((pass + k + turn) % CaseCount()) {
                    case 0:
                        check += TimedSeconds([&] { return CheckThroughPlugin(inCheckFile, files[k]->path); }, ok);
                        break;
                    case 1:
                        floor += TimedSeconds([&] { return ReadFirstBlock(files[k]->path); }, ok);
                        break;
                    case 2:
                        oracle += TimedSeconds([&] { return ReadAsPlanned(files[k]->path, *plans[k]); }, ok);
                        break;
                    case 3:
                        baseline += TimedSeconds([&] { return CheckThroughPlugin(g_baseline, files[k]->path); }, ok);
                        break;
                }
        checkRatios.push_back(check / floor);
        oracleRatios.push_back(oracle / floor);
        if (baseline > 0) baselineRatios.push_back(check / baseline);
    }
    if (!ok) std::fprintf(stderr, "a case failed while timed as a list\n");
    return {Median(checkRatios), Median(oracleRatios), Median(baselineRatios)};
}

double InMemorySeconds(const CorpusFile& file, unsigned rounds, bool& ok) {
    MemoryImage image(ReadWholeFile(file.path));
    TCheckFileRec record{};
    record.Flags = kAllRequests;
    std::vector<double> times;
    for (unsigned round = 0; round < rounds; ++round)
        times.push_back(TimedSeconds([&] { return CheckOpenFile(image, record) == rcOK; }, ok));
    return Median(times);
}

struct ColdTally {
    size_t evictions = 0, failed = 0;
};
ColdTally g_cold;

// False when a case failed; `timed` says whether the file has figures.
bool TimeFile(const Options& options, TEntryPoint inCheckFile, const CorpusFile& file, FileResult& result,
              bool& timed) {
    result.file = &file;
    timed = false;
    switch (Ready(inCheckFile, file, result)) {
        case Readiness::kReady:
            break;
        case Readiness::kLeftOut:
            ++g_leftOut;
            return true;
        case Readiness::kBroken:
            return false;
    }
    timed = true;
    Runner runner{inCheckFile, file, true, {}, result.cost.oracle};
    const unsigned rounds = file.group == Group::kLarge ? options.largeRounds : options.rounds;
    runner.Check(), runner.Floor(), runner.Oracle(), runner.Openmpt();  // into the page cache
    result.warm = runner.Time(rounds, FullLoads(file, rounds), [] { return true; });
    result.inMemory = InMemorySeconds(file, rounds, runner.ok);
    if (options.cold && file.group != Group::kGrowth) {
        bool evicted = true;
        const CaseMedians cold = runner.Time(options.coldRounds, options.coldRounds, [&] {
            ++g_cold.evictions;
            if (!pagecache::Evict(file.path)) ++g_cold.failed, evicted = false;
            return true;
        });
        if (evicted) result.cold = cold, result.timedCold = true;
    }
    if (!runner.ok) std::fprintf(stderr, "%s: a case failed while timed\n", file.label.c_str());
    return runner.ok;
}

// ---- the corpus ----

std::string GrowthLabel(Format format, Dimension dimension, uint32_t count) {
    return std::string(describecorpus::FormatName(format)) + "-" + describecorpus::DimensionName(dimension) + "-" +
           std::to_string(count);
}

class Corpus {
public:
    explicit Corpus(const Options& options) : folder_("describe_bench", options.folder) {
        if (!options.real.empty()) AddReal(options.real);
        for (Format format : describecorpus::kFormats) {
            unsigned k = 0;
            for (const Shape& shape : describecorpus::RealLikeShapes(format, options.files))
                Add(format, Group::kRealLike, shape,
                    std::string("real-") + std::to_string(k++) + "." + describecorpus::FormatName(format));
            const Shape large = describecorpus::LargeShape(format);
            Add(format, Group::kLarge, large, std::string("large.") + describecorpus::FormatName(format));
            if (options.growth) AddGrowth(format, large);
        }
    }

    const std::vector<CorpusFile>& files() const { return files_; }
    bool written() const { return written_; }

private:
    void Add(Format format, Group group, const Shape& shape, const std::string& label) {
        const fixtures::Bytes bytes = describecorpus::BuildModule(format, shape);
        CorpusFile file{format, group, shape, (folder_.path() / label).string(), label, bytes.size()};
        if (!WriteBytes(file.path, bytes) || !pagecache::Flush(file.path)) {
            std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
            written_ = false;
        }
        files_.push_back(file);
    }

    // The format a real module's extension names, if any.
    static bool FormatOfName(const fs::path& path, Format& format) {
        std::string extension = path.extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (Format f : describecorpus::kFormats) {
            std::string name = std::string(".") + describecorpus::FormatName(f);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension == name) return format = f, true;
        }
        return false;
    }

    // Copies of the real modules in `from`, so that only the benchmark's own
    // files are made cold.
    void AddReal(const std::string& from) {
        std::vector<fs::path> paths;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(from, error))
            if (entry.is_regular_file()) paths.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "cannot read the folder %s\n", from.c_str());
            written_ = false;
        }
        std::sort(paths.begin(), paths.end());
        fs::create_directories(folder_.path() / "real");
        for (const fs::path& path : paths) {
            Format format;
            if (!FormatOfName(path, format)) continue;
            const std::vector<uint8_t> bytes = ReadWholeFile(path.string());
            CorpusFile file{format,
                            Group::kReal,
                            {},
                            (folder_.path() / "real" / path.filename()).string(),
                            path.filename().string(),
                            bytes.size()};
            if (!WriteBytes(file.path, bytes) || !pagecache::Flush(file.path)) {
                std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
                written_ = false;
            }
            files_.push_back(file);
        }
    }

    void AddGrowth(Format format, const Shape& large) {
        for (Dimension dimension : describecorpus::DimensionsOf(format))
            for (unsigned quarters : kGrowthQuarters) {
                const Shape scaled = describecorpus::Scaled(large, dimension, quarters);
                Add(format, Group::kGrowth, scaled,
                    GrowthLabel(format, dimension, describecorpus::CountOf(scaled, dimension)));
            }
    }

    testsupport::TemporaryFolder folder_;
    std::vector<CorpusFile> files_;
    bool written_ = true;
};

// ---- the tables ----

struct Target {
    Format format;
    Group group;
    double floor;            // check/floor at most, warm
    double coldFloor;        // check/floor at most, cold; 0: none
    double openmpt;          // check/openmpt at most; 0: none
    double oracleBytes = 0;  // mean bytes of a check over the oracle's at most; 0: none
};

#if defined(_WIN32)
// Under Wine, where opening the file dominates: every format within 1.3x the
// floor (real XM 1.25x); at least 100x faster than the full load (XM 60x).
constexpr Target kTargets[] = {
    {Format::kMod, Group::kReal, 0, 0, 0},
    {Format::kS3m, Group::kReal, 0, 0, 0},
    {Format::kXm, Group::kReal, 1.25, 0, 0},
    {Format::kIt, Group::kReal, 0, 0, 0},
    {Format::kMod, Group::kRealLike, 1.3, 0, 0.01},
    {Format::kS3m, Group::kRealLike, 1.3, 0, 0.01},
    {Format::kXm, Group::kRealLike, 1.3, 0, 1.0 / 60},
    {Format::kIt, Group::kRealLike, 1.3, 0, 0.01},
    {Format::kMod, Group::kLarge, 0, 0, 0.01},
    {Format::kS3m, Group::kLarge, 0, 0, 0.01},
    {Format::kXm, Group::kLarge, 0, 0, 1.0 / 60},
    {Format::kIt, Group::kLarge, 0, 0, 0.01},
};
#else
// Real modules warm: MOD within 1.8x the floor, S3M 2.0x, IT 2.2x, XM 4.0x,
// and an XM check reading at most 1.5x the bytes of the oracle.  Warm
// real-like files within 2x the floor (XM 3.5x), cold XM within 4x the cold
// floor, every format at least 100x faster than the full load (XM 60x);
// large files XM within 15x, IT within 3x.
constexpr Target kTargets[] = {
    {Format::kMod, Group::kReal, 1.8, 0, 0},           {Format::kS3m, Group::kReal, 2.0, 0, 0},
    {Format::kXm, Group::kReal, 4.0, 0, 0, 1.5},       {Format::kIt, Group::kReal, 2.2, 0, 0},
    {Format::kMod, Group::kRealLike, 2, 0, 0.01},      {Format::kS3m, Group::kRealLike, 2, 0, 0.01},
    {Format::kXm, Group::kRealLike, 3.5, 4, 1.0 / 60}, {Format::kIt, Group::kRealLike, 2, 0, 0.01},
    {Format::kMod, Group::kLarge, 0, 0, 0.01},         {Format::kS3m, Group::kLarge, 0, 0, 0.01},
    {Format::kXm, Group::kLarge, 15, 0, 1.0 / 60},     {Format::kIt, Group::kLarge, 3, 0, 0.01},
};
#endif

const Target* TargetOf(Format format, Group group) {
    for (const Target& target : kTargets)
        if (target.format == format && target.group == group) return &target;
    return nullptr;
}

// Median and mean of one figure over the files.
struct Spread {
    double median = 0, mean = 0;
};

struct Summary {
    size_t files = 0;
    ListRatios list;  // real modules only
    double checkUs = 0, floorUs = 0, oracleUs = 0, openmptUs = 0, inMemoryUs = 0;
    double vsFloor = 0, oracleVsFloor = 0, vsOpenmpt = 0, vsBaseline = 0, coldVsBaseline = 0;
    double coldCheckUs = 0, coldFloorUs = 0, coldOpenmptUs = 0, coldVsFloor = 0, coldOracleVsFloor = 0,
           coldVsOpenmpt = 0;
    double calls = 0, fileKiB = 0;
    Spread reads, bytes, oracleReads, oracleBytes;
    size_t coldFiles = 0;
};

template <typename Field>
double MedianOf(const std::vector<const FileResult*>& results, Field field) {
    std::vector<double> values;
    for (const FileResult* r : results) values.push_back(field(*r));
    return Median(values);
}

template <typename Field>
Spread SpreadOf(const std::vector<const FileResult*>& results, Field field) {
    Spread spread;
    double sum = 0;
    for (const FileResult* r : results) sum += field(*r);
    spread.median = MedianOf(results, field);
    spread.mean = results.empty() ? 0 : sum / static_cast<double>(results.size());
    return spread;
}

Summary Summarize(const std::vector<const FileResult*>& results) {
    Summary s;
    s.files = results.size();
    s.checkUs = MedianOf(results, [](const FileResult& r) { return r.warm.check * 1e6; });
    s.floorUs = MedianOf(results, [](const FileResult& r) { return r.warm.floor * 1e6; });
    s.oracleUs = MedianOf(results, [](const FileResult& r) { return r.warm.oracle * 1e6; });
    s.openmptUs = MedianOf(results, [](const FileResult& r) { return r.warm.openmpt * 1e6; });
    s.inMemoryUs = MedianOf(results, [](const FileResult& r) { return r.inMemory * 1e6; });
    s.vsFloor = MedianOf(results, [](const FileResult& r) { return r.warm.check / r.warm.floor; });
    s.oracleVsFloor = MedianOf(results, [](const FileResult& r) { return r.warm.oracle / r.warm.floor; });
    s.vsOpenmpt = MedianOf(results, [](const FileResult& r) { return r.warm.check / r.warm.openmpt; });
    if (g_baseline != nullptr)
        s.vsBaseline = MedianOf(results, [](const FileResult& r) { return r.warm.check / r.warm.baseline; });
    s.calls = MedianOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.fileCalls); });
    s.fileKiB = MedianOf(results, [](const FileResult& r) { return static_cast<double>(r.file->size) / 1024; });
    s.reads = SpreadOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.platformReads); });
    s.bytes = SpreadOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.bytesRead); });
    s.oracleReads = SpreadOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.oracleReads); });
    s.oracleBytes = SpreadOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.oracleBytes); });
    std::vector<const FileResult*> cold;
    for (const FileResult* r : results)
        if (r->timedCold) cold.push_back(r);
    s.coldFiles = cold.size();
    if (!cold.empty()) {
        s.coldCheckUs = MedianOf(cold, [](const FileResult& r) { return r.cold.check * 1e6; });
        s.coldFloorUs = MedianOf(cold, [](const FileResult& r) { return r.cold.floor * 1e6; });
        s.coldOpenmptUs = MedianOf(cold, [](const FileResult& r) { return r.cold.openmpt * 1e6; });
        s.coldVsFloor = MedianOf(cold, [](const FileResult& r) { return r.cold.check / r.cold.floor; });
        s.coldOracleVsFloor = MedianOf(cold, [](const FileResult& r) { return r.cold.oracle / r.cold.floor; });
        s.coldVsOpenmpt = MedianOf(cold, [](const FileResult& r) { return r.cold.check / r.cold.openmpt; });
        if (g_baseline != nullptr)
            s.coldVsBaseline = MedianOf(cold, [](const FileResult& r) { return r.cold.check / r.cold.baseline; });
    }
    return s;
}

std::vector<const FileResult*> Select(const std::vector<FileResult>& results, Format format, Group group) {
    std::vector<const FileResult*> selected;
    for (const FileResult& r : results)
        if (r.file->format == format && r.file->group == group) selected.push_back(&r);
    return selected;
}

// "<=2 ok" / "<=2 MISS": a ratio beside its limit; "-" without one.
std::string Verdict(double ratio, double limit) {
    if (limit <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "<=%.3g %s", limit, ratio <= limit ? "ok" : "MISS");
    return text;
}

void PrintHeader() {
    std::printf("%-9s %-3s %5s %7s | %8s %8s %8s %9s %7s %9s | %8s %8s %9s %7s %9s | %6s\n", "group", "fmt", "files",
                "KiB", "check", "in-mem", "floor", "openmpt", "x floor", "x openmpt", "c.check", "c.floor", "c.openmpt",
                "x floor", "x openmpt", "calls");
}

void PrintRow(Group group, Format format, const Summary& s) {
    std::printf("%-9s %-3s %5zu %7.0f | %8.2f %8.2f %8.2f %9.1f %7.2f %9.5f | %8.1f %8.1f %9.1f %7.2f %9.5f | %6.0f\n",
                GroupName(group), describecorpus::FormatName(format), s.files, s.fileKiB, s.checkUs, s.inMemoryUs,
                s.floorUs, s.openmptUs, s.vsFloor, s.vsOpenmpt, s.coldCheckUs, s.coldFloorUs, s.coldOpenmptUs,
                s.coldVsFloor, s.coldVsOpenmpt, s.calls);
}

void PrintOracleHeader() {
    std::printf("%-9s %-3s | %7s %7s %7s %7s | %9s %9s %9s %9s | %7s %7s %7s %7s\n", "group", "fmt", "reads", "(mean)",
                "oracle", "(mean)", "KiB", "(mean)", "oracle", "(mean)", "x floor", "oracle", "c.x fl", "c.orac");
}

void PrintOracleRow(Group group, Format format, const Summary& s) {
    std::printf("%-9s %-3s | %7.0f %7.1f %7.0f %7.1f | %9.1f %9.1f %9.1f %9.1f | %7.2f %7.2f %7.2f %7.2f\n",
                GroupName(group), describecorpus::FormatName(format), s.reads.median, s.reads.mean,
                s.oracleReads.median, s.oracleReads.mean, s.bytes.median / 1024, s.bytes.mean / 1024,
                s.oracleBytes.median / 1024, s.oracleBytes.mean / 1024, s.vsFloor, s.oracleVsFloor, s.coldVsFloor,
                s.coldOracleVsFloor);
}

void PrintTargets(Group group, Format format, const Summary& s) {
    const Target* target = TargetOf(format, group);
    if (target == nullptr) return;
    if (group == Group::kReal)
        std::printf("  %-9s %-3s as a list: warm x floor %.2f %s (oracle %.2f); file by file %.2f (oracle %.2f)",
                    GroupName(group), describecorpus::FormatName(format), s.list.checkVsFloor,
                    Verdict(s.list.checkVsFloor, target->floor).c_str(), s.list.oracleVsFloor, s.vsFloor,
                    s.oracleVsFloor);
    else
        std::printf("  %-9s %-3s warm x floor %.2f %s (oracle %.2f)", GroupName(group),
                    describecorpus::FormatName(format), s.vsFloor, Verdict(s.vsFloor, target->floor).c_str(),
                    s.oracleVsFloor);
    if (target->openmpt > 0)
        std::printf(", x openmpt %.5f %s", s.vsOpenmpt, Verdict(s.vsOpenmpt, target->openmpt).c_str());
    if (target->coldFloor > 0 && s.coldFiles > 0)
        std::printf(", cold x floor %.2f %s", s.coldVsFloor, Verdict(s.coldVsFloor, target->coldFloor).c_str());
    if (g_baseline != nullptr) {
        std::printf(", x baseline %.3f warm, %.3f cold", s.vsBaseline, s.coldVsBaseline);
        if (group == Group::kReal) std::printf(", %.3f as a list", s.list.checkVsBaseline);
    }
    if (target->oracleBytes > 0 && s.oracleBytes.mean > 0) {
        const double ratio = s.bytes.mean / s.oracleBytes.mean;
        std::printf(", bytes x oracle %.2f %s", ratio, Verdict(ratio, target->oracleBytes).c_str());
    }
    std::printf("\n");
}

void PrintGrowth(const std::vector<FileResult>& results) {
    std::printf("\nGrowth of the large files, warm: %-28s %9s %9s %7s %9s\n", "file", "check_us", "floor_us", "calls",
                "bytes");
    for (const FileResult& r : results)
        if (r.file->group == Group::kGrowth)
            std::printf("%-62s %9.2f %9.2f %7llu %9llu\n", r.file->label.c_str(), r.warm.check * 1e6,
                        r.warm.floor * 1e6, static_cast<unsigned long long>(r.cost.fileCalls),
                        static_cast<unsigned long long>(r.cost.bytesRead));
}

std::vector<ListRatios> g_listRatios;  // per format, of the real modules

template <typename Print>
void ForEachRow(const std::vector<FileResult>& results, Print print) {
    for (Group group : kTableGroups)
        for (Format format : describecorpus::kFormats) {
            const std::vector<const FileResult*> selected = Select(results, format, group);
            if (selected.empty()) continue;
            Summary summary = Summarize(selected);
            if (group == Group::kReal) summary.list = g_listRatios[static_cast<size_t>(format)];
            print(group, format, summary);
        }
}

void TimeRealModulesAsLists(TEntryPoint inCheckFile, const Options& options, const std::vector<FileResult>& results) {
    g_listRatios.assign(std::size(describecorpus::kFormats), {});
    for (Format format : describecorpus::kFormats) {
        std::vector<const CorpusFile*> files;
        std::vector<const std::vector<PlannedRead>*> plans;
        for (const FileResult* r : Select(results, format, Group::kReal)) {
            files.push_back(r->file);
            plans.push_back(&r->cost.listOracle);
        }
        if (!files.empty())
            g_listRatios[static_cast<size_t>(format)] = TimeAsAList(inCheckFile, files, plans, options.rounds);
    }
}

void PrintTables(const Options& options, const std::vector<FileResult>& results) {
    std::printf("A warm read costs %.2f us + %.4f us per KiB here: the break-even gap is %.1f KiB.\n",
                g_readCost.callUs, g_readCost.perKiBUs, g_readCost.BreakEvenKiB());
    std::printf(
        "From file after file of the real modules it costs %.2f us + %.4f us per KiB: %.1f KiB, the oracle's\n"
        "break-even when the real modules are timed as a list.\n\n",
        g_listReadCost.callUs, g_listReadCost.perKiBUs, g_listReadCost.BreakEvenKiB());
    std::printf(
        "File check with cfInfo|cfTypeName|cfTitle: medians over the files of each file's median, in us;\n"
        "x floor, x openmpt: medians of the per-file ratios; c.: cold (the file's pages dropped before "
        "each case);\ncalls: file calls per check (the floor: 3 calls, %d bytes).\n",
        kFloorBytes);
    PrintHeader();
    ForEachRow(results, PrintRow);
    std::printf(
        "\nPlatform reads and KiB per check, median and mean over the files, beside the layout oracle's; x floor:\n"
        "the check's and the oracle's time over the floor, warm and cold (c.).\n");
    PrintOracleHeader();
    ForEachRow(results, PrintOracleRow);
    std::printf("\nTargets:\n");
    ForEachRow(results, PrintTargets);
    if (g_leftOut > 0)
        std::printf("%zu real files left out: the check refuses them (no signature) or libopenmpt cannot load them\n",
                    g_leftOut);
    if (options.cold)
        std::printf("cold: %zu evictions, %zu left pages resident (those files are not in the cold figures)\n",
                    g_cold.evictions, g_cold.failed);
    else
        std::printf("cold: not measured (%s)\n", pagecache::CanEvict() ? "--no-cold" : "not possible on this target");
    if (options.growth) PrintGrowth(results);
}

bool ParseCount(const char* text, unsigned& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed == 0 || parsed > 100000) return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--files" && hasValue) {
            if (!ParseCount(argv[++i], options.files)) return false;
        } else if (arg == "--rounds" && hasValue) {
            if (!ParseCount(argv[++i], options.rounds)) return false;
            options.largeRounds = std::max(options.largeRounds, options.rounds);
        } else if (arg == "--cold-rounds" && hasValue) {
            if (!ParseCount(argv[++i], options.coldRounds)) return false;
        } else if (arg == "--baseline" && hasValue) {
            options.baseline = argv[++i];
        } else if (arg == "--real" && hasValue) {
            options.real = argv[++i];
        } else if (arg == "--folder" && hasValue) {
            options.folder = argv[++i];
        } else if (arg == "--no-cold") {
            options.cold = false;
        } else if (arg == "--growth") {
            options.growth = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: describe_bench [--real DIR] [--baseline MODULE.DEC] [--files N] [--rounds N] "
                     "[--cold-rounds N] [--folder DIR] "
                     "[--no-cold] [--growth]\n");
        return 2;
    }
    const TEntryPoint inCheckFile = PluginCheck();
    if (inCheckFile == nullptr) {
        std::fprintf(stderr, "module.dec or its inCheckFile could not be loaded\n");
        return 1;
    }
    if (!options.baseline.empty()) {
        static const testsupport::Plugin baseline(options.baseline);
        g_baseline = baseline.loaded() ? baseline.entry("inCheckFile") : nullptr;
        if (g_baseline == nullptr || g_baseline == inCheckFile) {
            std::fprintf(stderr, "%s or its inCheckFile could not be loaded\n", options.baseline.c_str());
            return 1;
        }
    }
    Corpus corpus(options);
    if (!corpus.written()) return 1;
    std::vector<std::string> realPaths;
    for (const CorpusFile& file : corpus.files()) {
        if (file.group == Group::kLarge && file.format == Format::kXm) g_readCost = MeasureReadCost(file.path);
        if (file.group == Group::kReal) realPaths.push_back(file.path);
    }
    g_listReadCost = MeasureListReadCost(realPaths);
    std::vector<FileResult> results;
    bool ok = true;
    for (const CorpusFile& file : corpus.files()) {
        FileResult result;
        bool timed = false;
        ok = TimeFile(options, inCheckFile, file, result, timed) && ok;
        if (timed) results.push_back(result);
    }
    TimeRealModulesAsLists(inCheckFile, options, results);
    PrintTables(options, results);
    return ok ? 0 : 1;
}
