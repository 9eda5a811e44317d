// compose OUT.it: writes the demo module.  The same source always writes the
// same bytes; examples/demo.it is this program's output.
#include <cstdio>
#include <vector>

#include "it_file.h"
#include "song.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: compose OUT.it\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = compose::WriteIt(compose::DemoSong());
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
