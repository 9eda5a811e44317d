// The collection's database: one SQLite file that remembers, per file under
// the indexed folders, what the plug-in's check said of it, the texts it
// carries and how to tell whether it has changed since.  This class is the
// whole interface to it: a test points one at a fresh file.
//
// The file runs in WAL mode, so that a search reads while an index run
// writes; each batch of an index run is one transaction, so a crash loses
// at most that batch and never leaves half a row.  The schema's version is
// SQLite's user_version, and opening a file of an older version migrates
// it forward; a file of a newer version is refused rather than damaged.
//
// Paths are kept as the system's bytes (a POSIX name need not be UTF-8) in
// a BLOB, beside their UTF-8 form for people and for the text search.
// Every value goes to SQLite as a bound parameter.  Errors throw
// CatalogError, whose text says what failed in SQLite's words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host_platform.h"
#include "sqlite_handle.h"

namespace collection {

using plat::host::FileStamp;

// Where in a module a text is found.
enum class TextField { FileName, Title, Sample, Instrument, Message };

// The name of a field as people and JSON see it: "file name", "title",
// "sample", "instrument", "message".
const char* FieldName(TextField field);

struct ModuleText {
    TextField field = TextField::Title;
    int number = 0;    // the sample's or instrument's number (from 1), else 0
    std::string text;  // UTF-8
};

// Everything the index stores about one file.
struct FileRecord {
    std::string path;       // the system's bytes
    std::string shownPath;  // UTF-8
    FileStamp stamp;
    std::string contentHash;        // of the whole file, hexadecimal
    bool module = false;            // the plug-in's check recognised it
    std::string type;               // the plug-in's type name
    std::string format;             // "MOD", "S3M", "XM", "IT"
    std::string title;              // UTF-8
    std::string info;               // the plug-in's information text, as its bytes
    std::vector<ModuleText> texts;  // every text but the file name and title
    // The music (fingerprint.h); empty for a module the structure reader
    // could not read.
    std::string musicHash;
    std::vector<std::string> patternHashes;
    std::vector<std::string> sampleHashes;
    // The song as the structure reader's walk plays it.
    int64_t lengthMs = -1;  // the first song's playing time; -1 not known
    int64_t subsongs = 0;
    std::string ending;  // how the first song ends, for people
    // The structure reader's lint: its codes, distinct, in its order, by a
    // blank; the worst severity (-1 none, 0 info, 1 warning, 2 error).
    std::string lintCodes;
    int64_t lintSeverity = -1;
};

// A stored module as the duplicate search sees it.
struct StoredModule {
    int64_t id = 0;
    std::string path;  // the system's bytes
    std::string shownPath, type, format, title, contentHash, musicHash;
    int64_t size = 0;
    std::vector<std::string> patternHashes, sampleHashes;
};

// What a rescan needs to know of a stored file.
struct KnownFile {
    int64_t id = 0;
    FileStamp stamp;
    std::string contentHash;
    std::string shownPath;
};

struct FolderStatus {
    std::string shownPath;
    int64_t scannedAt = 0;  // seconds since 1970, UTC
    int64_t files = 0;
};

struct CatalogStatus {
    int schemaVersion = 0;
    int64_t modules = 0;
    int64_t otherFiles = 0;  // files the check did not recognise
    std::vector<std::pair<std::string, int64_t>> byFormat;
    std::vector<FolderStatus> folders;  // by path
};

struct SearchQuery {
    std::string words;               // each word matches the start of a word in a text
    std::string format;              // "" or "MOD", "S3M", "XM", "IT"
    int64_t minMs = -1, maxMs = -1;  // playing time at least, at most (-1: any); unknown times never match a bound
    int64_t minSeverity = -1;        // a lint finding at least this severe (0 info, 1 warning, 2 error); -1 any
    size_t limit = 100;
    std::string markStart, markEnd;  // around each matching word
};

struct SearchHit {
    std::string shownPath;
    std::string type, format, title;
    TextField field = TextField::Title;
    int number = 0;
    std::string text;  // with the marks around the matches
    int64_t lengthMs = -1;
    std::string lintCodes;
};

// The schema version this program writes.
int CurrentSchemaVersion();

class Catalog {
public:
    // Opens the file, creating it and its schema when new, migrating an
    // older schema forward.  Throws CatalogError.
    explicit Catalog(const std::string& file);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    const std::string& file() const { return file_; }

    // Every stored file, by path.
    std::unordered_map<std::string, KnownFile> KnownFiles();

    // A transaction; everything stored between Begin and Commit lands
    // together or not at all.
    void Begin();
    void Commit();

    // Stores the file (replacing what was stored under its path) with its
    // texts; returns its id.
    int64_t Store(const FileRecord& record);
    void Remove(int64_t id);
    // The file `kept` now lives where `arrived` was just stored: `kept`
    // takes the new path and stamp and keeps its id, `arrived` goes.
    void Move(int64_t kept, int64_t arrived, const FileRecord& at);
    // The stamp of a file whose bytes are unchanged (touched, copied back).
    void Restamp(int64_t id, const FileStamp& stamp);
    void FolderScanned(const std::string& path, const std::string& shownPath, int64_t files);

    CatalogStatus Status();
    // Every stored module with its fingerprint, by path.
    std::vector<StoredModule> Modules();
    std::vector<SearchHit> Search(const SearchQuery& query);

    // "ok", or what SQLite's integrity check found.
    std::string IntegrityCheck();

private:
    struct Statements;
    void DeleteTexts(int64_t id);
    void InsertText(int64_t id, TextField field, int number, const std::string& text);

    std::string file_;
    Connection connection_;
    std::unique_ptr<Statements> statements_;
};

// The database file used when none is named: moddecoder/index.sqlite under
// $XDG_CACHE_HOME, or under ~/.cache when that is not set (Windows: under
// %LOCALAPPDATA%).
std::string DefaultCatalogFile();

// Words as an FTS5 query that matches texts holding a word that starts with
// each of them; every word is quoted, so that no character of the user's
// text is read as query syntax.
std::string PrefixQuery(const std::string& words);

}  // namespace collection
