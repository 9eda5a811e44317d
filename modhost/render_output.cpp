/*
 * Works out where each render is written, then handles the file until it has its final name.
 * PlanOutputs only inspects: it builds one output per input and returns either the whole list or a
 * refusal. An OutputFile then goes through Open, the caller's writing through file(), and one of
 * Keep, KeepInterrupted or Discard. Its state sits in two members: file_ is non-null while there
 * is something to flush, and temporary_ is non-empty while a file on disk still has to be moved or
 * removed.
 */
#include "render_output.h"

#include <chrono>
#include <map>
#include <random>
#include <system_error>

#include "host.h"
#include "host_files.h"
#include "host_platform.h"
#include "platform.h"

namespace modhost {

namespace {

namespace fs = std::filesystem;
using plat::host::FileIdentity;

// Follows symbolic links, so a link to a folder counts as one; a failed status query reads as no
// folder instead of throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(plat::host::PathFromArgument(path), ec);
}

// Anything at all under the name, a dangling symbolic link included.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The output of `input` in `folder`: its whole file name and ".wav".  Built
// on the arguments' text, so that the name keeps the bytes (or the ANSI
// code page) it was typed in.
std::string OutputInFolder(const std::string& folder, const std::string& input) {
    std::string name;
    plat::host::PluginFileName(plat::host::PathFromArgument(input).filename(), name);
    // A path that ends in a separator has an empty filename: "out/" is used as it is, while "out"
    // gets a separator first.
    const bool separated = plat::host::PathFromArgument(folder).filename().empty();
    return folder + (separated ? "" : std::string(1, plat::PathSeparator())) + name + ".wav";
}

// The plan's outputs stay empty, so a refused plan offers nothing to write to.
OutputPlan Refused(std::string error, int exit) {
    OutputPlan plan;
    plan.error = std::move(error);
    plan.exit = exit;
    return plan;
}

}  // namespace

// The checks run from the least to the most forgiving: only the last one, for existing files, is
// lifted by `force`.
OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::string& output, bool force) {
    OutputPlan plan;
    const bool toStandardOutput = output == kStandardOutput;
    const bool intoFolder = !output.empty() && !toStandardOutput && IsFolder(output);
    // Several inputs with "-" are refused here as well, since standard output never counts as a
    // folder.
    if (inputs.size() > 1 && !output.empty() && !intoFolder) {
        return Refused("-o " + ShownName(output) + ": several files render into a folder, and this is none",
                       kExitUsage);
    }
    for (const std::string& input : inputs) {
        // For the input "a/song.it": no -o gives "a/song.it.wav", the folder "out" gives
        // "out/song.it.wav", and any other -o is taken as typed.
        plan.outputs.push_back(output.empty() ? input + ".wav" : intoFolder ? OutputInFolder(output, input) : output);
    }
    if (toStandardOutput) return plan;

    // Inputs that cannot be identified are left out, so this list may be shorter than `inputs`;
    // each entry carries its input's index for the message.
    std::vector<std::pair<FileIdentity, size_t>> inputIds;
    for (size_t i = 0; i < inputs.size(); ++i) {
        FileIdentity id;
        if (plat::host::IdentifyFile(plat::host::PathFromArgument(inputs[i]), id)) inputIds.emplace_back(id, i);
    }
    for (const std::string& out : plan.outputs) {
        FileIdentity id;
        if (!plat::host::IdentifyFile(plat::host::PathFromArgument(out), id)) continue;
        for (const auto& [inputId, i] : inputIds) {
            if (inputId == id) {
                return Refused(ShownName(out) + ": this is the input " + ShownName(inputs[i]) +
                                   ", which a render never writes over",
                               kExitUsage);
            }
        }
    }
    // Maps each output's key to the index of the input that claimed it first. emplace leaves an
    // existing entry alone, so at->second is the earlier input: "a/song.it" and "b/song.it" into
    // "out" clash on the second.
    std::map<std::string, size_t> taken;
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        const auto [at, added] = taken.emplace(plat::host::EntryKey(plat::host::PathFromArgument(plan.outputs[i])), i);
        if (!added) {
            return Refused(ShownName(inputs[at->second]) + " and " + ShownName(inputs[i]) +
                               " would both be written to " + ShownName(plan.outputs[i]) +
                               "; render them into different folders",
                           kExitUsage);
        }
    }
    // An early answer only. A file can still appear during the render, which is why Keep passes
    // `replace` on to the move.
    if (!force) {
        for (const std::string& out : plan.outputs) {
            if (Exists(plat::host::PathFromArgument(out))) {
                return Refused(ShownName(out) + ": the file exists; --force overwrites it", kExitNotModule);
            }
        }
    }
    return plan;
}

// Only ".wav" and ".WAV" are stripped; another ending stays, so "take.snd" becomes
// "take.snd.interrupted.wav".
fs::path InterruptedName(const fs::path& output) {
    fs::path name = output;
    if (name.extension() == ".wav" || name.extension() == ".WAV") name.replace_extension();
    name += ".interrupted.wav";
    return name;
}

OutputFile::~OutputFile() { Discard(); }

// Call it once per object: it neither closes a file already held nor resets inPlace_.
bool OutputFile::Open(const std::string& output, std::string& error) {
    if (output == kStandardOutput) {
        // In text mode Windows would write each 0x0A byte as two bytes and spoil the samples.
        plat::host::UseBinaryStandardOutput();
        file_ = stdout;
        inPlace_ = true;
        return true;
    }
    name_ = output;
    output_ = plat::host::PathFromArgument(output);
    if (plat::host::NamesStream(output_)) {
        inPlace_ = true;
        file_ = std::fopen(output.c_str(), "wb");
        if (file_ == nullptr) error = std::generic_category().message(errno);
        return file_ != nullptr;
    }
    // A name of its own beside the output: the output's name, ".partial-"
    // and six random letters, made anew until one is free.
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".partial-";
        // The size less one leaves out the terminating null, so 36 characters are drawn from.
        for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
        fs::path candidate = output_;
        candidate += suffix;
        file_ = plat::host::CreateNewFile(candidate, error);
        if (file_ != nullptr) {
            temporary_ = candidate;
            return true;
        }
        // Nothing has the candidate's name, so the name was not what failed, and another would
        // fail the same way; `error` already holds the reason. When the name is taken, the loop
        // draws a new one.
        if (!Exists(candidate)) return false;
    }
    error = "no free name for a temporary file beside it";
    return false;
}

// True when no file is open, so a repeated call does no harm. The first failure is the one
// reported.
bool OutputFile::Finish(bool sync, std::string& error) {
    if (file_ == nullptr) return true;
    bool ok = true;
    if (sync) {
        ok = plat::host::SyncFile(file_, error);
    } else {
        ok = std::fflush(file_) == 0;
        if (!ok) error = std::generic_category().message(errno);
    }
    // fclose comes before the test of `ok`, so the file is closed even after a failed flush.
    // Closing can itself fail on data still to be written.
    if (file_ != stdout && std::fclose(file_) != 0 && ok) {
        ok = false;
        error = std::generic_category().message(errno);
    }
    file_ = nullptr;
    return ok;
}

// On failure temporary_ stays set, so Discard or the destructor still removes the file.
bool OutputFile::Keep(bool replace, std::string& error) {
    std::string why;
    // Where a file is replaced, the new one is on the device before the
    // rename, so that no crash leaves an empty file in its place.
    if (!Finish(!inPlace_ && replace && Exists(output_), why)) {
        error = "cannot complete the WAV file " + ShownName(name_) + ": " + why;
        return false;
    }
    if (inPlace_) return true;
    switch (plat::host::MoveFileTo(temporary_, output_, replace, why)) {
        case plat::host::MoveResult::Moved:
            // The file now belongs to the output; forgetting its temporary name leaves Discard
            // nothing to remove.
            temporary_.clear();
            return true;
        case plat::host::MoveResult::TargetExists:
            error = ShownName(name_) + ": the file exists; --force overwrites it";
            return false;
        case plat::host::MoveResult::Failed:
            break;
    }
    error = "cannot give the WAV file its name " + ShownName(name_) + ": " + why;
    return false;
}

std::string OutputFile::KeepInterrupted() {
    std::string error;
    const bool finished = Finish(false, error);
    if (inPlace_) return finished ? output_.string() : std::string();
    // Neither move may replace a file, so the second name is tried only when the first move fails.
    // A file that did not flush and close properly gets neither name.
    for (const fs::path& name : {output_, InterruptedName(output_)}) {
        if (!finished) break;
        if (plat::host::MoveFileTo(temporary_, name, false, error) == plat::host::MoveResult::Moved) {
            temporary_.clear();
            return name.string();
        }
    }
    Discard();
    return {};
}

void OutputFile::Discard() {
    // Closed before the removal, because Windows does not normally delete an open file. Standard
    // output is not this object's to close.
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (temporary_.empty()) return;
    std::error_code ec;
    // The error is dropped because this also runs from the destructor, which must not throw.
    fs::remove(temporary_, ec);
    temporary_.clear();
}

}  // namespace modhost
