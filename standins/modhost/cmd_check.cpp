// modhost check FILE [--flags typename,info,title]: the host's view, exact bytes.
// modhost info FILE... [--charset NAME]: the human view.
#include <cstdio>
#include <string>

#include "check_view.h"
#include "host.h"

namespace modhost {

int CheckCommand(Args args) {
    uint32_t flags = cfTypeName | cfInfo | cfTitle;
    const std::string flagText = TakeOption(args, "--flags", "typename,info,title");
    // ParseCheckFlags fills flags from the text. A trailing --flags with no value is not removed
    // by TakeOption, so `check a.mod --flags` still has two arguments and ends here with status 2.
    if (!ParseCheckFlags(flagText, flags) || args.size() != 1) {
        std::fprintf(stderr, "usage: modhost check FILE [--flags typename,info,title|none]\n");
        return 2;
    }
    const CheckResult result = CheckFile(args[0], flags);
    std::printf("%s\n", CheckJson(result).c_str());
    // The JSON is printed for a refused file too, with its rc; only the exit status tells the two
    // apart.
    return result.rc == rcOK ? 0 : 1;
}

int InfoCommand(Args args) {
    const std::string charsetName = TakeOption(args, "--charset", "");
    Charset forced = Charset::Cp437;
    if ((!charsetName.empty() && !ParseCharset(charsetName, forced)) || args.empty()) {
        std::fprintf(stderr, "usage: modhost info FILE... [--charset cp437|latin1|cp1252]\n");
        return 2;
    }
    int status = 0;
    // A refused file does not end the loop: the others are still described, and status stays 1
    // even when later files succeed.
    for (size_t i = 0; i < args.size(); ++i) {
        const CheckResult result = CheckFile(args[i], cfTypeName | cfInfo | cfTitle);
        if (result.rc != rcOK) {
            std::fprintf(stderr, "%s: not a MOD, S3M, XM or IT module (status %d)\n", args[i].c_str(), result.rc);
            status = 1;
            continue;
        }
        // forced counts only when --charset was given; otherwise each file's own type name picks
        // the charset.
        const Charset charset = charsetName.empty() ? ModuleCharset(result.typeName) : forced;
        std::printf("%s%s", i > 0 ? "\n" : "", HumanView(args[i], result, charset).c_str());
    }
    return status;
}

}  // namespace modhost
