// Writing 16-bit stereo PCM to a WAV file: libsndfile on the native build,
// a small RIFF writer of our own where libsndfile is not at hand (win32).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace modhost {

class WavWriter {
public:
    virtual ~WavWriter() = default;
    // Creates (or truncates) `path` for 16-bit stereo PCM at `rate`.
    virtual bool Open(const std::string& path, uint32_t rate) = 0;
    // Appends interleaved frames (left, right).
    virtual bool Write(const int16_t* samples, uint32_t frames) = 0;
    // Completes the header and closes the file, which is whole only once
    // this has returned true.  A writer destroyed while open closes the file
    // the same way.
    virtual bool Close() = 0;
    // Why the last call that returned false failed.
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// Our own: a canonical 44-byte RIFF header and the samples little-endian.
std::unique_ptr<WavWriter> NewRiffWavWriter();
// Our own, onto an open stream that stays open (standard output; Open's
// path is not used).  The header is written first with the largest sizes,
// as for a stream of unknown length, and corrected on Close where the
// stream can seek (a file), so a pipe's reader gets a WAV it can play as it
// comes.
std::unique_ptr<WavWriter> NewStreamWavWriter(std::FILE* stream);
// The writer of this build: libsndfile where it was found, else our own.
std::unique_ptr<WavWriter> NewWavWriter();

}  // namespace modhost
