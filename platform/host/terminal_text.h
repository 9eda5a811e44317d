// How a text is shown to a person: the one rule every human output of the
// host follows, so that nothing a module or a file name holds reaches a
// terminal as a command (an escape sequence, a title or clipboard write, a
// bell) or as a false line.  Machine output (JSON) never goes through it:
// it stays exact, with JSON's own escapes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plat::host {

enum class TextShape {
    // A file name or a one-line field (a title, a sample name, a status
    // line, a message): a line break is shown like any other control.
    Line,
    // A text of lines (a module's information text): its line feeds stay,
    // and within each line the rule of Line holds.
    Lines,
};

// `text` (UTF-8, or bytes that may not be UTF-8) as it is shown:
//   - a byte that begins no valid UTF-8 sequence becomes U+FFFD;
//   - the C0 controls U+0000-U+001F (tab, carriage return, backspace and,
//     in a Line, the line feed among them), DEL U+007F and the C1 controls
//     U+0080-U+009F become "\xHH", HH the code point in upper-case hex:
//     "\x1B" for ESC, "\x9B" for the 8-bit CSI, "\x0A" for a line feed;
//   - the line and paragraph separators U+2028 and U+2029, and the
//     bidirectional controls that reorder how a name reads (U+061C, U+200E,
//     U+200F, U+202A-U+202E, U+2066-U+2069) become "\uHHHH";
//   - everything else stays as it is.
// The stand-ins are plain ASCII, so they survive every charset and code
// page the text is then converted to, and they tell which code the text
// held.  A backslash itself stays as it is (Windows paths keep their
// look), so a text that holds "\x1B" as four characters reads the same as
// one that holds ESC: the ambiguity is harmless, nothing is acted on.
std::string ShownText(std::string_view text, TextShape shape);

// Emphasis a program adds to a text it shows (a search's matches): marks
// that ShownText keeps as they are, private-use characters that no text
// decoded from a module's code page holds, turned into bold on and off by
// Emphasized, after ShownText, for a terminal.
inline constexpr char kEmphasisStart[] = "\xEE\x80\x80";  // U+E000
inline constexpr char kEmphasisEnd[] = "\xEE\x80\x81";    // U+E001
std::string Emphasized(std::string_view shown);

// A file's name as shown: its text (PathText) as a Line.
std::string ShownPath(const std::filesystem::path& path);

}  // namespace plat::host
