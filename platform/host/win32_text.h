// Windows text conversions that the host platform's Windows files share.
#pragma once
#if defined(_WIN32)

#include <windows.h>

#include <string>
#include <string_view>

namespace plat::host {

// `text` in code page `page` as wide text (MultiByteToWideChar's flags).
std::wstring Widen(std::string_view text, UINT page, DWORD flags);
// Wide text in `page`; *lossless (when given) is false when some character
// had no form there and became '?'.
std::string Narrow(const std::wstring& wide, UINT page, bool* lossless);

}  // namespace plat::host

#endif
