// modhost samples FILE -o FOLDER: every sample of a module that holds data
// as a WAV file "NN name.wav" in the folder (collection/sample_wav.h: its
// own bit depth and channels, its C-5 rate, its loops in a smpl chunk), IT's
// compressed samples, XM's ADPCM and deltas decoded, unsigned data made
// signed.  The name is the sample's, in the module's charset as UTF-8, with
// what no file name may hold replaced by '_'.  An existing file is kept
// unless --force.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "check_view.h"
#include "commands.h"
#include "file_bytes.h"
#include "host.h"
#include "host_platform.h"
#include "module_file.h"
#include "module_structure.h"
#include "sample_wav.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;

struct SamplesOptions {
    std::string file;
    std::string folder;
    bool force = false;
};

// A sample's name as part of a file name: no separators, no control
// characters, none of the characters Windows refuses, no blanks at the ends.
std::string FileNamePart(const std::string& utf8) {
    std::string out;
    for (unsigned char c : utf8)
        out += (c < 0x20 || std::string("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
                   ? '_'
                   : static_cast<char>(c);
    const size_t first = out.find_first_not_of(" .");
    const size_t last = out.find_last_not_of(" .");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

std::string SampleFileName(size_t number, size_t count, const std::string& name) {
    char digits[16];
    std::snprintf(digits, sizeof digits, count >= 100 ? "%03zu" : "%02zu", number);
    return std::string(digits) + (name.empty() ? "" : " " + name) + ".wav";
}

int RunSamples(const SamplesOptions& options) {
    const fs::path input = plat::host::PathFromArgument(options.file);
    if (const std::string why = UnreadableReason(options.file); !why.empty()) {
        Complain(options.file + ": " + why);
        return kExitUnreadable;
    }
    std::string bytes;
    if (!collection::ReadWholeFile(input, bytes)) {
        Complain(options.file + ": the file could not be read");
        return kExitUnreadable;
    }
    MemoryImage image(bytes.data(), bytes.size());
    const auto module = structure::ReadModuleStructure(image, static_cast<int64_t>(bytes.size()));
    if (!module) {
        Complain(options.file + ": " + CheckStatusText(rcNotSupported));
        return kExitNotModule;
    }
    const fs::path folder = plat::host::PathFromArgument(options.folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        Complain(options.folder + ": not a folder that can be made");
        return kExitUnreadable;
    }
    const CodePage page =
        ModuleCharset(std::string("(") + structure::FormatName(module->format) + ")", bytes.substr(0, 64));
    int status = kExitSuccess;
    size_t written = 0;
    for (size_t i = 0; i < module->samples.size(); ++i) {
        const collection::SamplePcm pcm = collection::DecodeSample(*module, i, bytes);
        if (pcm.values.empty()) continue;
        const std::string name =
            SampleFileName(i + 1, module->samples.size(), FileNamePart(ModuleText(module->samples[i].name, page)));
        const fs::path out = folder / fs::u8path(name);
        if (!options.force && fs::exists(fs::symlink_status(out, ec))) {
            Complain(name + ": the file exists; --force overwrites it");
            status = CombineExit(status, kExitNotModule);
            continue;
        }
        const std::string wav = collection::SampleWav(pcm);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        if (!file.write(wav.data(), static_cast<std::streamsize>(wav.size()))) {
            Complain(name + ": cannot be written");
            status = CombineExit(status, kExitUnreadable);
            continue;
        }
        Say(name + "\n");
        ++written;
    }
    Say(std::to_string(written) + (written == 1 ? " sample written\n" : " samples written\n"));
    return status;
}

}  // namespace

void AddSamplesCommand(CLI::App& app, int& exit) {
    auto options = std::make_shared<SamplesOptions>();
    CLI::App* cmd = app.add_subcommand(
        "samples",
        "Writes every sample of a module as a WAV file, in its own bit depth and channels, at its C-5 rate, "
        "with its loop and sustain loop in a smpl chunk.");
    cmd->add_option("FILE", options->file, "the module")->required();
    cmd->add_option("-o,--output", options->folder, "the folder the WAV files go to (made when missing)")->required();
    cmd->add_flag("--force", options->force, "overwrite WAV files that exist");
    cmd->callback([options, &exit] { exit = RunSamples(*options); });
}

}  // namespace modhost
