// Writes the hostile module files into a folder: how the files of
// tests/regressions/hostile were made.  Run once; the committed files, not
// this program's output, are the regression tests.
#include <cstdio>
#include <fstream>

#include "hostile_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_hostile_files FOLDER\n");
        return 2;
    }
    for (const hostile::NamedFile& file : hostile::HostileFiles()) {
        std::ofstream out(std::string(argv[1]) + "/" + file.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.name.c_str());
            return 1;
        }
    }
    return 0;
}
