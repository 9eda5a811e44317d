// One rich fixture per format, with the type and the summary that go with it:
// the fault sweep and the read cost tests run over all four.
#pragma once

#include <string>
#include <vector>

#include "summary_test_support.h"

namespace inspection_test {

struct FormatCase {
    const char* name;
    TModuleType type;
    SummaryFunction summary;
    fixtures::Image image;
};

inline std::vector<FormatCase> RichFixtures() {
    fixtures::ModSpec mod;
    mod.names = {"kick", "snare", std::string(22, 'n')};
    mod.sampleWords = {64, 32, 16};
    mod.songLength = 3;
    mod.orders = {0, 2, 1};

    fixtures::S3mSpec s3m;
    s3m.names = {"piano", std::string(28, 'p'), "", "organ"};

    fixtures::XmSpec xm;
    xm.patterns = {{9, 64, 100}, {9, 32, 0}, {12, 64, 40}};
    xm.instruments = {{"lead", {{"lead a", 100}, {"lead b", 60}}, 0, 40},
                      {"silent", {}, 0, 40},
                      {"pad", {{"pad a", 30}, {"pad b", 0}, {"pad c", 10}}, 0, 44}};

    fixtures::ItSpec it;
    it.special = 1;
    it.message = "a song message";
    it.sampleNames = {"s one", "s two", std::string(26, 's')};
    it.instrumentNames = {"i one", "i two"};
    it.patterns = 3;

    return {{"MOD", mtMOD, ModSummary, fixtures::BuildMod(mod)},
            {"S3M", mtS3M, S3mSummary, fixtures::BuildS3m(s3m)},
            {"XM", mtXM, XmSummary, fixtures::BuildXm(xm)},
            {"IT", mtIT, ItSummary, fixtures::BuildIt(it)}};
}

}  // namespace inspection_test
