// Writing 16-bit stereo PCM to a WAV file: libsndfile on the native build,
// a small RIFF writer of our own where libsndfile is not at hand (win32).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace modhost {

// A writer writes into a file its caller opened (and closes): where the
// file lives and under which name it is kept is the caller's matter.
class WavWriter {
public:
    virtual ~WavWriter() = default;
    // Begins 16-bit stereo PCM at `rate` at the start of `file`, an empty
    // file open for writing (or a stream), which stays the caller's.
    virtual bool Open(std::FILE* file, uint32_t rate) = 0;
    // Appends interleaved frames (left, right).
    virtual bool Write(const int16_t* samples, uint32_t frames) = 0;
    // Completes the header and hands everything written to the file, which
    // is whole only once this has returned true; the file stays open.  A
    // writer destroyed while open completes the file the same way.
    virtual bool Close() = 0;
    // Why the last call that returned false failed.
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// Our own: a canonical 44-byte RIFF header and the samples little-endian.
std::unique_ptr<WavWriter> NewRiffWavWriter();
// Our own, onto a stream (standard output, a pipe, a device).  The header
// is written first with the largest sizes, as for a stream of unknown
// length, and corrected on Close where the stream can seek (a file), so a
// pipe's reader gets a WAV it can play as it comes.
std::unique_ptr<WavWriter> NewStreamWavWriter();
// The writer of this build: libsndfile where it was found, else our own.
std::unique_ptr<WavWriter> NewWavWriter();

}  // namespace modhost
