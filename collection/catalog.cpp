#include "catalog.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>

namespace collection {

namespace {

// Each entry takes the schema from the version of its index to the next;
// a new version appends one and never edits those before it.
constexpr const char* kMigrations[] = {
    // 0 -> 1: files, their texts and the text search over them, folders.
    R"sql(
    CREATE TABLE files(
        id INTEGER PRIMARY KEY,
        path BLOB NOT NULL UNIQUE,
        shown_path TEXT NOT NULL,
        size INTEGER NOT NULL,
        modified_ns INTEGER NOT NULL,
        file_id INTEGER NOT NULL,
        content_hash TEXT NOT NULL,
        is_module INTEGER NOT NULL,
        type TEXT NOT NULL,
        format TEXT NOT NULL,
        title TEXT NOT NULL,
        info BLOB NOT NULL,
        indexed_at INTEGER NOT NULL);
    CREATE INDEX files_by_content ON files(content_hash);
    CREATE TABLE texts(
        id INTEGER PRIMARY KEY,
        file INTEGER NOT NULL,
        field INTEGER NOT NULL,
        number INTEGER NOT NULL,
        text TEXT NOT NULL);
    CREATE INDEX texts_by_file ON texts(file);
    CREATE VIRTUAL TABLE text_search USING fts5(
        text, content='texts', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
    CREATE TRIGGER texts_added AFTER INSERT ON texts BEGIN
        INSERT INTO text_search(rowid, text) VALUES (new.id, new.text);
    END;
    CREATE TRIGGER texts_removed AFTER DELETE ON texts BEGIN
        INSERT INTO text_search(text_search, rowid, text) VALUES ('delete', old.id, old.text);
    END;
    CREATE TRIGGER texts_changed AFTER UPDATE ON texts BEGIN
        INSERT INTO text_search(text_search, rowid, text) VALUES ('delete', old.id, old.text);
        INSERT INTO text_search(rowid, text) VALUES (new.id, new.text);
    END;
    CREATE TABLE folders(
        path BLOB PRIMARY KEY,
        shown_path TEXT NOT NULL,
        scanned_at INTEGER NOT NULL,
        files INTEGER NOT NULL);
    )sql",
    // 1 -> 2: the music's fingerprint, and each pattern's and sample's hash.
    // Version 1 stored none, so every file is read again by the next run.
    R"sql(
    ALTER TABLE files ADD COLUMN music_hash TEXT NOT NULL DEFAULT '';
    CREATE INDEX files_by_music ON files(music_hash);
    CREATE TABLE parts(
        file INTEGER NOT NULL,
        kind INTEGER NOT NULL,
        position INTEGER NOT NULL,
        hash TEXT NOT NULL);
    CREATE INDEX parts_by_file ON parts(file);
    UPDATE files SET modified_ns = -1;
    )sql",
    // 2 -> 3: the pattern and sample hashes of a file in one value of its
    // row (the hashes one after the other, "|" between the kinds) rather
    // than a row each, which made storing a file cost a statement a hash;
    // a field's texts in one row, a line each; the song's playing time
    // (-1: not known), subsongs and how it ends; prefix indexes for words
    // of one to four letters, so that a short word typed, which starts
    // many indexed words, is looked up rather than merged from all of them.
    R"sql(
    DROP TABLE parts;
    ALTER TABLE files ADD COLUMN parts TEXT NOT NULL DEFAULT '';
    ALTER TABLE files ADD COLUMN length_ms INTEGER NOT NULL DEFAULT -1;
    ALTER TABLE files ADD COLUMN subsongs INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE files ADD COLUMN ending TEXT NOT NULL DEFAULT '';
    CREATE INDEX files_by_length ON files(length_ms);
    UPDATE files SET modified_ns = -1;
    DROP TABLE text_search;
    CREATE VIRTUAL TABLE text_search USING fts5(
        text, content='texts', content_rowid='id', tokenize='unicode61 remove_diacritics 2', prefix='1 2 3 4');
    INSERT INTO text_search(text_search) VALUES ('rebuild');
    )sql",
    // 3 -> 4: the structure reader's lint: its codes (distinct, by a blank)
    // and the worst severity found (-1 none, 0 info, 1 warning, 2 error).
    // No content hash either: the next run reads every file again and
    // stores all this version stores (a new stamp alone would only be
    // taken as a touched file).
    R"sql(
    ALTER TABLE files ADD COLUMN lint_codes TEXT NOT NULL DEFAULT '';
    ALTER TABLE files ADD COLUMN lint_severity INTEGER NOT NULL DEFAULT -1;
    UPDATE files SET modified_ns = -1, content_hash = '';
    )sql",
};

constexpr size_t kHashDigits = 32;

// Pattern hashes, "|", sample hashes.
std::string PartsText(const FileRecord& r) {
    std::string text;
    for (const std::string& h : r.patternHashes) text += h;
    text += '|';
    for (const std::string& h : r.sampleHashes) text += h;
    return text;
}

std::vector<std::string> SplitHashes(const std::string& text, size_t begin, size_t end) {
    std::vector<std::string> hashes;
    for (size_t at = begin; at + kHashDigits <= end; at += kHashDigits) hashes.push_back(text.substr(at, kHashDigits));
    return hashes;
}
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

constexpr const char* kFieldNames[] = {"file name", "title", "sample", "instrument", "message"};

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

int UserVersion(Connection& connection) {
    Statement version(connection, "PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Integer(0)) : 0;
}

// Brings the schema to this program's version, one step a transaction;
// the version is read inside each, so that two programs opening a new file
// at once do not both build it.
void Migrate(Connection& connection, const std::string& file) {
    for (;;) {
        connection.Execute("BEGIN IMMEDIATE");
        const int version = UserVersion(connection);
        if (version >= kSchemaVersion) {
            connection.Execute("COMMIT");
            if (version == kSchemaVersion) return;
            throw CatalogError(file + ": the index was written by a newer modhost (schema " + std::to_string(version) +
                               ", this one knows " + std::to_string(kSchemaVersion) + "); it is left as it is");
        }
        try {
            connection.Execute(kMigrations[version]);
            const std::string next = "PRAGMA user_version = " + std::to_string(version + 1);
            connection.Execute(next.c_str());
            connection.Execute("COMMIT");
        } catch (const CatalogError&) {
            sqlite3_exec(connection.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

// Marks around each match in the index's own answer, found again to tell
// which line matched; module texts never hold them (control bytes are
// shown as '.').
constexpr char kMatchStart[] = "\x02";
constexpr char kMatchEnd[] = "\x03";

// A field's texts as one indexed text, a line each: the n-th sample's name
// on line n.  One row a field keeps the index small and storing fast.
std::vector<std::pair<TextField, std::string>> JoinedTexts(const std::vector<ModuleText>& texts) {
    std::vector<std::pair<TextField, std::vector<std::string>>> fields;
    for (const ModuleText& t : texts) {
        auto it = std::find_if(fields.begin(), fields.end(), [&t](const auto& f) { return f.first == t.field; });
        if (it == fields.end()) it = fields.insert(fields.end(), {t.field, {}});
        std::vector<std::string>& lines = it->second;
        const size_t line = t.number > 0 ? static_cast<size_t>(t.number - 1) : lines.size();
        if (lines.size() <= line) lines.resize(line + 1);
        lines[line] += t.text;
    }
    std::vector<std::pair<TextField, std::string>> joined;
    for (const auto& [field, lines] : fields) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        if (text.find_first_not_of('\n') != std::string::npos) joined.emplace_back(field, text);
    }
    return joined;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A hit for each line of a marked text that holds a match: its number is
// the line's for sample and instrument names, 0 for the other fields.
void AddLineHits(const SearchHit& row, const std::string& marked, const SearchQuery& query,
                 std::vector<SearchHit>& hits) {
    const bool numbered = row.field == TextField::Sample || row.field == TextField::Instrument;
    size_t start = 0;
    for (int line = 1; start <= marked.size(); ++line) {
        const size_t end = std::min(marked.find('\n', start), marked.size());
        const std::string text = marked.substr(start, end - start);
        if (text.find(kMatchStart) != std::string::npos) {
            SearchHit h = row;
            h.number = numbered ? line : 0;
            h.text = Replaced(Replaced(text, kMatchStart, query.markStart), kMatchEnd, query.markEnd);
            hits.push_back(std::move(h));
        }
        start = end + 1;
    }
}

}  // namespace

const char* FieldName(TextField field) { return kFieldNames[static_cast<int>(field)]; }

int CurrentSchemaVersion() { return kSchemaVersion; }

struct Catalog::Statements {
    explicit Statements(const Connection& c)
        : known(c, "SELECT id, path, size, modified_ns, file_id, content_hash, shown_path FROM files"),
          store(c,
                "INSERT INTO files(path, shown_path, size, modified_ns, file_id, content_hash, is_module, type, "
                "format, title, info, indexed_at, music_hash, parts, length_ms, subsongs, ending, lint_codes, "
                "lint_severity) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                "?18, ?19) ON CONFLICT(path) DO UPDATE SET "
                "shown_path = ?2, size = ?3, modified_ns = ?4, file_id = ?5, content_hash = ?6, is_module = ?7, "
                "type = ?8, format = ?9, title = ?10, info = ?11, indexed_at = ?12, music_hash = ?13, parts = ?14, "
                "length_ms = ?15, subsongs = ?16, ending = ?17, lint_codes = ?18, lint_severity = ?19 RETURNING id"),
          removeFile(c, "DELETE FROM files WHERE id = ?1"),
          removeTexts(c, "DELETE FROM texts WHERE file = ?1"),
          addText(c, "INSERT INTO texts(file, field, number, text) VALUES (?1, ?2, ?3, ?4)"),
          move(c,
               "UPDATE files SET path = ?2, shown_path = ?3, size = ?4, modified_ns = ?5, file_id = ?6 WHERE id = ?1"),
          renameText(c, "UPDATE texts SET text = ?2 WHERE file = ?1 AND field = ?3"),
          restamp(c, "UPDATE files SET size = ?2, modified_ns = ?3, file_id = ?4 WHERE id = ?1"),
          folder(c,
                 "INSERT INTO folders(path, shown_path, scanned_at, files) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(path) DO UPDATE SET shown_path = ?2, scanned_at = ?3, files = ?4") {}
    Statement known, store, removeFile, removeTexts, addText, move, renameText, restamp, folder;
};

Catalog::Catalog(const std::string& file) : file_(file), connection_(file) {
    // A second writer waits for the first one's batch rather than failing.
    sqlite3_busy_timeout(connection_.get(), 10000);
    connection_.Execute("PRAGMA journal_mode = WAL");
    // In WAL mode NORMAL loses no committed batch when the program dies;
    // only a power cut can take the last ones, and never corrupts.
    connection_.Execute("PRAGMA synchronous = NORMAL");
    Migrate(connection_, file);
    statements_ = std::make_unique<Statements>(connection_);
}

Catalog::~Catalog() = default;

std::unordered_map<std::string, KnownFile> Catalog::KnownFiles() {
    std::unordered_map<std::string, KnownFile> known;
    Statement& s = statements_->known;
    while (s.Step()) {
        KnownFile& k = known[s.Text(1)];
        k.id = s.Integer(0);
        k.stamp.size = static_cast<uint64_t>(s.Integer(2));
        k.stamp.modifiedNs = s.Integer(3);
        k.stamp.fileId = static_cast<uint64_t>(s.Integer(4));
        k.contentHash = s.Text(5);
        k.shownPath = s.Text(6);
    }
    s.Reset();
    return known;
}

void Catalog::Begin() { connection_.Execute("BEGIN IMMEDIATE"); }
void Catalog::Commit() { connection_.Execute("COMMIT"); }

void Catalog::DeleteTexts(int64_t id) { statements_->removeTexts.Bind(1, id).Run(); }

void Catalog::InsertText(int64_t id, TextField field, int number, const std::string& text) {
    if (text.empty()) return;
    statements_->addText.Bind(1, id).Bind(2, static_cast<int64_t>(field)).Bind(3, number).Bind(4, text).Run();
}

int64_t Catalog::Store(const FileRecord& r) {
    Statement& s = statements_->store;
    s.BindBytes(1, r.path).Bind(2, r.shownPath);
    s.Bind(3, static_cast<int64_t>(r.stamp.size))
        .Bind(4, r.stamp.modifiedNs)
        .Bind(5, static_cast<int64_t>(r.stamp.fileId));
    s.Bind(6, r.contentHash).Bind(7, r.module ? 1 : 0).Bind(8, r.type).Bind(9, r.format).Bind(10, r.title);
    s.BindBytes(11, r.info).Bind(12, Now()).Bind(13, r.musicHash).Bind(14, PartsText(r));
    s.Bind(15, r.lengthMs).Bind(16, r.subsongs).Bind(17, r.ending).Bind(18, r.lintCodes).Bind(19, r.lintSeverity);
    const int64_t id = s.Step() ? s.Integer(0) : 0;
    s.Reset();
    DeleteTexts(id);
    if (!r.module) return id;
    InsertText(id, TextField::FileName, 0, std::filesystem::u8path(r.shownPath).filename().u8string());
    InsertText(id, TextField::Title, 0, r.title);
    for (const auto& [field, text] : JoinedTexts(r.texts)) InsertText(id, field, 0, text);
    return id;
}

void Catalog::Remove(int64_t id) {
    DeleteTexts(id);
    statements_->removeFile.Bind(1, id).Run();
}

void Catalog::Move(int64_t kept, int64_t arrived, const FileRecord& at) {
    Remove(arrived);
    Statement& s = statements_->move;
    s.Bind(1, kept).BindBytes(2, at.path).Bind(3, at.shownPath).Bind(4, static_cast<int64_t>(at.stamp.size));
    s.Bind(5, at.stamp.modifiedNs).Bind(6, static_cast<int64_t>(at.stamp.fileId)).Run();
    const std::string name = std::filesystem::u8path(at.shownPath).filename().u8string();
    statements_->renameText.Bind(1, kept).Bind(2, name).Bind(3, static_cast<int64_t>(TextField::FileName)).Run();
}

void Catalog::Restamp(int64_t id, const FileStamp& stamp) {
    statements_->restamp.Bind(1, id).Bind(2, static_cast<int64_t>(stamp.size)).Bind(3, stamp.modifiedNs);
    statements_->restamp.Bind(4, static_cast<int64_t>(stamp.fileId)).Run();
}

void Catalog::FolderScanned(const std::string& path, const std::string& shownPath, int64_t files) {
    statements_->folder.BindBytes(1, path).Bind(2, shownPath).Bind(3, Now()).Bind(4, files).Run();
}

CatalogStatus Catalog::Status() {
    CatalogStatus status;
    status.schemaVersion = UserVersion(connection_);
    Statement counts(connection_,
                     "SELECT is_module, format, count(*) FROM files GROUP BY is_module, format ORDER BY format");
    while (counts.Step()) {
        if (counts.Integer(0) == 0) {
            status.otherFiles += counts.Integer(2);
        } else {
            status.modules += counts.Integer(2);
            status.byFormat.emplace_back(counts.Text(1), counts.Integer(2));
        }
    }
    Statement folders(connection_, "SELECT shown_path, scanned_at, files FROM folders ORDER BY path");
    while (folders.Step()) status.folders.push_back({folders.Text(0), folders.Integer(1), folders.Integer(2)});
    return status;
}

std::vector<StoredModule> Catalog::Modules() {
    std::vector<StoredModule> modules;
    Statement files(
        connection_,
        "SELECT id, path, shown_path, type, format, title, content_hash, music_hash, size, parts FROM files "
        "WHERE is_module = 1 ORDER BY path");
    while (files.Step()) {
        StoredModule m;
        m.id = files.Integer(0);
        m.path = files.Text(1);
        m.shownPath = files.Text(2);
        m.type = files.Text(3);
        m.format = files.Text(4);
        m.title = files.Text(5);
        m.contentHash = files.Text(6);
        m.musicHash = files.Text(7);
        m.size = files.Integer(8);
        const std::string parts = files.Text(9);
        const size_t bar = std::min(parts.find('|'), parts.size());
        m.patternHashes = SplitHashes(parts, 0, bar);
        m.sampleHashes = SplitHashes(parts, std::min(bar + 1, parts.size()), parts.size());
        modules.push_back(std::move(m));
    }
    return modules;
}

std::vector<SearchHit> Catalog::Search(const SearchQuery& query) {
    const std::string match = PrefixQuery(query.words);
    if (match.empty()) return {};
    // The first matches in the order they were indexed, which FTS5 gives
    // without sorting them all: a word found in most texts stays fast.
    Statement s(connection_,
                "SELECT f.shown_path, f.type, f.format, f.title, t.field, "
                "highlight(text_search, 0, ?2, ?3), f.length_ms, f.lint_codes FROM text_search "
                "JOIN texts t ON t.id = text_search.rowid JOIN files f ON f.id = t.file "
                "WHERE text_search MATCH ?1 AND (?4 = '' OR f.format = ?4) "
                "AND (?6 < 0 OR f.length_ms >= ?6) AND (?7 < 0 OR (f.length_ms >= 0 AND f.length_ms <= ?7)) "
                "AND (?8 < 0 OR f.lint_severity >= ?8) "
                "LIMIT ?5");
    s.Bind(1, match).Bind(2, kMatchStart).Bind(3, kMatchEnd).Bind(4, query.format);
    s.Bind(5, static_cast<int64_t>(query.limit)).Bind(6, query.minMs).Bind(7, query.maxMs);
    s.Bind(8, query.minSeverity);
    std::vector<SearchHit> hits;
    while (s.Step() && hits.size() < query.limit) {
        SearchHit row;
        row.shownPath = s.Text(0);
        row.type = s.Text(1);
        row.format = s.Text(2);
        row.title = s.Text(3);
        row.field = static_cast<TextField>(s.Integer(4));
        row.lengthMs = s.Integer(6);
        row.lintCodes = s.Text(7);
        AddLineHits(row, s.Text(5), query, hits);
    }
    if (hits.size() > query.limit) hits.resize(query.limit);
    std::stable_sort(hits.begin(), hits.end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.shownPath < b.shownPath; });
    return hits;
}

std::string Catalog::IntegrityCheck() {
    Statement check(connection_, "PRAGMA integrity_check");
    std::string result;
    while (check.Step()) result += (result.empty() ? "" : "; ") + check.Text(0);
    Statement fts(connection_, "INSERT INTO text_search(text_search, rank) VALUES ('integrity-check', 1)");
    try {
        fts.Run();
    } catch (const CatalogError& e) {
        result += std::string("; text search: ") + e.what();
    }
    return result;
}

std::string DefaultCatalogFile() {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
        base = cache;
    } else if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
        base = local;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".cache";
    } else {
        base = ".";
    }
    return (base / "moddecoder" / "index.sqlite").string();
}

std::string PrefixQuery(const std::string& words) {
    std::string query;
    size_t i = 0;
    while (i < words.size()) {
        while (i < words.size() && words[i] == ' ') ++i;
        size_t end = i;
        while (end < words.size() && words[end] != ' ') ++end;
        if (end == i) break;
        std::string word;
        for (size_t k = i; k < end; ++k) word += words[k] == '"' ? std::string("\"\"") : std::string(1, words[k]);
        query += (query.empty() ? "\"" : " \"") + word + "\"*";
        i = end;
    }
    return query;
}

}  // namespace collection
