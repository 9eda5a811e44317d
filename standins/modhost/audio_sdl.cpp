// AudioOutput over SDL2's queued audio: no callback thread of ours; the
// device pulls from SDL's queue while we keep it filled.
#include <SDL.h>
#if defined(MODHOST_QUIET_ALSA)
#include <alsa/asoundlib.h>
#endif

#include "audio_output.h"

namespace modhost {

namespace {

#if defined(MODHOST_QUIET_ALSA)
// alsa-lib writes every failed device probe to standard error; what matters
// reaches the user once, through SDL's error text.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void QuietAlsa() { snd_lib_error_set_handler(IgnoreAlsaMessage); }
#else
void QuietAlsa() {}
#endif

constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kPollMs = 10;

}  // namespace

struct AudioOutput::Device {
    SDL_AudioDeviceID id = 0;
    uint32_t rate = 0;
    uint32_t bufferFrames = 0;  // of the device's own buffer
    uint64_t queuedFrames = 0;  // handed to SDL in all

    uint64_t waitingFrames() const { return SDL_GetQueuedAudioSize(id) / kFrameBytes; }
};

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() {
    if (device_ == nullptr) return;
    SDL_CloseAudioDevice(device_->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open(uint32_t rate) {
    // SDL is not to catch Ctrl-C: the caller handles it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("no audio output: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        error_ = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_ = std::make_unique<Device>();
    device_->id = id;
    device_->rate = rate;
    device_->bufferFrames = have.samples;
    SDL_PauseAudioDevice(id, 0);
    return true;
}

bool AudioOutput::Queue(const int16_t* samples, uint32_t frames, const std::function<bool()>& keepGoing) {
    while (device_->waitingFrames() >= device_->rate / 2) {
        if (!keepGoing()) return false;
        SDL_Delay(kPollMs);
    }
    if (SDL_QueueAudio(device_->id, samples, frames * kFrameBytes) != 0) {
        error_ = std::string("the audio device failed: ") + SDL_GetError();
        return false;
    }
    device_->queuedFrames += frames;
    return true;
}

void AudioOutput::Drain(const std::function<bool()>& keepGoing) {
    while (device_->waitingFrames() > 0) {
        if (!keepGoing()) return;
        SDL_Delay(kPollMs);
    }
    // The queue is empty once the device has taken its last buffer: let that
    // buffer play out too.
    SDL_Delay(static_cast<uint32_t>(1000ull * device_->bufferFrames / device_->rate) + kPollMs);
}

void AudioOutput::Pause(bool paused) {
    if (device_ != nullptr) SDL_PauseAudioDevice(device_->id, paused ? 1 : 0);
}

void AudioOutput::Clear() {
    if (device_ == nullptr) return;
    device_->queuedFrames -= device_->waitingFrames();
    SDL_ClearQueuedAudio(device_->id);
}

uint64_t AudioOutput::playedFrames() const {
    return device_ == nullptr ? 0 : device_->queuedFrames - device_->waitingFrames();
}

}  // namespace modhost
