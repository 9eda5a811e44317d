// Shared helpers of the inspection tests: running a summary over an image,
// and reading an information text line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "xmodhelp.h"

namespace inspection_test {

using SummaryFunction = SummaryBuilder;

struct Summary {
    std::string general;
    std::string detail;
};

// The general and the detail text of a summary whose text keeps `limit`
// bytes; by default the whole text, as the full walk gives it.
inline Summary Summarize(SummaryFunction summary, ModuleFile& file, size_t limit = kNoTextLimit) {
    InfoText text(limit);
    summary(file, text);
    return {std::string(text.General()), std::string(text.Detail())};
}

inline Summary Summarize(SummaryFunction summary, const fixtures::Bytes& bytes, size_t limit = kNoTextLimit) {
    MemoryImage image(bytes);
    return Summarize(summary, image, limit);
}

inline const std::string kError = std::string(1, ErrorMark) + "Unexpected EOF\n";

inline std::string Section(const std::string& title) { return std::string(1, SectionMark) + title + "\n"; }

// The lines of a text, each without its line feed; a text that does not end
// with a line feed gives a last entry "<no LF>".
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back("<no LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline fixtures::Bytes Cut(fixtures::Bytes bytes, size_t length) {
    if (bytes.size() > length) bytes.resize(length);
    return bytes;
}

}  // namespace inspection_test
