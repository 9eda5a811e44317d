// Where modhost render writes, decided before anything is written, and how
// a WAV file takes its name without ever costing a file that was there.
//
// The rules (the README's render section says the same to users):
// - Without -o each module becomes NAME.EXT.wav beside it; with -o a
//   folder, NAME.EXT.wav in that folder (the input's whole name and ".wav",
//   as openmpt123 names its renders, so song.it and song.mod never meet);
//   else -o names the WAV file ("-": standard output).
// - A run is refused before anything is written when an output is one of
//   the run's inputs (the same file, by device and inode or volume and file
//   index, whatever the name; --force or not), when two inputs would be
//   written to the same output (both are named), or when an output exists
//   and --force is not given.
// - Each WAV is written to a new temporary file in its output's folder
//   (NAME.wav.partial-XXXXXX) and renamed over the output only once it is
//   complete: a render that fails leaves what was there untouched.  With
//   --force the rename replaces the output (the new file flushed to the
//   device first, so that no crash leaves an empty file in its place); an
//   output that is a symbolic link is itself replaced, and what it points
//   to is never written.
// - An interrupted render (Ctrl-C) keeps what it rendered under the
//   output's name when nothing has that name; when a file has it, the file
//   stays and what was rendered goes beside it as NAME.interrupted.wav (or,
//   when that name is taken too, is dropped).
// - An output that exists and is no regular file (a device such as
//   /dev/null, a FIFO) is written in place: there is no file to lose.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace modhost {

inline constexpr char kStandardOutput[] = "-";

struct OutputPlan {
    std::vector<std::string> outputs;  // one per input, in order
    std::string error;                 // empty: the plan holds
    int exit = 0;                      // with an error
};

// The outputs of `inputs` for `-o output` (empty: no -o), checked by the
// rules above.
OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::string& output, bool force);

// How one WAV file is written: into a temporary file beside the output,
// then kept under the output's name; or in place into a device or FIFO.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless it was kept
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file to write to; false with the system's words in `error`.
    bool Open(const std::string& output, std::string& error);
    std::FILE* file() const { return file_; }
    // True when the output is a stream written in place (no header patch).
    bool inPlace() const { return inPlace_; }

    // The render succeeded: the file takes the output's name, replacing
    // what has it only when `replace`.  False with a clause that names the
    // output in `error` ("OUT: the file exists; ..." when one appeared
    // meanwhile and may not be replaced).
    bool Keep(bool replace, std::string& error);
    // The render was interrupted: where what was rendered went (the output,
    // or NAME.interrupted.wav beside it when the output's name is taken),
    // or empty when it was dropped.
    std::string KeepInterrupted();
    // The render failed: nothing is kept.
    void Discard();

private:
    bool Finish(bool sync, std::string& error);  // flush (to the device with `sync`), close

    std::string name_;  // the output as the user gave it
    std::filesystem::path output_, temporary_;
    std::FILE* file_ = nullptr;
    bool inPlace_ = false;
};

// The name an interrupted render takes when the output's is taken:
// "out/song.it.wav" -> "out/song.it.interrupted.wav".
std::filesystem::path InterruptedName(const std::filesystem::path& output);

}  // namespace modhost
