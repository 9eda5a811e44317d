// demo_check FILE [--min S] [--max S]: plays a module through libopenmpt at
// 44100 Hz, 16-bit stereo, and tells whether it is music-like enough to ship
// as the demo: a length in range, a rendered length matching it, sound in
// every second but the fade-out, and (almost) no clipped samples.
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

struct Figures {
    double durationSeconds = 0;  // the engine's song length
    double renderedSeconds = 0;  // what rendering to the end gave
    double peak = 0;             // of full scale
    double rmsDb = -200;         // whole song, dB of full scale
    int quietSeconds = 0;        // one-second windows below -45 dBFS, last three excluded
    long clippedSamples = 0;     // samples at the 16-bit limits
    std::string tracker, title;
};

// Takes a mean square, not an amplitude, hence the factor 10: 0.25 (an rms of 0.5) gives about -6
// dB. Silence gets a finite -200, so it still compares as quiet.
double Db(double power) { return power > 0 ? 10 * std::log10(power) : -200; }

// Copies the text, because the library's string has to be freed by the caller.
std::string Metadata(openmpt_module* mod, const char* key) {
    const char* text = openmpt_module_get_metadata(mod, key);
    std::string value = text ? text : "";
    openmpt_free_string(text);
    return value;
}

// Plays the song once from start to end, gathering the figures block by block. False means the
// library did not accept the file, and then `f` is untouched.
bool Measure(const std::vector<char>& file, Figures& f) {
    openmpt_module* mod = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (mod == nullptr) return false;
    f.durationSeconds = openmpt_module_get_duration_seconds(mod);
    f.tracker = Metadata(mod, "tracker");
    f.title = Metadata(mod, "title");
    std::vector<int16_t> block(2 * 1024);
    std::vector<double> secondPower;
    double total = 0, window = 0;
    long frames = 0, windowFrames = 0;
    for (;;) {
        // A module plays once unless told to repeat, so this reaches 0 at the song's end. `n`
        // counts frames, and each frame is two values in the block.
        size_t n = openmpt_module_read_interleaved_stereo(mod, kRate, 1024, block.data());
        if (n == 0) break;
        for (size_t i = 0; i < 2 * n; ++i) {
            const double x = block[i] / 32768.0;
            total += x * x;
            window += x * x;
            if (std::fabs(x) > f.peak) f.peak = std::fabs(x);
            if (block[i] == 32767 || block[i] == -32768) ++f.clippedSamples;
        }
        frames += static_cast<long>(n);
        windowFrames += static_cast<long>(n);
        // Windows close only at block ends: 44 full blocks make 45056 frames, a little over a
        // second. Frames left over at the end form no window, though they count in the totals.
        if (windowFrames >= kRate) {
            // Divided by values, not frames: two channels per frame.
            secondPower.push_back(window / (2.0 * windowFrames));
            window = 0;
            windowFrames = 0;
        }
    }
    openmpt_module_destroy(mod);
    f.renderedSeconds = static_cast<double>(frames) / kRate;
    f.rmsDb = frames > 0 ? Db(total / (2.0 * frames)) : -200;
    // Adding 3 on the left avoids unsigned wrap-around when there are fewer than three windows.
    // With 10 windows, 0 to 6 are tested.
    for (size_t s = 0; s + 3 < secondPower.size(); ++s) {
        if (Db(secondPower[s]) < -45) ++f.quietSeconds;
    }
    return true;
}

}  // namespace

// Exit status: 0 when every check passes, 1 when one fails or the module cannot be opened, 2 for a
// missing argument.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_check FILE [--min SECONDS] [--max SECONDS]\n");
        return 2;
    }
    double minSeconds = 20, maxSeconds = 60;
    // Options are read in pairs; an unknown name is skipped with its value, and a last name
    // without a value is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--min") == 0) minSeconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--max") == 0) maxSeconds = std::atof(argv[i + 1]);
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Figures f;
    // A file that cannot be read leaves the vector empty, so it ends here too.
    if (file.empty() || !Measure(file, f)) {
        std::fprintf(stderr, "demo_check: libopenmpt cannot open %s\n", argv[1]);
        return 1;
    }
    std::printf(
        "%s: \"%s\" (%s)\n  length %.2f s, rendered %.2f s, peak %.3f, rms %.1f dBFS, "
        "quiet seconds %d, clipped samples %ld\n",
        argv[1], f.title.c_str(), f.tracker.c_str(), f.durationSeconds, f.renderedSeconds, f.peak, f.rmsDb,
        f.quietSeconds, f.clippedSamples);
    // Each entry holds a condition that must be true and the words printed when it is not. The
    // clipping limit is one value in 10000, both channels counted: 40 s rendered is 3528000
    // values, so 352 clipped ones pass and 353 fail.
    const struct {
        bool ok;
        const char* what;
    } checks[] = {
        {f.durationSeconds >= minSeconds && f.durationSeconds <= maxSeconds, "length out of range"},
        {std::fabs(f.renderedSeconds - f.durationSeconds) < 1.0, "rendered length differs from the length"},
        {f.rmsDb > -30, "too quiet"},
        {f.quietSeconds == 0, "silent stretches"},
        {f.clippedSamples * 10000 < static_cast<long>(f.renderedSeconds * kRate * 2), "clipping"},
    };
    int failures = 0;
    // Goes through the whole list, so one run reports every failed check.
    for (const auto& c : checks) {
        if (!c.ok) {
            std::printf("  FAIL: %s\n", c.what);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
