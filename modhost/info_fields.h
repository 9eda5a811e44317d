// The plug-in's information text read back: line by line (headings, error
// lines, the song message's lines) for the human view, and into named
// values for `info --json`.
//
// The text is the plug-in's own output and the one source of what `info`
// shows, so the JSON takes its values from it rather than reading the
// module's header a second time: what the text says and what the JSON
// says cannot disagree.  A table gives the label of each value line per
// format; the headings of sections are the plug-in's translations, so the
// name lists are told apart by their order in each format's text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check_view.h"

namespace modhost {

enum class InfoLineKind { Heading, Error, Text };

struct InfoLine {
    InfoLineKind kind;
    std::string bytes;     // without its mark; a song message line with its CRs made line feeds
    int detail = -1;       // which name list after the general part (0, 1), -1 for none
    bool message = false;  // a line of the song message
};

// The lines of an information text, each with its kind and place.
std::vector<InfoLine> InfoLines(std::string_view info);

// The information text as UTF-8: "== HEADING ==", "error: TEXT" and the
// module's lines in `page`; `shown` gives each line as ShownText shows it,
// else the text exactly.
std::string InfoTextUtf8(std::string_view info, CodePage page, bool shown);

// "MOD", "S3M", "XM", "IT" by the type name's tag, or empty.
std::string FormatOf(const std::string& typeName);

// The named values of a successful check: type, format, title, charset,
// the counts, versions, volumes and tempos of the general part, the flags,
// the song message, the name lists and error lines, and the information
// text itself ("info").  Keys in snake_case.
nlohmann::ordered_json InfoFields(const CheckResult& result, CodePage page);

}  // namespace modhost
