// modhost scan over the staged plug-in: the rows in path order whatever the
// threads, every file counted once when threads keep rows of their own, the
// filters and sorts, a failure in a thread, and the JSON lines (snake_case
// keys, and the README's example in the same form).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "parallel_walk.h"
#include "scan_files.h"
#include "scan_rows.h"
#include "temporary_file.h"

namespace modhost {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const fixtures::Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Scanned {
    ScanReport report;
    std::vector<nlohmann::json> rows;  // --json: each line but the summary
    std::string text;
};

Scanned Scan(const std::vector<fs::path>& roots, ScanSettings settings) {
    Scanned out;
    std::atomic<size_t> done{0};
    out.report = ScanFiles(
        roots, settings, DecoderEntries{}, done, [] { return false; },
        [&out](std::string_view text) { out.text += text; });
    if (settings.json) {
        std::istringstream lines(out.text);
        for (std::string line; std::getline(lines, line);) out.rows.push_back(nlohmann::json::parse(line));
    }
    return out;
}

std::vector<std::string> Files(const Scanned& scanned) {
    std::vector<std::string> files;
    for (const nlohmann::json& row : scanned.rows) files.push_back(row.at("file").get<std::string>());
    return files;
}

// Names whose order as text, as paths and as the folder lists them all
// differ: "a/..." sorts before "a-c" and "a.b" as a path ('/' is 0x2F, '-'
// 0x2D, '.' 0x2E), capitals before small letters ("B.xm" before "a"),
// "m10" before "m2"; one folder of 150 files, so its batches go to several
// threads.
TEST(ScanOrderTest, RowsComeInPathOrderOnAnyNumberOfThreads) {
    testsupport::TemporaryFolder dir("scan_test");
    const fs::path root = dir.path();
    std::vector<fs::path> files;
    const auto add = [&files](const fs::path& p, const std::string& text) {
        WriteText(p, text);
        files.push_back(p);
    };
    for (const char* name : {"a/x.mod", "a/deeper/y.mod", "a-c/z.mod", "a.b", "B.xm", "c.xm", "a0"})
        add(root / fs::path(name).make_preferred(), name);
    for (int i = 0; i < 150; ++i) add(root / "many" / ("m" + std::to_string(i)), "file");
    WriteFile(root / "many" / "song.mod", fixtures::BuildMod({}).bytes);
    files.push_back(root / "many" / "song.mod");
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected;
    for (const fs::path& p : files) expected.push_back(p.string());

    for (unsigned threads : {1u, 3u, 8u}) {
        ScanSettings settings;
        settings.json = true;
        settings.threads = threads;
        const Scanned scanned = Scan({root / "many", root}, settings);
        // The folders given are taken in path order too: root before root/many.
        std::vector<std::string> twice = expected;
        for (const std::string& f : expected)
            if (f.rfind((root / "many").string(), 0) == 0) twice.push_back(f);
        EXPECT_EQ(Files(scanned), twice) << threads << " threads";
    }
}

// Each thread counts the summary in a tally of its own, and --sort sends
// keyed rows through the walk: every file must come back exactly once, and
// the counts must add up, with many threads at once (the TSan build runs
// this too).
TEST(ScanThreadsTest, EveryFileOnceAndEveryCountRightOnManyThreads) {
    testsupport::TemporaryFolder dir("scan_test");
    std::set<std::string> expected;
    for (int folder = 0; folder < 8; ++folder) {
        for (int i = 0; i < 500; ++i) {
            const fs::path p = dir.path() / ("f" + std::to_string(folder)) / ("n" + std::to_string(i));
            WriteText(p, "not a module");
            expected.insert(p.string());
        }
    }
    for (ScanSort sort : {ScanSort::Title, ScanSort::Path}) {
        ScanSettings settings;
        settings.json = true;
        settings.threads = 12;
        settings.sort = sort;
        const Scanned scanned = Scan({dir.path()}, settings);
        const std::vector<std::string> files = Files(scanned);
        EXPECT_EQ(std::multiset<std::string>(files.begin(), files.end()),
                  std::multiset<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ(scanned.report.tally.files, expected.size());
        EXPECT_EQ(scanned.report.tally.refused, expected.size());
    }
}

// One module of each format and a text file: which rows each filter shows,
// in which order each sort puts them.  The summary counts every file.
TEST(ScanFilterTest, FiltersChooseRowsAndSortsOrderThem) {
    testsupport::TemporaryFolder dir("scan_test");
    fixtures::ModSpec mod;
    mod.title = "beta";
    fixtures::S3mSpec s3m;
    s3m.title = "Alpha";
    fixtures::XmSpec xm;
    xm.title = "gamma";
    fixtures::ItSpec it;
    it.title = "Delta";
    WriteFile(dir.path() / "1.mod", fixtures::BuildMod(mod).bytes);
    WriteFile(dir.path() / "2.s3m", fixtures::BuildS3m(s3m).bytes);
    WriteFile(dir.path() / "3.xm", fixtures::BuildXm(xm).bytes);
    WriteFile(dir.path() / "4.it", fixtures::BuildIt(it).bytes);
    WriteText(dir.path() / "0.txt", "notes");

    const struct {
        const char* name;
        ScanSettings settings;
        std::vector<std::string> shown;  // file names, in order
    } cases[] = {
        {"all, by path", {}, {"0.txt", "1.mod", "2.s3m", "3.xm", "4.it"}},
        {"--modules-only",
         [] {
             ScanSettings s;
             s.modulesOnly = true;
             return s;
         }(),
         {"1.mod", "2.s3m", "3.xm", "4.it"}},
        {"--refused-only",
         [] {
             ScanSettings s;
             s.refusedOnly = true;
             return s;
         }(),
         {"0.txt"}},
        {"--type xm",
         [] {
             ScanSettings s;
             s.types = {"xm"};
             return s;
         }(),
         {"3.xm"}},
        {"--type mod,it",
         [] {
             ScanSettings s;
             s.types = {"mod", "it"};
             return s;
         }(),
         {"1.mod", "4.it"}},
        {"--quiet",
         [] {
             ScanSettings s;
             s.quiet = true;
             return s;
         }(),
         {}},
        {"--sort title (capitals folded; no title first)",
         [] {
             ScanSettings s;
             s.sort = ScanSort::Title;
             return s;
         }(),
         {"0.txt", "2.s3m", "1.mod", "4.it", "3.xm"}},
        {"--sort type (refused last)",
         [] {
             ScanSettings s;
             s.sort = ScanSort::Type;
             return s;
         }(),
         {"3.xm", "4.it", "1.mod", "2.s3m", "0.txt"}},
    };
    for (const auto& c : cases) {
        ScanSettings settings = c.settings;
        settings.json = true;
        settings.threads = 2;
        const Scanned scanned = Scan({dir.path()}, settings);
        std::vector<std::string> shown;
        for (const std::string& f : Files(scanned)) shown.push_back(fs::path(f).filename().string());
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(scanned.report.tally.files, 5u) << c.name;
        EXPECT_EQ(scanned.report.tally.refused, 1u) << c.name;
    }
}

// A failure in a visit or in the writer (out of memory, say) ends the walk:
// every thread ends, the writer stops, and the failure comes back to the
// caller instead of ending the process.
TEST(ScanFailureTest, AFailureInAnyThreadEndsTheWalkAndIsThrownToTheCaller) {
    testsupport::TemporaryFolder dir("scan_test");
    for (int i = 0; i < 300; ++i) WriteText(dir.path() / ("f" + std::to_string(i / 40)) / std::to_string(i), "x");
    for (unsigned threads : {1u, 6u}) {
        std::atomic<int> visits{0};
        EXPECT_THROW(WalkInPathOrder(
                         {dir.path()}, threads,
                         [&](const fs::path&, unsigned, std::string& out) {
                             if (++visits == 100) throw std::bad_alloc();
                             out += "row\n";
                         },
                         [](std::string_view) {}, [] { return false; }),
                     std::bad_alloc)
            << threads;
        EXPECT_LT(visits.load(), 300) << threads;
        int writes = 0;
        EXPECT_THROW(WalkInPathOrder(
                         {dir.path()}, threads, [](const fs::path&, unsigned, std::string& out) { out += "row\n"; },
                         [&](std::string_view) {
                             if (++writes == 2) throw std::bad_alloc();
                         },
                         [] { return false; }),
                     std::bad_alloc)
            << threads;
    }
}

// --- the JSON lines ------------------------------------------------------------

ScanEntry Module() {
    ScanEntry e;
    e.path = "/music/song.xm";
    e.shownName = e.pluginName = "/music/song.xm";
    e.check.rc = rcOK;
    e.check.typeName = "FastTracker II Module (XM)";
    e.title = "song";
    e.infoBytes = 300;
    e.opened = true;
    e.openRc = rcOK;
    e.readRc = rcOK;
    e.lengthMs = 59000;  // the engine's, two seconds off the walk's
    e.song.read = true;
    e.song.lengthMs = 61000;
    e.song.endingCode = "loops";
    e.song.subsongs = {{0, 61000}};
    return e;
}

ScanEntry Refused() {
    ScanEntry e;
    e.path = "/music/bad\xFF.txt";
    e.shownName = "/music/bad\xEF\xBF\xBD.txt";
    e.pluginName = "/music/bad\xFF.txt";
    e.nameExact = false;
    e.check.rc = rcNotSupported;
    e.opened = true;
    e.openRc = rcOpenFailed;
    return e;
}

// Every key of an object and its objects, but the keys of "modules" (the
// plug-in's type names: data, not names of fields).
void CollectKeys(const nlohmann::json& json, std::set<std::string>& keys) {
    for (const auto& [key, value] : json.items()) {
        keys.insert(key);
        if (value.is_object() && key != "modules") CollectKeys(value, keys);
    }
}

std::set<std::string> KeysOf(const std::string& lines) {
    std::set<std::string> keys;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) CollectKeys(nlohmann::json::parse(line), keys);
    return keys;
}

TEST(ScanJsonTest, KeysAreSnakeCaseAndTheReadmeExampleHasTheSameForm) {
    ScanSettings settings;
    settings.json = settings.length = settings.verify = true;
    ScanReport report;
    report.tally.Count(Module(), settings);
    report.tally.Count(Refused(), settings);
    const std::string lines = ScanRow(Module(), settings) + ScanRow(Refused(), settings) + ScanSummaryJson(report);
    const std::set<std::string> keys = KeysOf(lines);
    for (const std::string& key : keys) EXPECT_TRUE(std::regex_match(key, std::regex("[a-z][a-z0-9_]*"))) << key;
    for (const char* key :
         {"file", "file_bytes", "status", "rc", "type", "title", "info_bytes", "length_ms", "engine_length_ms",
          "playable", "open_status", "read_status", "summary", "unreadable_folders", "length_disagreements"})
        EXPECT_EQ(keys.count(key), 1u) << key;

    std::ifstream readme(MODHOST_README);
    ASSERT_TRUE(readme) << MODHOST_README;
    // The lines after "$ modhost scan --json", to the end of the block.
    std::string example;
    bool inExample = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("$ modhost scan --json", 0) == 0)
            inExample = true;
        else if (inExample && line.rfind("```", 0) == 0)
            break;
        else if (inExample)
            example += line + "\n";
    }
    ASSERT_FALSE(example.empty()) << "the README has no example of scan --json";
    for (const std::string& key : KeysOf(example)) EXPECT_EQ(keys.count(key), 1u) << "README: " << key;
}

}  // namespace
}  // namespace modhost
