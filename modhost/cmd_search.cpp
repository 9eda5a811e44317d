// modhost search WORDS...: the texts of the indexed modules (file names,
// titles, sample and instrument names, song messages) searched with
// SQLite's full-text index.  Each word matches a word of a text that
// starts with it ("bass" finds "Bassline"; case and accents do not count),
// and a field's texts must hold every word.  One line a matching text (a
// sample's or instrument's name, a line of the message), with the field it
// is in and the module's playing time; on a terminal the matching words are
// shown in bold.  --min-length and --max-length keep modules by their
// playing time (as the structure reader's walk of the song gives it),
// --lint by the worst of the structure reader's lint findings.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "host.h"
#include "host_platform.h"
#include "index_support.h"
#include "lint.h"
#include "terminal_text.h"

namespace modhost {

namespace {

struct SearchOptions {
    std::vector<std::string> words;
    std::string db;
    std::string format;
    double minSeconds = -1, maxSeconds = -1;
    std::string lint;
    size_t limit = 100;
    bool json = false;
};

std::string FieldText(const collection::SearchHit& hit) {
    std::string field = collection::FieldName(hit.field);
    if (hit.number > 0) field += " " + std::to_string(hit.number);
    return field;
}

std::string HitJson(const collection::SearchHit& hit) {
    nlohmann::ordered_json json;
    json["file"] = hit.shownPath;
    json["type"] = hit.type;
    json["title"] = hit.title;
    json["field"] = collection::FieldName(hit.field);
    if (hit.number > 0) json["number"] = hit.number;
    json["text"] = hit.text;
    if (hit.lengthMs >= 0) json["length_ms"] = hit.lengthMs;
    json["lint"] = hit.lintCodes;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `text` and blanks up to `width` columns, the marks taking none.
std::string Padded(const std::string& text, size_t width, size_t marks) {
    const size_t shown = plat::host::DisplayWidth(text) - marks;
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

size_t MarkColumns(const std::string& text) {
    size_t columns = 0;
    for (const char* mark : {plat::host::kEmphasisStart, plat::host::kEmphasisEnd})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            columns += plat::host::DisplayWidth(mark);
    return columns;
}

std::string HitRow(const std::string& field, const std::string& format, const std::string& length,
                   const std::string& text, const std::string& file) {
    const auto cell = [](const std::string& t) { return plat::host::ShownText(t, plat::host::TextShape::Line); };
    const std::string shownText = cell(text);
    return Padded(cell(field), 15, 0) + Padded(cell(format), 6, 0) + Padded(length, 9, 0) +
           Padded(shownText, 34, MarkColumns(shownText)) + cell(file) + "\n";
}

int RunSearch(const SearchOptions& options) {
    std::unique_ptr<collection::Catalog> catalog = OpenCatalog(options.db, true);
    if (!catalog) return kExitIndex;
    collection::SearchQuery query;
    for (const std::string& word : options.words) query.words += (query.words.empty() ? "" : " ") + word;
    query.format = options.format;
    query.limit = options.limit;
    if (options.minSeconds >= 0) query.minMs = static_cast<int64_t>(options.minSeconds * 1000);
    if (options.maxSeconds >= 0) query.maxMs = static_cast<int64_t>(options.maxSeconds * 1000);
    structure::Severity lint;
    if (structure::ParseSeverity(options.lint, lint)) query.minSeverity = static_cast<int64_t>(lint);
    const bool bold = !options.json && plat::host::IsTerminal(plat::host::Stream::Out);
    if (bold) {
        query.markStart = plat::host::kEmphasisStart;
        query.markEnd = plat::host::kEmphasisEnd;
    }
    std::vector<collection::SearchHit> hits;
    try {
        hits = catalog->Search(query);
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be searched: ") + e.what());
        return kExitIndex;
    }
    if (options.json) {
        for (const collection::SearchHit& hit : hits) PrintLine(HitJson(hit));
        return kExitSuccess;
    }
    std::string table = HitRow("field", "type", "length", "text", "file");
    for (const collection::SearchHit& hit : hits)
        table += HitRow(FieldText(hit), hit.format, hit.lengthMs >= 0 ? DurationText(hit.lengthMs) : "-", hit.text,
                        hit.shownPath);
    table += std::to_string(hits.size()) + (hits.size() == 1 ? " match\n" : " matches\n");
    const std::string shown = plat::host::ShownText(table, plat::host::TextShape::Lines);
    plat::host::WriteText(plat::host::Stream::Out, plat::host::Emphasized(shown));
    return kExitSuccess;
}

}  // namespace

void AddSearchCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* cmd = app.add_subcommand(
        "search",
        "Searches the texts of the indexed modules (file names, titles, sample and instrument names, song "
        "messages): each word finds the words that start with it.");
    cmd->add_option("WORDS", options->words, "words that every matching text holds")->required();
    cmd->add_option("--db", options->db, "the index's file (default: " + collection::DefaultCatalogFile() + ")");
    cmd->add_option("--type", options->format, "only modules of one format")
        ->transform(CLI::IsMember({"MOD", "S3M", "XM", "IT"}, CLI::ignore_case));
    cmd->add_option("--min-length", options->minSeconds, "only modules that play at least this many seconds")
        ->check(CLI::Range(0.0, 1e7));
    cmd->add_option("--max-length", options->maxSeconds, "only modules that play at most this many seconds")
        ->check(CLI::Range(0.0, 1e7));
    cmd->add_option("--lint", options->lint,
                    "only modules with a lint finding this severe or worse (as modhost lint finds them)")
        ->check(CLI::IsMember({"info", "warning", "error"}));
    cmd->add_option("--limit", options->limit, "matches shown at most (default 100)")->check(CLI::Range(1, 1000000));
    cmd->add_flag("--json", options->json, "JSON lines: one object a matching text");
    cmd->callback([options, &exit] { exit = RunSearch(*options); });
}

}  // namespace modhost
