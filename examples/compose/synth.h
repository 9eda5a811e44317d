// Instrument synthesis for the demo module: drums from sine sweeps and noise,
// tonal voices from band-limited harmonic sums, envelopes baked into the
// sample data.
//
// Only +, -, * and / on doubles are used (no libm, no fused multiply-add), and
// noise comes from a fixed linear congruential generator, so every build of
// the composer writes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace compose {

// One sample as the module stores it: signed 16-bit mono at `rate`, with an
// optional sustain loop [sustainBegin, sustainEnd) that a note-off releases,
// after which the baked release tail plays to the end of the data.
struct SampleData {
    uint32_t rate = 44100;
    std::vector<int16_t> pcm;
    bool sustainLoop = false;
    uint32_t sustainBegin = 0;
    uint32_t sustainEnd = 0;
    // Playback rate of note C-5 (middle C): the pitch the player derives
    // every other note from.
    uint32_t c5Speed = 44100;
};

// sin(2 pi x) for any x, from a Taylor polynomial on a quarter wave.
double SineOfCycles(double x);

// Drums: unpitched, played at C-5 at their own rate.
SampleData KickDrum();
SampleData SnareDrum();
SampleData HiHat(double decaySeconds, double lengthSeconds);

// A pitched voice.  The waveform repeats every `period` samples at `rate`,
// so its loop is seamless when it spans whole periods; `voices` detunes
// copies by whole cycles per loop for a chorus that still loops exactly.
struct ToneSpec {
    uint32_t rate = 22050;
    uint32_t period = 42;        // samples per cycle of the undetuned voice
    uint32_t loopPeriods = 100;  // loop length in periods (also the detune unit)
    std::vector<int> voices{0};  // extra cycles per loop of each voice
    double oddWeight = 1.0;      // harmonic amplitude: weight / h
    double evenWeight = 1.0;
    double topHarmonicHz = 5000;     // highest harmonic kept
    double brightnessStart = 1.0;    // harmonic h scaled by brightness^(h-1)
    double brightnessSustain = 1.0;  //
    double attackSeconds = 0.005;    // linear rise to the peak
    double decaySeconds = 0.1;       // exponential fall to the sustain level
    double sustainLevel = 1.0;       // 0: a one-shot without a loop
    double releaseSeconds = 0.1;     // exponential fall after the loop
    double fundamentalBoost = 0.0;   // extra sine at the fundamental (body)
};
SampleData Tone(const ToneSpec& spec);

}  // namespace compose
