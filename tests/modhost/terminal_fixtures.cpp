// terminal_fixtures FOLDER: modules whose texts hold what a terminal acts on
// (7-bit and 8-bit CSI and OSC sequences, BEL, CR, backspace, line feeds),
// for the test that captures what modhost writes to a terminal.
//   hostile.mod  title "T\nPlaying time: 9:99" (a false line if a line feed
//                went out), instrument names with escape sequences and, in
//                Latin-1, the bytes 0x9B (CSI) and 0x9D (OSC)
//   hostile.it   the same in its title and song message
// terminal_fixtures --check FILE [--8bit]: exit 1, listing them, when the
// file's bytes hold a control other than CR and LF (the only ones modhost
// writes to a terminal itself), a C1 control in UTF-8, or a byte that is no
// UTF-8; with --8bit the bytes are a single-byte charset's (ISO-8859-1),
// where 0x80-0x9F are the C1 controls.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"
#include "utf8_text.h"

namespace {

const std::string kCsi = "\x1B[2J";
const std::string kOscClipboard = "\x1B]52;c;SGk=\x07";
const std::string kCsi8 =
    "\x9B"
    "2J";
const std::string kOsc8 =
    "\x9D"
    "0;x\x9C";

void WriteImage(const std::string& path, const fixtures::Image& image) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
}

void WriteModules(const std::string& folder) {
    fixtures::ModSpec mod;
    mod.title = "T\nPlaying time: 9:99";
    mod.names = {kCsi + kOscClipboard, kCsi8 + kOsc8, "bel\x07 cr\r bs\b del\x7F", "\x1B]0;title\x1B\\"};
    mod.sampleWords = {512, 512};
    mod.songLength = 2;
    mod.orders = {0, 0};
    WriteImage(folder + "/hostile.mod", fixtures::BuildMod(mod));
    fixtures::ItSpec it;
    it.title = kCsi + kCsi8 + "\nPlaying";
    it.sampleNames = {kOscClipboard, kOsc8};
    it.special = 1;
    it.message = "line " + kCsi + "\rline " + kOsc8 + "\rbs\b bel\x07";
    WriteImage(folder + "/hostile.it", fixtures::BuildIt(it));
}

bool IsControl(uint32_t cp) { return (cp < 0x20 && cp != '\r' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F); }

int Check(const char* path, bool eightBit) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int found = 0;
    for (size_t at = 0; at < bytes.size();) {
        const uint32_t byte = static_cast<unsigned char>(bytes[at]);
        const plat::host::CodePointAt cp = eightBit ? plat::host::CodePointAt{byte, 1, true}
                                                    : plat::host::DecodeUtf8At(std::string_view(bytes).substr(at));
        if (!cp.valid || IsControl(cp.codePoint)) {
            std::printf("byte %zu: %s U+%04X\n", at, cp.valid ? "control" : "no UTF-8", cp.codePoint);
            ++found;
        }
        at += cp.length;
    }
    return found == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--check")
        return Check(argv[2], argc == 4 && std::string(argv[3]) == "--8bit");
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminal_fixtures FOLDER | --check FILE\n");
        return 2;
    }
    WriteModules(argv[1]);
    return 0;
}
