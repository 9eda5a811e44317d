// Describing a module: the file check against the least any file check can
// cost and against a full load by libopenmpt, in one run, warm and cold,
// over a generated collection written to a folder at start:
//
//   real-like  many small files per format, laid out as real collections
//              are (describe_corpus.h: RealLikeShapes);
//   large      one large file per format (LargeShape), 2 to 4 MiB.
//
// Three cases per file, taking turns at going first:
//   check    inCheckFile of the staged module.dec with cfInfo, cfTypeName
//            and cfTitle;
//   floor    open the file, read its first 4 KiB, close it, through the
//            platform layer;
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
// read.  The targets beside each figure are the ones the file check is held
// to; a benchmark states them, no test times anything.
//
//   describe_bench [--files N] [--rounds N] [--cold-rounds N] [--folder DIR]
//                  [--no-cold] [--growth]
//
// --growth adds the large files' growth series: one count (patterns,
// instruments, samples, bytes per sample) at 1/4 and 1/2 of the large
// file's, warm, to show how time, calls and bytes grow.
#include <algorithm>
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
    std::string folder;  // empty: the system's temporary folder
};

enum class Group { kRealLike, kLarge, kGrowth };
const char* GroupName(Group group) {
    switch (group) {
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

// ---- what one check costs the system ----

struct CheckCost {
    bool ok = false;
    bool sameAsPlugin = false;
    uint64_t fileCalls = 0;
    uint64_t bytesRead = 0;
    uint64_t readsAt = 0;  // positioned reads of the platform
    uint64_t platformReads = 0;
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

// Median seconds of each case for one file, in one state of the cache.
struct CaseMedians {
    double check = 0, floor = 0, openmpt = 0;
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

    bool Check() { return CheckThroughPlugin(inCheckFile, file.path); }
    bool Floor() { return ReadFirstBlock(file.path); }
    bool Openmpt() { return DescribeWithOpenmpt(file.path, facts); }

    // Runs `rounds` of check and floor, the two taking turns at going first,
    // and `loads` full loads among them; before each case, `prepare`.
    template <typename Prepare>
    CaseMedians Time(unsigned rounds, unsigned loads, Prepare prepare) {
        std::vector<double> checks, floors, openmpts;
        auto timed = [&](auto work) {
            ok = prepare() && ok;
            return TimedSeconds(work, ok);
        };
        for (unsigned round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                checks.push_back(timed([&] { return Check(); }));
                floors.push_back(timed([&] { return Floor(); }));
            } else {
                floors.push_back(timed([&] { return Floor(); }));
                checks.push_back(timed([&] { return Check(); }));
            }
            if (round < loads) openmpts.push_back(timed([&] { return Openmpt(); }));
        }
        return {Median(checks), Median(floors), Median(openmpts)};
    }
};

unsigned FullLoads(const CorpusFile& file, unsigned rounds) {
    return file.group == Group::kLarge ? std::min(rounds, 11u) : std::min(rounds, 3u);
}

// False (after saying why) when the case cannot be timed as it should be.
bool Ready(TEntryPoint inCheckFile, const CorpusFile& file, FileResult& result) {
    result.cost = MeasureCheckCost(inCheckFile, file.path);
    const char* problem = nullptr;
    OpenmptFacts facts;
    if (!result.cost.ok)
        problem = "the check refused the module";
    else if (!result.cost.sameAsPlugin)
        problem = "the counted check and inCheckFile filled different records";
    else if (!DescribeWithOpenmpt(file.path, facts) || facts.samples != ExpectedSamples(file.format, file.shape))
        problem = "libopenmpt did not load the module whole";
    if (problem != nullptr) std::fprintf(stderr, "%s: %s\n", file.label.c_str(), problem);
    return problem == nullptr;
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

bool TimeFile(const Options& options, TEntryPoint inCheckFile, const CorpusFile& file, FileResult& result) {
    result.file = &file;
    if (!Ready(inCheckFile, file, result)) return false;
    Runner runner{inCheckFile, file, true, {}};
    const unsigned rounds = file.group == Group::kLarge ? options.largeRounds : options.rounds;
    runner.Check(), runner.Floor(), runner.Openmpt();  // into the page cache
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
    double floor;      // check/floor at most, warm
    double coldFloor;  // check/floor at most, cold; 0: none
    double openmpt;    // check/openmpt at most
};

#if defined(_WIN32)
// Under Wine, where opening the file dominates: every format within 1.3x the
// floor; at least 100x faster than the full load (XM 60x).
constexpr Target kTargets[] = {
    {Format::kMod, Group::kRealLike, 1.3, 0, 0.01},    {Format::kS3m, Group::kRealLike, 1.3, 0, 0.01},
    {Format::kXm, Group::kRealLike, 1.3, 0, 1.0 / 60}, {Format::kIt, Group::kRealLike, 1.3, 0, 0.01},
    {Format::kMod, Group::kLarge, 0, 0, 0.01},         {Format::kS3m, Group::kLarge, 0, 0, 0.01},
    {Format::kXm, Group::kLarge, 0, 0, 1.0 / 60},      {Format::kIt, Group::kLarge, 0, 0, 0.01},
};
#else
// Warm real-like files within 2x the floor (XM 3.5x), cold XM within 4x the
// cold floor, every format at least 100x faster than the full load (XM 60x);
// large files XM within 15x, IT within 3x.
constexpr Target kTargets[] = {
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

struct Summary {
    size_t files = 0;
    double checkUs = 0, floorUs = 0, openmptUs = 0, inMemoryUs = 0, vsFloor = 0, vsOpenmpt = 0;
    double coldCheckUs = 0, coldFloorUs = 0, coldOpenmptUs = 0, coldVsFloor = 0, coldVsOpenmpt = 0;
    double calls = 0, bytes = 0, fileKiB = 0;
    size_t coldFiles = 0;
};

template <typename Field>
double MedianOf(const std::vector<const FileResult*>& results, Field field) {
    std::vector<double> values;
    for (const FileResult* r : results) values.push_back(field(*r));
    return Median(values);
}

Summary Summarize(const std::vector<const FileResult*>& results) {
    Summary s;
    s.files = results.size();
    s.checkUs = MedianOf(results, [](const FileResult& r) { return r.warm.check * 1e6; });
    s.floorUs = MedianOf(results, [](const FileResult& r) { return r.warm.floor * 1e6; });
    s.openmptUs = MedianOf(results, [](const FileResult& r) { return r.warm.openmpt * 1e6; });
    s.inMemoryUs = MedianOf(results, [](const FileResult& r) { return r.inMemory * 1e6; });
    s.vsFloor = MedianOf(results, [](const FileResult& r) { return r.warm.check / r.warm.floor; });
    s.vsOpenmpt = MedianOf(results, [](const FileResult& r) { return r.warm.check / r.warm.openmpt; });
    s.calls = MedianOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.fileCalls); });
    s.bytes = MedianOf(results, [](const FileResult& r) { return static_cast<double>(r.cost.bytesRead); });
    s.fileKiB = MedianOf(results, [](const FileResult& r) { return static_cast<double>(r.file->size) / 1024; });
    std::vector<const FileResult*> cold;
    for (const FileResult* r : results)
        if (r->timedCold) cold.push_back(r);
    s.coldFiles = cold.size();
    if (!cold.empty()) {
        s.coldCheckUs = MedianOf(cold, [](const FileResult& r) { return r.cold.check * 1e6; });
        s.coldFloorUs = MedianOf(cold, [](const FileResult& r) { return r.cold.floor * 1e6; });
        s.coldOpenmptUs = MedianOf(cold, [](const FileResult& r) { return r.cold.openmpt * 1e6; });
        s.coldVsFloor = MedianOf(cold, [](const FileResult& r) { return r.cold.check / r.cold.floor; });
        s.coldVsOpenmpt = MedianOf(cold, [](const FileResult& r) { return r.cold.check / r.cold.openmpt; });
    }
    return s;
}

std::vector<const FileResult*> Select(const std::vector<FileResult>& results, Format format, Group group) {
    std::vector<const FileResult*> selected;
    for (const FileResult& r : results)
        if (r.file->format == format && r.file->group == group) selected.push_back(&r);
    return selected;
}

// "2.00 ok" / "2.00 MISS": a ratio beside its limit; "-" without one.
std::string Verdict(double ratio, double limit) {
    if (limit <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "<=%.3g %s", limit, ratio <= limit ? "ok" : "MISS");
    return text;
}

void PrintHeader() {
    std::printf("%-9s %-3s %5s %7s | %8s %8s %8s %9s %7s %9s | %8s %8s %9s %7s %9s | %6s %8s\n", "group", "fmt",
                "files", "KiB", "check", "in-mem", "floor", "openmpt", "x floor", "x openmpt", "c.check", "c.floor",
                "c.openmpt", "x floor", "x openmpt", "calls", "bytes");
}

void PrintRow(Group group, Format format, const Summary& s) {
    std::printf(
        "%-9s %-3s %5zu %7.0f | %8.2f %8.2f %8.2f %9.1f %7.2f %9.5f | %8.1f %8.1f %9.1f %7.2f %9.5f | %6.0f %8.0f\n",
        GroupName(group), describecorpus::FormatName(format), s.files, s.fileKiB, s.checkUs, s.inMemoryUs, s.floorUs,
        s.openmptUs, s.vsFloor, s.vsOpenmpt, s.coldCheckUs, s.coldFloorUs, s.coldOpenmptUs, s.coldVsFloor,
        s.coldVsOpenmpt, s.calls, s.bytes);
}

void PrintTargets(Group group, Format format, const Summary& s) {
    const Target* target = TargetOf(format, group);
    if (target == nullptr) return;
    std::printf("  %-9s %-3s warm x floor %.2f %s, x openmpt %.5f %s", GroupName(group),
                describecorpus::FormatName(format), s.vsFloor, Verdict(s.vsFloor, target->floor).c_str(), s.vsOpenmpt,
                Verdict(s.vsOpenmpt, target->openmpt).c_str());
    if (target->coldFloor > 0 && s.coldFiles > 0)
        std::printf(", cold x floor %.2f %s", s.coldVsFloor, Verdict(s.coldVsFloor, target->coldFloor).c_str());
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

void PrintTables(const Options& options, const std::vector<FileResult>& results) {
    std::printf(
        "File check with cfInfo|cfTypeName|cfTitle: medians over the files of each file's median, in us;\n"
        "x floor, x openmpt: medians of the per-file ratios; c.: cold (the file's pages dropped before "
        "each case);\ncalls and bytes: file calls and bytes read per check (the floor: 3 calls, %d bytes).\n",
        kFloorBytes);
    PrintHeader();
    for (Group group : {Group::kRealLike, Group::kLarge})
        for (Format format : describecorpus::kFormats) {
            const std::vector<const FileResult*> selected = Select(results, format, group);
            if (!selected.empty()) PrintRow(group, format, Summarize(selected));
        }
    std::printf("\nTargets:\n");
    for (Group group : {Group::kRealLike, Group::kLarge})
        for (Format format : describecorpus::kFormats) {
            const std::vector<const FileResult*> selected = Select(results, format, group);
            if (!selected.empty()) PrintTargets(group, format, Summarize(selected));
        }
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
                     "usage: describe_bench [--files N] [--rounds N] [--cold-rounds N] [--folder DIR] [--no-cold] "
                     "[--growth]\n");
        return 2;
    }
    const TEntryPoint inCheckFile = PluginCheck();
    if (inCheckFile == nullptr) {
        std::fprintf(stderr, "module.dec or its inCheckFile could not be loaded\n");
        return 1;
    }
    Corpus corpus(options);
    if (!corpus.written()) return 1;
    std::vector<FileResult> results;
    bool ok = true;
    for (const CorpusFile& file : corpus.files()) {
        FileResult result;
        if (TimeFile(options, inCheckFile, file, result))
            results.push_back(result);
        else
            ok = false;
    }
    PrintTables(options, results);
    return ok ? 0 : 1;
}
