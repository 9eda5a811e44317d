#include "synth.h"

#include <algorithm>
#include <utility>

namespace compose {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMiddleC = 261.6255653005986;  // Hz, note C-5
constexpr double kPeak = 0.9;                   // of full scale, after normalizing

int64_t Floor(double x) {
    int64_t i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

int32_t RoundToInt(double x) { return x >= 0 ? static_cast<int32_t>(x + 0.5) : -static_cast<int32_t>(-x + 0.5); }

double Abs(double x) { return x < 0 ? -x : x; }

// A soft clipper: a Pade approximation of tanh, exact enough below |x| = 3.
double Saturate(double x) {
    if (x > 3) return 1;
    if (x < -3) return -1;
    return x * (27 + x * x) / (27 + 9 * x * x);
}

// Per-sample factor of an exponential decay with time constant `seconds`.
double DecayFactor(double seconds, uint32_t rate) { return 1.0 - 1.0 / (seconds * rate); }

uint32_t Samples(double seconds, uint32_t rate) { return static_cast<uint32_t>(seconds * rate + 0.5); }

// White noise in [-1, 1) from a fixed LCG: the same sequence on every build.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state_;
};

// Scales to kPeak of full scale, fades the last few milliseconds to silence
// (the sample's end never clicks) and rounds to 16 bits.
std::vector<int16_t> ToPcm(std::vector<double> wave, uint32_t rate) {
    const size_t fade = std::min<size_t>(wave.size(), Samples(0.004, rate));
    for (size_t k = 0; k < fade; ++k) wave[wave.size() - 1 - k] *= static_cast<double>(k) / fade;
    double peak = 0;
    for (double x : wave) peak = Abs(x) > peak ? Abs(x) : peak;
    const double gain = peak > 0 ? kPeak * 32767.0 / peak : 0;
    std::vector<int16_t> pcm;
    pcm.reserve(wave.size());
    for (double x : wave) pcm.push_back(static_cast<int16_t>(RoundToInt(x * gain)));
    return pcm;
}

SampleData Unpitched(std::vector<double> wave, uint32_t rate) {
    SampleData s;
    s.rate = rate;
    s.c5Speed = rate;
    s.pcm = ToPcm(std::move(wave), rate);
    return s;
}

}  // namespace

double SineOfCycles(double x) {
    double t = x - static_cast<double>(Floor(x));  // [0, 1)
    if (t >= 0.5) t -= 1.0;                        // [-0.5, 0.5)
    if (t > 0.25) {
        t = 0.5 - t;
    } else if (t < -0.25) {
        t = -0.5 - t;
    }
    const double a = 2 * kPi * t;  // [-pi/2, pi/2]
    const double a2 = a * a;
    return a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42 * (1 - a2 / 72 * (1 - a2 / 110 * (1 - a2 / 156))))));
}

// A sine whose pitch falls from 160 Hz to 45 Hz within a few tens of
// milliseconds, with a short noise click on the attack.
SampleData KickDrum() {
    const uint32_t rate = 44100;
    const uint32_t n = Samples(0.40, rate);
    const uint32_t attack = Samples(0.001, rate);
    Noise noise(0x4B1C4u);
    double phase = 0, pitch = 1, body = 1, click = 1;
    const double pitchFall = DecayFactor(0.030, rate), bodyFall = DecayFactor(0.150, rate),
                 clickFall = DecayFactor(0.002, rate);
    std::vector<double> wave(n);
    for (uint32_t i = 0; i < n; ++i) {
        phase += (45.0 + 115.0 * pitch) / rate;
        const double rise = i < attack ? static_cast<double>(i) / attack : 1.0;
        wave[i] = Saturate(1.6 * (SineOfCycles(phase) * body * rise + 0.3 * noise.Next() * click));
        pitch *= pitchFall;
        body *= bodyFall;
        click *= clickFall;
    }
    return Unpitched(std::move(wave), rate);
}

// A falling 180 Hz tone under a longer burst of slightly bright noise.
SampleData SnareDrum() {
    const uint32_t rate = 44100;
    const uint32_t n = Samples(0.28, rate);
    Noise noise(0x5A4Eu);
    double phase = 0, pitch = 1, tone = 1, rattle = 1, previous = 0;
    const double pitchFall = DecayFactor(0.010, rate), toneFall = DecayFactor(0.045, rate),
                 rattleFall = DecayFactor(0.075, rate);
    std::vector<double> wave(n);
    for (uint32_t i = 0; i < n; ++i) {
        phase += (180.0 + 60.0 * pitch) / rate;
        const double white = noise.Next();
        const double bright = white - 0.5 * previous;
        previous = white;
        wave[i] = Saturate(1.2 * (0.6 * SineOfCycles(phase) * tone + 0.7 * bright * rattle));
        pitch *= pitchFall;
        tone *= toneFall;
        rattle *= rattleFall;
    }
    return Unpitched(std::move(wave), rate);
}

// Noise through a second difference (a gentle high-pass), decaying fast for
// a closed hat and slowly for an open one.
SampleData HiHat(double decaySeconds, double lengthSeconds) {
    const uint32_t rate = 44100;
    const uint32_t n = Samples(lengthSeconds, rate);
    const uint32_t attack = Samples(0.0005, rate);
    Noise noise(0x4A7u);
    double level = 1, x1 = 0, x2 = 0;
    const double fall = DecayFactor(decaySeconds, rate);
    std::vector<double> wave(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double x = noise.Next();
        const double rise = i < attack ? static_cast<double>(i) / attack : 1.0;
        wave[i] = (x - 2 * x1 + x2) * 0.25 * level * rise;
        x2 = x1;
        x1 = x;
        level *= fall;
    }
    return Unpitched(std::move(wave), rate);
}

// Head (attack and decay), then one loop of steady tone, then the release
// tail.  The waveform is a function of the sample index modulo the loop
// length, so the loop and the tail join the head without a seam; a one-shot
// (sustain level 0) is the head alone.
SampleData Tone(const ToneSpec& spec) {
    const uint32_t rate = spec.rate;
    const uint32_t loop = spec.period * spec.loopPeriods;
    const double fundamental = static_cast<double>(rate) / spec.period;
    int harmonics = static_cast<int>(spec.topHarmonicHz / fundamental);
    if (harmonics > static_cast<int>(spec.period / 2) - 1) harmonics = static_cast<int>(spec.period / 2) - 1;
    if (harmonics < 1) harmonics = 1;

    const bool sustained = spec.sustainLevel > 0;
    const uint32_t attack = Samples(spec.attackSeconds, rate);
    const uint32_t head = attack + Samples(6 * spec.decaySeconds, rate);
    const uint32_t tail = Samples(6 * spec.releaseSeconds, rate);
    const uint32_t total = sustained ? head + loop + tail : head;
    const double decay = DecayFactor(spec.decaySeconds, rate);
    const double release = DecayFactor(spec.releaseSeconds, rate);

    std::vector<double> wave(total);
    double fading = 1, released = 1;
    for (uint32_t i = 0; i < total; ++i) {
        double level = spec.sustainLevel, brightness = spec.brightnessSustain;
        if (i < attack) {
            level = static_cast<double>(i) / attack;
            brightness = spec.brightnessStart;
        } else if (i < head) {
            level = spec.sustainLevel + (1 - spec.sustainLevel) * fading;
            brightness = spec.brightnessSustain + (spec.brightnessStart - spec.brightnessSustain) * fading;
            fading *= decay;
        } else if (i >= head + loop) {
            level = spec.sustainLevel * released;
            released *= release;
        }
        double sum = 0;
        for (int voice : spec.voices) {
            const int64_t cycles = static_cast<int64_t>(spec.loopPeriods) + voice;
            double tilt = 1;
            for (int h = 1; h <= harmonics; ++h) {
                const double weight = (h % 2 == 1 ? spec.oddWeight : spec.evenWeight) / h * tilt;
                const int64_t step = (static_cast<int64_t>(h) * i * cycles) % loop;
                sum += weight * SineOfCycles(static_cast<double>(step) / loop);
                tilt *= brightness;
            }
        }
        sum /= static_cast<double>(spec.voices.size());
        const int64_t base = (static_cast<int64_t>(i) * spec.loopPeriods) % loop;
        sum += spec.fundamentalBoost * SineOfCycles(static_cast<double>(base) / loop);
        wave[i] = sum * level;
    }

    SampleData s;
    s.rate = rate;
    s.c5Speed = static_cast<uint32_t>(kMiddleC * spec.period + 0.5);
    s.pcm = ToPcm(std::move(wave), rate);
    if (sustained) {
        s.sustainLoop = true;
        s.sustainBegin = head;
        s.sustainEnd = head + loop;
    }
    return s;
}

}  // namespace compose
