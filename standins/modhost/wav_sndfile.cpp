// The native build's WAV writer, over libsndfile.
#include <sndfile.h>

#include "wav_writer.h"

namespace modhost {

namespace {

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
        file_ = sf_open(path.c_str(), SFM_WRITE, &info);
        if (file_ == nullptr) return Fail(sf_strerror(nullptr));
        return true;
    }

    bool Write(const int16_t* samples, uint32_t frames) override {
        if (file_ == nullptr) return Fail("the file is not open");
        if (sf_writef_short(file_, samples, frames) == static_cast<sf_count_t>(frames)) return true;
        return Fail(sf_strerror(file_));
    }

    bool Close() override {
        if (file_ == nullptr) return Fail("the file is not open");
        const int rc = sf_close(file_);
        file_ = nullptr;
        return rc == 0 || Fail(sf_error_number(rc));
    }

private:
    bool Fail(const char* why) {
        error_ = why;
        return false;
    }

    SNDFILE* file_ = nullptr;
};

}  // namespace

std::unique_ptr<WavWriter> NewWavWriter() { return std::make_unique<SndfileWavWriter>(); }

}  // namespace modhost
