// Crafted worst cases of the file check, too large to commit: sparse files of
// up to 4 GiB written to a folder at run time, whose walks jump across the
// whole file.  The hostile regression test checks their texts, and the
// hostile benchmark times them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace crafted {

struct CraftedFile {
    std::string name;  // file name, with the format's extension
    std::filesystem::path path;
};

// it-scattered-2g    2 GiB, 65535 samples, each name empty, in holes at
//                    scattered positions: every name costs a read of a block
//                    of its own;
// xm-lattice-30000   4000 instruments 30000 bytes apart, each declaring 65535
//                    sample headers 30000 bytes apart (2 GB, in holes) that
//                    it shares with the next but one: every instrument sums
//                    65535 lengths spread over 2 GB (xm-lattice-40 below);
// it-sparse-4g       4 GiB, 65535 samples and 65535 instruments, each name
//                    in a record 16000 bytes from the next, in holes;
// it-names-64k       65535 + 65535 records 64 bytes apart, empty names;
// s3m-65535          65535 instruments, each on a paragraph of its own;
// xm-runs-40         instruments each followed by 65535 sample headers of 40
//                    bytes, in holes, until 2 GiB: every instrument's sample
//                    lengths must be summed to find the next one;
// xm-runs-4          the same with headers 4 bytes apart, so that the text
//                    fills before the file ends;
// xm-lattice-40      4000 instruments 40 bytes apart, each summing the 65535
//                    sample headers that follow it (all but one shared with
//                    the next) in a file of 2.8 MB;
// xm-lattice-30000-8 8 such instruments with everything 30000 bytes apart
//                    (2 GB, in holes).
std::vector<CraftedFile> WriteCraftedFiles(const std::filesystem::path& folder);

// One of them by name.
std::filesystem::path WriteCraftedFile(const std::filesystem::path& folder, const std::string& name);

}  // namespace crafted
