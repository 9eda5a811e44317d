#include "render_progress.h"

#include <cstdio>

#include "platform.h"

namespace modhost {

ProgressLine::ProgressLine() : terminal_(plat::StandardErrorIsTerminal()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(const std::string& text) {
    if (!terminal_) return;
    // Blanks over what is left of a longer previous text.
    const std::string blanks(width_ > text.size() ? width_ - text.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", text.c_str(), blanks.c_str(), text.c_str());
    std::fflush(stderr);
    width_ = text.size();
}

void ProgressLine::Clear() {
    if (!terminal_ || width_ == 0) return;
    // Two more blanks for the "^C" a terminal echoes after the text.
    std::fprintf(stderr, "\r%s\r", std::string(width_ + 2, ' ').c_str());
    std::fflush(stderr);
    width_ = 0;
}

std::string ClockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const uint64_t tenths = static_cast<uint64_t>(seconds * 10 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
    return text;
}

}  // namespace modhost
