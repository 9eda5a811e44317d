// A WAV writer without dependencies: RIFF, a 16-byte PCM "fmt " chunk, then
// one "data" chunk whose size, and the RIFF size, are patched on Close.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "wav_writer.h"

namespace modhost {

namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kHeaderBytes = 44;
// The RIFF size field counts everything after itself: 36 header bytes and
// the data, in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

using HeaderBytes = std::array<uint8_t, kHeaderBytes>;

void PutU16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* at, uint32_t v) {
    PutU16(at, v & 0xFFFF);
    PutU16(at + 2, v >> 16);
}

void PutTag(uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

HeaderBytes Header(uint32_t rate, uint32_t dataBytes) {
    HeaderBytes h{};
    PutTag(&h[0], "RIFF");
    PutU32(&h[4], kHeaderBytes - 8 + dataBytes);
    PutTag(&h[8], "WAVE");
    PutTag(&h[12], "fmt ");
    PutU32(&h[16], 16);  // fmt chunk size
    PutU16(&h[20], 1);   // PCM
    PutU16(&h[22], kChannels);
    PutU32(&h[24], rate);
    PutU32(&h[28], rate * kChannels * kBytesPerSample);  // bytes a second
    PutU16(&h[32], kChannels * kBytesPerSample);         // bytes a frame
    PutU16(&h[34], 8 * kBytesPerSample);                 // bits a sample
    PutTag(&h[36], "data");
    PutU32(&h[40], dataBytes);
    return h;
}

class RiffWavWriter final : public WavWriter {
public:
    // `stream`: the header first says the largest sizes (a stream of
    // unknown length).
    explicit RiffWavWriter(bool stream) : stream_(stream) {}
    ~RiffWavWriter() override {
        if (file_ != nullptr) Close();
    }

    bool Open(std::FILE* file, uint32_t rate) override {
        if (file_ != nullptr) Close();
        file_ = file;
        if (file_ == nullptr) return Fail("the file is not open");
        rate_ = rate;
        dataBytes_ = 0;
        const HeaderBytes header = Header(rate_, stream_ ? static_cast<uint32_t>(kMaxDataBytes) : 0);
        return Put(header.data(), header.size());
    }

    bool Write(const int16_t* samples, uint32_t frames) override {
        if (file_ == nullptr) return Fail("the file is not open");
        const uint64_t bytes = static_cast<uint64_t>(frames) * kChannels * kBytesPerSample;
        if (dataBytes_ + bytes > kMaxDataBytes) return Fail("a WAV file holds at most 4 GiB of samples");
        block_.resize(static_cast<size_t>(bytes));
        for (size_t i = 0; i < static_cast<size_t>(frames) * kChannels; ++i) {
            PutU16(&block_[2 * i], static_cast<uint16_t>(samples[i]));
        }
        dataBytes_ += bytes;
        return Put(block_.data(), block_.size());
    }

    bool Close() override {
        if (file_ == nullptr) return Fail("the file is not open");
        const HeaderBytes header = Header(rate_, static_cast<uint32_t>(dataBytes_));
        if (stream_) return CloseStream(header);
        bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && Put(header.data(), header.size()) && std::fflush(file_) == 0;
        if (!ok && error_.empty()) error_ = std::strerror(errno);
        file_ = nullptr;
        return ok;
    }

private:
    // A stream that cannot seek keeps the header it began with.
    bool CloseStream(const HeaderBytes& header) {
        bool ok = std::fflush(file_) == 0;
        if (ok && std::fseek(file_, 0, SEEK_SET) == 0) {
            ok = Put(header.data(), header.size()) && std::fflush(file_) == 0;
            std::fseek(file_, 0, SEEK_END);
        }
        if (!ok && error_.empty()) error_ = std::strerror(errno);
        file_ = nullptr;
        return ok;
    }

    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }
    bool Put(const uint8_t* bytes, size_t n) {
        if (std::fwrite(bytes, 1, n, file_) == n) return true;
        return Fail(std::strerror(errno));
    }

    bool stream_;
    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> block_;
};

}  // namespace

std::unique_ptr<WavWriter> NewRiffWavWriter() { return std::make_unique<RiffWavWriter>(false); }

std::unique_ptr<WavWriter> NewStreamWavWriter() { return std::make_unique<RiffWavWriter>(true); }

}  // namespace modhost
