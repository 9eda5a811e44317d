// Writes the fixture builders' modules into a folder: the fuzz seed corpus.
#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures.h"

namespace {
// Binary mode keeps each image byte for byte; in text mode Windows would widen every 0x0A to two
// bytes. The folder must already exist, since an ofstream creates the file but no directories.
void Write(const std::string& folder, const std::string& name, const fixtures::Image& image) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    fixtures::ModSpec mod;
    mod.names = {"kick", "snare", "hat"};
    mod.songLength = 3;
    mod.orders = {0, 2, 1};
    Write(folder, "seed.mod", fixtures::BuildMod(mod));
    // Reuses the same spec with only the signature changed, so both MOD seeds carry the same names
    // and orders.
    mod.signature = "N.T.";
    Write(folder, "seed-nt.mod", fixtures::BuildMod(mod));
    fixtures::S3mSpec s3m;
    s3m.names = {"lead", "bass"};
    Write(folder, "seed.s3m", fixtures::BuildS3m(s3m));
    fixtures::XmSpec xm;
    // One instrument with two entries in its list and one with none, so the corpus holds both
    // shapes.
    xm.instruments = {{"piano", {{"piano c4", 32}, {"piano c5", 16}}, 0, 40}, {"empty", {}, 0, 40}};
    Write(folder, "seed.xm", fixtures::BuildXm(xm));
    fixtures::ItSpec it;
    it.instrumentNames = {"strings"};
    it.sampleNames = {"strings c5", "pad"};
    it.special = 1;
    // IT song messages break lines with a carriage return.
    it.message = "a song\rmessage";
    Write(folder, "seed.it", fixtures::BuildIt(it));
    return 0;
}
