#include "index_support.h"

#include <ctime>
#include <system_error>

#include "check_view.h"
#include "host.h"
#include "host_platform.h"

namespace modhost {

namespace fs = std::filesystem;

std::unique_ptr<collection::Catalog> OpenCatalog(const std::string& option, bool mustExist) {
    const std::string file = option.empty() ? collection::DefaultCatalogFile() : option;
    std::error_code ec;
    if (mustExist && !fs::exists(plat::host::PathFromArgument(file), ec)) {
        Complain(file + ": no index there yet (modhost index FOLDER... makes one)");
        return nullptr;
    }
    const fs::path folder = plat::host::PathFromArgument(file).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
    try {
        return std::make_unique<collection::Catalog>(file);
    } catch (const collection::CatalogError& e) {
        Complain(std::string("the index cannot be opened: ") + e.what());
        return nullptr;
    }
}

std::string FormatOfType(const std::string& typeName) {
    const size_t open = typeName.rfind('(');
    const size_t close = typeName.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return typeName.substr(open + 1, close - open - 1);
}

void DescribeForIndex(const fs::path& path, collection::FileRecord& record) {
    std::string pluginName;
    if (plat::host::PluginFileName(path, pluginName) == plat::host::NameForm::None) return;
    const CheckResult check = CheckFile(pluginName, cfTypeName | cfInfo | cfTitle);
    record.module = check.rc == rcOK;
    if (!record.module) return;
    record.type = check.typeName;
    record.format = FormatOfType(check.typeName);
    record.title = ModuleText(TitleText(check), ModuleCharset(check.typeName, FileHeader(pluginName)));
    record.info = check.info;
}

std::string UtcText(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (const std::tm* utc = std::gmtime(&t)) parts = *utc;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace modhost
