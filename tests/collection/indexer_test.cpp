// Index runs over a temporary tree, with a describe function that takes
// every ".mod" file as a module whose title is its bytes: what each rescan
// reads, and what it reports, kind by kind.
#include "indexer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "temporary_file.h"

namespace {

namespace fs = std::filesystem;
using collection::ChangeKind;
using collection::IndexReport;

// Creates missing parent folders first, since an ofstream does not. An existing file is truncated,
// so a second call replaces its content. The stream is a temporary that closes at the end of the
// statement, so the bytes are on disk before the next index run.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Ignores the bytes it is handed and reads the title from the path itself, up to the first
// newline. A file with another extension is still recorded, but with no title, type or format.
void DescribeByName(const fs::path& path, const std::string&, collection::FileRecord& record) {
    record.module = path.extension() == ".mod";
    if (!record.module) return;
    std::ifstream in(path, std::ios::binary);
    std::getline(in, record.title);
    record.type = "test (MOD)";
    record.format = "MOD";
}

class IndexerTest : public ::testing::Test {
protected:
    // Calls within one test share catalog_, so the first fills it and each later one is a rescan
    // against what the earlier ones stored. Only the progress counter starts afresh.
    IndexReport Index(
        const std::function<bool()>& stop = [] { return false; }, size_t batch = 4) {
        std::atomic<size_t> done{0};
        return collection::IndexFolders(catalog_, {tree_}, {2, batch}, DescribeByName, done, stop, [] {});
    }

    // Keeps the report's own order, so a test that expects several names also checks the order in
    // which they are reported.
    std::vector<std::string> Changes(const IndexReport& report, ChangeKind kind) {
        std::vector<std::string> names;
        for (const auto& c : report.changes)
            if (c.kind == kind) names.push_back(fs::u8path(c.shownPath).filename().u8string());
        return names;
    }

    // Must stay the first member: the two below build their paths from it, and members are
    // destroyed in reverse, so the catalog goes before its folder does. The database lies beside
    // the tree, not in it, and so is never counted among the indexed files.
    testsupport::TemporaryFolder folder_{"indexer_test"};
    // The tests look entries up in KnownFiles by paths built from tree_, so it has to be in the
    // form the index uses for its keys.
    fs::path tree_ = collection::IndexedPath(folder_.path() / "tree");
    collection::Catalog catalog_{(folder_.path() / "index.sqlite").string()};
};

using Names = std::vector<std::string>;

TEST_F(IndexerTest, RescanReadsOnlyWhatChangedAndSaysWhat) {
    // i % 3 picks the folder: m0, m3 and m6 land in d0, m1 in d1 and m2 in d2, where the edits
    // below expect them.
    for (int i = 0; i < 20; ++i)
        Write(tree_ / ("d" + std::to_string(i % 3)) / ("m" + std::to_string(i) + ".mod"), "song " + std::to_string(i));
    Write(tree_ / "notes.txt", "not a module");
    const IndexReport first = Index();
    EXPECT_EQ(first.files, 21u);
    EXPECT_EQ(first.opened, 21u);
    EXPECT_EQ(first.added, 21u);
    EXPECT_EQ(catalog_.Status().modules, 20);
    EXPECT_EQ(catalog_.Status().otherFiles, 1);

    const IndexReport unchanged = Index();
    EXPECT_EQ(unchanged.opened, 0u);
    EXPECT_EQ(unchanged.unchanged, 21u);
    EXPECT_TRUE(unchanged.changes.empty());

    // Taken before the rename, while the old path is still a key; at() would throw afterwards.
    const int64_t movedId = catalog_.KnownFiles().at((tree_ / "d1" / "m1.mod").string()).id;
    fs::rename(tree_ / "d1" / "m1.mod", tree_ / "d2" / "renamed.mod");  // moved
    fs::remove(tree_ / "d0" / "m3.mod");                                // gone
    Write(tree_ / "d0" / "m0.mod", "song 0, remixed");                  // changed
    Write(tree_ / "d2" / "new.mod", "a new song");                      // new
    fs::copy_file(tree_ / "d2" / "m2.mod", tree_ / "d2" / "copy.mod");  // new: a copy is no move
    // Same bytes under a new time. A full hour ahead differs from the stored time however coarse
    // the file system's clock is.
    fs::last_write_time(tree_ / "d0" / "m6.mod", fs::file_time_type::clock::now() + std::chrono::hours(1));

    const IndexReport rescan = Index();
    EXPECT_EQ(rescan.opened, 5u);  // renamed, changed, new, copy, touched
    EXPECT_EQ(Changes(rescan, ChangeKind::Moved), Names{"renamed.mod"});
    EXPECT_EQ(Changes(rescan, ChangeKind::Gone), Names{"m3.mod"});
    EXPECT_EQ(Changes(rescan, ChangeKind::Changed), Names{"m0.mod"});
    EXPECT_EQ(Changes(rescan, ChangeKind::New), (Names{"copy.mod", "new.mod"}));
    EXPECT_EQ(rescan.touched, 1u);
    // One moved, one gone, one changed and two new; the touched file is counted apart. That this
    // equals the opened count is chance: the gone file is not opened, the touched one is.
    EXPECT_EQ(rescan.moved + rescan.gone + rescan.changed + rescan.added, 5u);

    const auto known = catalog_.KnownFiles();
    // 21 files, less m3, plus new.mod and copy.mod; the rename leaves the count alone.
    EXPECT_EQ(known.size(), 22u);
    EXPECT_EQ(known.at((tree_ / "d2" / "renamed.mod").string()).id, movedId);  // one entry, its id kept
    EXPECT_EQ(known.count((tree_ / "d1" / "m1.mod").string()), 0u);
    collection::SearchQuery query;
    query.words = "remixed";
    EXPECT_EQ(catalog_.Search(query).size(), 1u);
    // The moved file's title is still "song 1", so only its new file name can match.
    query.words = "renamed";
    ASSERT_EQ(catalog_.Search(query).size(), 1u);  // the moved entry's file name text follows it
    EXPECT_EQ(catalog_.Search(query)[0].field, collection::TextField::FileName);
    EXPECT_TRUE(Index().changes.empty());
}

// A stopped run stores what it read and removes nothing; the next run
// completes it.
TEST_F(IndexerTest, StoppedRunRemovesNothingAndTheNextCompletesIt) {
    for (int i = 0; i < 40; ++i) Write(tree_ / ("m" + std::to_string(i) + ".mod"), "song " + std::to_string(i));
    Index();
    for (int i = 0; i < 10; ++i) fs::remove(tree_ / ("m" + std::to_string(i) + ".mod"));
    for (int i = 0; i < 40; ++i)
        Write(tree_ / "more" / ("n" + std::to_string(i) + ".mod"), "more " + std::to_string(i));
    int asked = 0;
    // The first query answers false and each later one true, so the run is cut short early, with
    // batches of one file.
    const IndexReport stopped = Index([&] { return ++asked > 1; }, 1);
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(stopped.gone, 0u);
    // How many files get in before the stop is not fixed, so the sum uses the reported count. The
    // 40 includes the ten deleted files, whose entries must survive.
    EXPECT_EQ(catalog_.KnownFiles().size(), 40u + stopped.added);
    const IndexReport rest = Index();
    EXPECT_TRUE(rest.complete);
    EXPECT_EQ(rest.gone, 10u);
    // 40 entries, less the 10 deleted, plus the 40 under "more".
    EXPECT_EQ(catalog_.KnownFiles().size(), 70u);
}

// What lies outside the folders of a run, or under a folder it could not
// list, is not taken as gone.
TEST_F(IndexerTest, OnlyWhatTheWalkCouldSeeIsGone) {
    Write(tree_ / "a" / "one.mod", "one");
    Write(tree_ / "b" / "two.mod", "two");
    Index();
    std::atomic<size_t> done{0};
    // two.mod is in the catalog but outside this run's only folder, so it must be neither counted
    // nor reported.
    const IndexReport onlyA = collection::IndexFolders(
        catalog_, {tree_ / "a"}, {1, 4}, DescribeByName, done, [] { return false; }, [] {});
    EXPECT_TRUE(onlyA.changes.empty());
    EXPECT_EQ(onlyA.files, 1u);
    const IndexReport missingRoot = collection::IndexFolders(
        catalog_, {tree_ / "b" / "nowhere"}, {1, 4}, DescribeByName, done, [] { return false; }, [] {});
    EXPECT_EQ(missingRoot.problems.size(), 1u);
    EXPECT_EQ(catalog_.KnownFiles().size(), 2u);
}

// An index of schema 3 (before the lint columns) is migrated forward when
// opened, and its next run reads every file again, as a refresh rather
// than as changes.
TEST_F(IndexerTest, OlderSchemaIsMigratedAndItsFilesReadAgain) {
    for (int i = 0; i < 6; ++i) Write(tree_ / ("m" + std::to_string(i) + ".mod"), "song " + std::to_string(i));
    Index();
    const std::string file = catalog_.file();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // sqlite3_exec stops at the first failing statement, so SQLITE_OK means both columns are
        // dropped and the version is set.
        EXPECT_EQ(sqlite3_exec(db,
                               "ALTER TABLE files DROP COLUMN lint_codes; ALTER TABLE files DROP COLUMN lint_severity; "
                               "PRAGMA user_version = 3",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    collection::Catalog older(file);
    // Checked before any run, so opening alone must have migrated the file.
    EXPECT_EQ(older.Status().schemaVersion, collection::CurrentSchemaVersion());
    std::atomic<size_t> done{0};
    const IndexReport refresh = collection::IndexFolders(
        older, {tree_}, {2, 4}, DescribeByName, done, [] { return false; }, [] {});
    // The six files on disk are untouched since the first run, so only the migration can cause
    // this reading.
    EXPECT_EQ(refresh.refreshed, 6u);
    EXPECT_TRUE(refresh.changes.empty());
    for (const auto& [path, known] : older.KnownFiles()) EXPECT_EQ(known.contentHash.size(), 32u) << path;
    const IndexReport after = collection::IndexFolders(
        older, {tree_}, {2, 4}, DescribeByName, done, [] { return false; }, [] {});
    // The refresh must be stored as done, or each later run would read everything again.
    EXPECT_EQ(after.opened, 0u);
}

}  // namespace
