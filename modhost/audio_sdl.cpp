// AudioOutput over SDL2's queued audio: no callback thread of ours; the
// device pulls from SDL's queue while we keep it filled.
//
// SDL2 is loaded when a device is opened, not linked: with the libraries it
// brings (X11, Wayland, PulseAudio) it would add about 10 ms to the start of
// every command, most of which never play a note.
#include <SDL.h>
#if defined(MODHOST_QUIET_ALSA)
#include <alsa/asoundlib.h>
#endif

#include "audio_output.h"
#include "host_platform.h"

namespace modhost {

namespace {

constexpr char kSdlLibrary[] = "libSDL2-2.0.so.0";
constexpr uint32_t kFrameBytes = 4;
constexpr uint32_t kPollMs = 10;

// clang-format off
#define MODHOST_SDL_FUNCTIONS(X) \
    X(SDL_SetHint)               \
    X(SDL_InitSubSystem)         \
    X(SDL_QuitSubSystem)         \
    X(SDL_GetError)              \
    X(SDL_OpenAudioDevice)       \
    X(SDL_CloseAudioDevice)      \
    X(SDL_PauseAudioDevice)      \
    X(SDL_QueueAudio)            \
    X(SDL_GetQueuedAudioSize)    \
    X(SDL_ClearQueuedAudio)      \
    X(SDL_Delay)
// clang-format on

// The SDL functions modhost calls, from the library loaded at first use.
struct Sdl {
#define MODHOST_SDL_POINTER(name) decltype(&::name) name = nullptr;
    MODHOST_SDL_FUNCTIONS(MODHOST_SDL_POINTER)
#undef MODHOST_SDL_POINTER
    bool complete = false;
};

const Sdl& sdl() {
    static const Sdl sdl = [] {
        Sdl s;
        void* library = plat::host::LoadSystemLibrary(kSdlLibrary);
        s.complete = library != nullptr;
#define MODHOST_SDL_RESOLVE(name) s.complete = plat::host::ResolveFunction(library, #name, s.name) && s.complete;
        MODHOST_SDL_FUNCTIONS(MODHOST_SDL_RESOLVE)
#undef MODHOST_SDL_RESOLVE
        return s;
    }();
    return sdl;
}

#if defined(MODHOST_QUIET_ALSA)
// alsa-lib writes every failed device probe to standard error; what matters
// reaches the user once, through SDL's error text.  Loaded here, as SDL
// loads it, and only when it is installed.
extern "C" void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void QuietAlsa() {
    decltype(&snd_lib_error_set_handler) set = nullptr;
    if (plat::host::ResolveFunction(plat::host::LoadSystemLibrary("libasound.so.2"), "snd_lib_error_set_handler", set))
        set(IgnoreAlsaMessage);
}
#else
void QuietAlsa() {}
#endif

}  // namespace

struct AudioOutput::Device {
    SDL_AudioDeviceID id = 0;
    uint32_t rate = 0;
    uint32_t bufferFrames = 0;  // of the device's own buffer
    uint64_t queuedFrames = 0;  // handed to SDL in all

    uint64_t waitingFrames() const { return sdl().SDL_GetQueuedAudioSize(id) / kFrameBytes; }
};

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() {
    if (device_ == nullptr) return;
    sdl().SDL_CloseAudioDevice(device_->id);
    sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open(uint32_t rate) {
    if (!sdl().complete) {
        error_ = std::string("no audio output: SDL2 (") + kSdlLibrary + ") is not installed";
        return false;
    }
    // SDL is not to catch Ctrl-C: the caller handles it.
    sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuietAlsa();
    if (sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("no audio output: ") + sdl().SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        error_ = std::string("no audio device: ") + sdl().SDL_GetError();
        sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    device_ = std::make_unique<Device>();
    device_->id = id;
    device_->rate = rate;
    device_->bufferFrames = have.samples;
    sdl().SDL_PauseAudioDevice(id, 0);
    return true;
}

bool AudioOutput::Queue(const int16_t* samples, uint32_t frames, const std::function<bool()>& keepGoing) {
    while (device_->waitingFrames() >= device_->rate / 2) {
        if (!keepGoing()) return false;
        sdl().SDL_Delay(kPollMs);
    }
    if (sdl().SDL_QueueAudio(device_->id, samples, frames * kFrameBytes) != 0) {
        error_ = std::string("the audio device failed: ") + sdl().SDL_GetError();
        return false;
    }
    device_->queuedFrames += frames;
    return true;
}

void AudioOutput::Drain(const std::function<bool()>& keepGoing) {
    while (device_->waitingFrames() > 0) {
        if (!keepGoing()) return;
        sdl().SDL_Delay(kPollMs);
    }
    // The queue is empty once the device has taken its last buffer: let that
    // buffer play out too.
    sdl().SDL_Delay(static_cast<uint32_t>(1000ull * device_->bufferFrames / device_->rate) + kPollMs);
}

void AudioOutput::Pause(bool paused) {
    if (device_ != nullptr) sdl().SDL_PauseAudioDevice(device_->id, paused ? 1 : 0);
}

void AudioOutput::Clear() {
    if (device_ == nullptr) return;
    device_->queuedFrames -= device_->waitingFrames();
    sdl().SDL_ClearQueuedAudio(device_->id);
}

uint64_t AudioOutput::playedFrames() const {
    return device_ == nullptr ? 0 : device_->queuedFrames - device_->waitingFrames();
}

}  // namespace modhost
