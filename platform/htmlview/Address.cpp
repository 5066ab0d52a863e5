// Address helpers of the control.
#include "Address.h"

#include <cwchar>
#include <cwctype>

namespace htmlview {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t at) {
    for (size_t k = 0; prefix[k]; ++k) {
        if (at + k >= text.size() || std::towlower(text[at + k]) != std::towlower(prefix[k])) return false;
    }
    return true;
}

std::wstring UnescapePercent(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size() && std::iswxdigit(text[i + 1]) && std::iswxdigit(text[i + 2])) {
            out += static_cast<wchar_t>(std::wcstoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference) {
    size_t colon = reference.find(L':');
    size_t firstSlash = reference.find(L'/');
    if (colon != std::wstring::npos && colon > 1 && (firstSlash == std::wstring::npos || colon < firstSlash))
        return reference;  // already absolute
    std::wstring ref = reference;
    if (!ref.empty() && ref[0] == L'/' && !StartsWithNoCase(base, L"res://")) {
        size_t scheme = base.find(L"://");
        size_t hostEnd = scheme == std::wstring::npos ? std::wstring::npos : base.find(L'/', scheme + 3);
        return (hostEnd == std::wstring::npos ? base : base.substr(0, hostEnd)) + ref;
    }
    std::wstring directory = base;
    size_t query = directory.find_first_of(L"?#", StartsWithNoCase(base, L"res://") ? directory.rfind(L'/') : 0);
    if (query != std::wstring::npos) directory.resize(query);
    size_t slash = directory.rfind(L'/');
    directory = slash == std::wstring::npos ? std::wstring() : directory.substr(0, slash + 1);
    while (true) {
        if (ref.compare(0, 2, L"./") == 0) ref.erase(0, 2);
        else if (ref.compare(0, 3, L"../") == 0) {
            ref.erase(0, 3);
            size_t up = directory.size() > 1 ? directory.rfind(L'/', directory.size() - 2) : std::wstring::npos;
            size_t schemeEnd = directory.find(L"://");
            if (up != std::wstring::npos && (schemeEnd == std::wstring::npos || up > schemeEnd + 2))
                directory.resize(up + 1);
        } else break;
    }
    return directory + ref;
}

}  // namespace htmlview
