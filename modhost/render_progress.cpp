/*
 * Keeps one status line current by returning to its start and writing over it; width_ holds the
 * columns the next Show or Clear must cover.
 */
#include "render_progress.h"

#include <cstdio>

#include "host_platform.h"

namespace modhost {

ProgressLine::ProgressLine() : terminal_(plat::host::IsTerminal(plat::host::Stream::Err)) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(const std::string& text) {
    if (!terminal_) return;
    // Blanks over what is left of a longer previous text.
    const size_t width = plat::host::DisplayWidth(text);
    // After 20 columns a text of 15 needs 5 blanks; the text is then written again to leave the
    // cursor at its end.
    const std::string blanks(width_ > width ? width_ - width : 0, ' ');
    plat::host::WriteText(plat::host::Stream::Err, "\r" + text + blanks + "\r" + text);
    std::fflush(stderr);
    width_ = width;
}

void ProgressLine::Clear() {
    if (!terminal_ || width_ == 0) return;
    // Two more blanks for the "^C" a terminal echoes after the text.
    plat::host::WriteText(plat::host::Stream::Err, "\r" + std::string(width_ + 2, ' ') + "\r");
    std::fflush(stderr);
    width_ = 0;
}

std::string ClockText(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounded before it is split, so 59.96 s becomes 600 tenths and "1:00.0", never "0:60.0".
    const uint64_t tenths = static_cast<uint64_t>(seconds * 10 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string ProgressBar(double fraction, size_t width) {
    // Written as a negation so that NaN becomes 0 too.
    if (!(fraction > 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    // Marks round and the percentage truncates: 0.996 of 20 fills the bar but shows 99%.
    const size_t marks = static_cast<size_t>(fraction * static_cast<double>(width) + 0.5);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    return "[" + std::string(marks, '#') + std::string(width - marks, '.') + "] " + percent;
}

}  // namespace modhost
