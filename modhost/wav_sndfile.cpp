// The native build's WAV writer, over libsndfile.  The library is loaded
// when the first WAV file is opened, not linked, so that the commands that
// write none do not pay for it (and the codec libraries it brings) at
// start; where it is not installed our own RIFF writer serves.
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_platform.h"
#include "wav_writer.h"

namespace modhost {

namespace {

// The libsndfile functions the writer calls, from the library loaded at
// first use.
struct Sndfile {
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_writef_short) writefShort = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error_number) errorNumber = nullptr;
    decltype(&sf_error) error = nullptr;
    bool complete = false;
};

const Sndfile& sndfile() {
    static const Sndfile library = [] {
        Sndfile s;
        void* handle = plat::host::LoadSystemLibrary("libsndfile.so.1");
        s.complete = plat::host::ResolveFunction(handle, "sf_open_fd", s.openFd) &&
                     plat::host::ResolveFunction(handle, "sf_writef_short", s.writefShort) &&
                     plat::host::ResolveFunction(handle, "sf_close", s.close) &&
                     plat::host::ResolveFunction(handle, "sf_strerror", s.strerror) &&
                     plat::host::ResolveFunction(handle, "sf_error_number", s.errorNumber) &&
                     plat::host::ResolveFunction(handle, "sf_error", s.error);
        return s;
    }();
    return library;
}

class SndfileWavWriter final : public WavWriter {
public:
    ~SndfileWavWriter() override {
        if (file_ != nullptr) Close();
    }

    // libsndfile writes through the file's descriptor, unbuffered, and
    // leaves it open: the FILE holds nothing it would have to flush.
    bool Open(std::FILE* file, uint32_t rate) override {
        if (file_ != nullptr) Close();
        if (file == nullptr) return Fail("the file is not open");
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        errno = 0;
        file_ = sndfile().openFd(fileno(file), SFM_WRITE, &info, SF_FALSE);
        return file_ != nullptr || Fail(Reason(nullptr));
    }

    bool Write(const int16_t* samples, uint32_t frames) override {
        if (file_ == nullptr) return Fail("the file is not open");
        errno = 0;
        if (sndfile().writefShort(file_, samples, frames) == static_cast<sf_count_t>(frames)) return true;
        return Fail(Reason(file_));
    }

    bool Close() override {
        if (file_ == nullptr) return Fail("the file is not open");
        errno = 0;
        const int rc = sndfile().close(file_);
        file_ = nullptr;
        if (rc == SF_ERR_SYSTEM && errno != 0) return Fail(std::strerror(errno));
        return rc == 0 || Fail(sndfile().errorNumber(rc));
    }

private:
    // libsndfile words a failure of the system as "System error : <text>.";
    // the user gets the system's own words, as everywhere else in modhost.
    // `errno` is read first: it is what the failed call left.
    static const char* Reason(SNDFILE* file) {
        const int system = errno;
        if (sndfile().error(file) == SF_ERR_SYSTEM && system != 0) return std::strerror(system);
        return sndfile().strerror(file);
    }

    bool Fail(const char* why) {
        error_ = why;
        return false;
    }

    SNDFILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<WavWriter> NewWavWriter() {
    if (!sndfile().complete) return NewRiffWavWriter();
    return std::make_unique<SndfileWavWriter>();
}

}  // namespace modhost
