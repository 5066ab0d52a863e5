#include "SessionAgent.h"

#include <windows.h>
#include <urlmon.h>

#include <vector>

namespace testing_support {

std::string SessionAgent() {
    DWORD size = 0;
    char probe[1];
    UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, probe, 0, &size, 0);
    if (size == 0) return std::string();
    std::vector<char> buffer(size + 1, '\0');
    DWORD filled = 0;
    // The session answers E_OUTOFMEMORY for a read that fits as well: only
    // the size tells them apart.
    const HRESULT hr = UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, buffer.data(), size, &filled, 0);
    if ((FAILED(hr) && hr != E_OUTOFMEMORY) || filled > size) return "(unread)";
    return std::string(buffer.data());
}

}  // namespace testing_support
