// A file in the temporary folder holding given bytes, removed when the
// object goes: for the tests that read through the platform file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fixtures.h"

namespace testsupport {

// A name in the temporary folder that no other test program, running at the
// same time, picks: stem, a serial number, a random number, then suffix.
inline std::string TemporaryPath(const std::string& stem, const std::string& suffix = "") {
    static int serial = 0;
    const std::string name = stem + "_" + std::to_string(++serial) + "_" + std::to_string(std::random_device{}());
    return (std::filesystem::temp_directory_path() / (name + suffix)).string();
}

class TemporaryFile {
public:
    explicit TemporaryFile(const fixtures::Bytes& bytes) : path_(TemporaryPath("inspection_test")) {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { std::remove(path_.c_str()); }

    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace testsupport
