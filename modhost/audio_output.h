// Sound through the default audio device: SDL2 on the native build.  Builds
// without it (win32) have an output whose Open says so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace modhost {

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();  // stops the device at once, dropping what is queued
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output device for 16-bit stereo at `rate`; false,
    // with the reason in error(), when there is no device to open.
    bool Open(uint32_t rate);
    // Queues interleaved frames for playing.  Waits while half a second or
    // more is queued, asking `keepGoing` in between; false when it said stop.
    bool Queue(const int16_t* samples, uint32_t frames, const std::function<bool()>& keepGoing);
    // Waits until all that was queued has played, or `keepGoing` says stop.
    void Drain(const std::function<bool()>& keepGoing);
    // Stops or resumes taking frames from the queue.
    void Pause(bool paused);
    // Drops what is queued and not yet played.
    void Clear();
    // Frames the device has taken from the queue so far.
    uint64_t playedFrames() const;
    const std::string& error() const { return error_; }

private:
    struct Device;
    std::unique_ptr<Device> device_;
    std::string error_;
};

}  // namespace modhost
