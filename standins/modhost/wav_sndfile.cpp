// The native build's WAV writer, over libsndfile.  The library is loaded
// when the first WAV file is opened, not linked, so that the commands that
// write none do not pay for it (and the codec libraries it brings) at
// start; where it is not installed our own RIFF writer serves.
#include <sndfile.h>

#include "host_platform.h"
#include "wav_writer.h"

namespace modhost {

namespace {

// The libsndfile functions the writer calls, from the library loaded at
// first use.
struct Sndfile {
    decltype(&sf_open) open = nullptr;
    decltype(&sf_writef_short) writefShort = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error_number) errorNumber = nullptr;
    bool complete = false;
};

const Sndfile& sndfile() {
    static const Sndfile library = [] {
        Sndfile s;
        void* handle = plat::host::LoadSystemLibrary("libsndfile.so.1");
        s.complete = plat::host::ResolveFunction(handle, "sf_open", s.open) &&
                     plat::host::ResolveFunction(handle, "sf_writef_short", s.writefShort) &&
                     plat::host::ResolveFunction(handle, "sf_close", s.close) &&
                     plat::host::ResolveFunction(handle, "sf_strerror", s.strerror) &&
                     plat::host::ResolveFunction(handle, "sf_error_number", s.errorNumber);
        return s;
    }();
    return library;
}

class SndfileWavWriter final : public WavWriter {
public:
    ~SndfileWavWriter() override {
        if (file_ != nullptr) Close();
    }

    bool Open(const std::string& path, uint32_t rate) override {
        if (file_ != nullptr) Close();
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sndfile().open(path.c_str(), SFM_WRITE, &info);
        if (file_ == nullptr) return Fail(sndfile().strerror(nullptr));
        return true;
    }

    bool Write(const int16_t* samples, uint32_t frames) override {
        if (file_ == nullptr) return Fail("the file is not open");
        if (sndfile().writefShort(file_, samples, frames) == static_cast<sf_count_t>(frames)) return true;
        return Fail(sndfile().strerror(file_));
    }

    bool Close() override {
        if (file_ == nullptr) return Fail("the file is not open");
        const int rc = sndfile().close(file_);
        file_ = nullptr;
        return rc == 0 || Fail(sndfile().errorNumber(rc));
    }

private:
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
