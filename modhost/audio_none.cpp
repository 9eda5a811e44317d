// AudioOutput for builds without an audio library: there is no device.
#include "audio_output.h"

namespace modhost {

struct AudioOutput::Device {};

AudioOutput::AudioOutput() = default;
AudioOutput::~AudioOutput() = default;

bool AudioOutput::Open(uint32_t) {
    error_ =
        "this build of modhost has no audio output; modhost render writes the module to a WAV file, which any "
        "player plays";
    return false;
}

bool AudioOutput::Queue(const int16_t*, uint32_t, const std::function<bool()>&) { return false; }
void AudioOutput::Drain(const std::function<bool()>&) {}
void AudioOutput::Pause(bool) {}
void AudioOutput::Clear() {}
uint64_t AudioOutput::playedFrames() const { return 0; }

}  // namespace modhost
