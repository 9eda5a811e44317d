// Files and folders in the temporary folder, removed when the object goes:
// for the tests and benchmarks that read through the platform file or walk
// a tree.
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
// `parent` empty: the system's temporary folder.
inline std::string TemporaryPath(const std::string& stem, const std::string& suffix = "",
                                 const std::string& parent = "") {
    static int serial = 0;
    const std::string name = stem + "_" + std::to_string(++serial) + "_" + std::to_string(std::random_device{}());
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    return (base / (name + suffix)).string();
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

// A fresh folder, removed with everything in it when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& stem, const std::string& parent = "")
        : path_(TemporaryPath(stem, "", parent)) {
        std::filesystem::create_directories(path_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
