// A status line on standard error that rewrites itself, shown only when
// standard error is a terminal: redirected output stays free of it.
#pragma once

#include <cstdint>
#include <string>

namespace modhost {

class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();  // clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return terminal_; }
    // Replaces the line's text, UTF-8 (nothing happens when it is not shown).
    void Show(const std::string& text);
    // Removes the line, leaving the cursor at the start of an empty line.
    void Clear();

private:
    bool terminal_;
    size_t width_ = 0;  // of the text on the line now
};

// "m:ss.d" for a count of seconds.
std::string ClockText(double seconds);

// "[#######.............]  35%" for a fraction done (0..1, clamped), `width`
// marks between the brackets.
std::string ProgressBar(double fraction, size_t width);

}  // namespace modhost
