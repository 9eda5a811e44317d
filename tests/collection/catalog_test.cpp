// The database itself: its schema's version, texts and paths as data, the
// search's query built from any text.
#include "catalog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "temporary_file.h"

namespace {

using collection::Catalog;
using collection::CatalogError;
using collection::FileRecord;
using collection::TextField;

FileRecord Module(const std::string& path, const std::string& title) {
    FileRecord r;
    r.path = path;
    r.shownPath = path;
    r.stamp = {100, 5, 7};
    r.contentHash = "hash of " + path;
    r.module = true;
    r.type = "FastTracker II (XM)";
    r.format = "XM";
    r.title = title;
    r.texts = {{TextField::Sample, 3, "Fat bassline"}, {TextField::Message, 0, "greetings to everyone"}};
    return r;
}

void SetUserVersion(const std::string& file, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA user_version = " + std::to_string(version);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class CatalogTest : public ::testing::Test {
protected:
    testsupport::TemporaryFolder folder_{"catalog_test"};
    std::string file_ = (folder_.path() / "index.sqlite").string();
};

TEST_F(CatalogTest, NewFileGetsTheCurrentSchemaAndReopensAsItIs) {
    {
        Catalog catalog(file_);
        catalog.Begin();
        catalog.Store(Module("/music/a.xm", "Title"));
        catalog.Commit();
    }
    Catalog again(file_);
    EXPECT_EQ(again.Status().schemaVersion, collection::CurrentSchemaVersion());
    EXPECT_EQ(again.Status().modules, 1);
    EXPECT_EQ(again.IntegrityCheck(), "ok");
}

TEST_F(CatalogTest, NewerSchemaIsRefusedAndLeftAlone) {
    { Catalog catalog(file_); }
    SetUserVersion(file_, collection::CurrentSchemaVersion() + 1);
    try {
        Catalog newer(file_);
        FAIL() << "a newer schema was opened";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("newer modhost"), std::string::npos) << e.what();
    }
    SetUserVersion(file_, collection::CurrentSchemaVersion());
    EXPECT_EQ(Catalog(file_).IntegrityCheck(), "ok");
}

TEST_F(CatalogTest, NotADatabaseIsAnErrorNotACrash) {
    {
        std::ofstream out(file_, std::ios::binary);
        out << std::string(8192, 'x');
    }
    EXPECT_THROW(Catalog catalog(file_), CatalogError);
}

// Paths and texts that would break SQL text (quotes, a statement of their
// own), control bytes and bytes that are no UTF-8 all come back as stored.
TEST_F(CatalogTest, HostilePathsAndTextsAreStoredAsData) {
    const std::string hostile[] = {
        "/m/it's \"quoted\".xm",
        "/m/'); DROP TABLE files; --.xm",
        std::string("/m/ctrl\x01\x1b[31m\x7f.xm"),
        std::string("/m/latin1 \xe9\xff\xfe.xm"),
    };
    Catalog catalog(file_);
    catalog.Begin();
    for (const std::string& path : hostile) {
        FileRecord r = Module(path, "title " + path);
        r.info = std::string("info\0with zero\xff", 16);
        catalog.Store(r);
    }
    catalog.Commit();
    const auto known = catalog.KnownFiles();
    ASSERT_EQ(known.size(), std::size(hostile));
    for (const std::string& path : hostile) EXPECT_EQ(known.count(path), 1u) << path;
    EXPECT_EQ(catalog.Status().modules, static_cast<int64_t>(std::size(hostile)));
    EXPECT_EQ(catalog.IntegrityCheck(), "ok");
}

// Whatever the user types reaches FTS5 as quoted words: no syntax error,
// no operator, and a quote inside a word is matched as itself.
TEST_F(CatalogTest, SearchTakesAnyTextAsWords) {
    Catalog catalog(file_);
    catalog.Begin();
    catalog.Store(Module("/m/one.xm", "Don't stop"));
    catalog.Store(Module("/m/two.xm", "Other NEAR song"));
    catalog.Commit();
    struct Case {
        const char* words;
        size_t hits;
    } cases[] = {
        {"bass", 2},          // a sample name, by the start of a word
        {"BASSLINE fat", 2},  // case does not count; every word must be there
        {"ssline", 0},        // only the starts of words
        {"don't", 1},         // the quote is part of the word
        {"\"", 0},            // a lone quote is a word, not syntax
        {"near OR AND NOT", 0},
        {"*", 0},
        {"(song", 1},      // punctuation is no syntax either: this is "song"
        {"near song", 1},  // NEAR is a word here, not an operator
        {"  ", 0},
    };
    for (const Case& c : cases) {
        collection::SearchQuery query;
        query.words = c.words;
        EXPECT_EQ(catalog.Search(query).size(), c.hits) << c.words;
    }
}

TEST_F(CatalogTest, SearchSaysTheFieldAndMarksTheMatch) {
    Catalog catalog(file_);
    catalog.Begin();
    catalog.Store(Module("/m/one.xm", "Title"));
    FileRecord mod = Module("/m/two.mod", "Greetings");
    mod.format = "MOD";
    catalog.Store(mod);
    catalog.Commit();
    collection::SearchQuery query;
    query.words = "greet";
    query.markStart = "[";
    query.markEnd = "]";
    const auto hits = catalog.Search(query);
    ASSERT_EQ(hits.size(), 3u);  // two messages, one title
    query.format = "MOD";
    const auto mods = catalog.Search(query);
    ASSERT_EQ(mods.size(), 2u);
    for (const auto& hit : mods) {
        EXPECT_EQ(hit.shownPath, "/m/two.mod");
        EXPECT_EQ(hit.text.find("[greetings]") != std::string::npos || hit.text == "[Greetings]", true) << hit.text;
    }
    query.words = "fat";
    query.format = "";
    const auto samples = catalog.Search(query);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].field, TextField::Sample);
    EXPECT_EQ(samples[0].number, 3);
}

}  // namespace
