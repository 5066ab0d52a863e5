// Address helpers of the control.
#include "Address.h"

#include <cwchar>
#include <cwctype>

namespace htmlview {
namespace {

bool IsSchemeStart(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsSchemeChar(wchar_t c) {
    return IsSchemeStart(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

// The length of the address's scheme before its colon; 0 when it has none.
// One letter before a colon is a drive ("C:"), not a scheme.
size_t SchemeLength(const std::wstring& address) {
    if (address.empty() || !IsSchemeStart(address[0])) return 0;
    size_t k = 1;
    while (k < address.size() && IsSchemeChar(address[k])) ++k;
    return k < address.size() && address[k] == L':' && k > 1 ? k : 0;
}

// Where the page's query (or, without one, its fragment) begins; the end
// when it has neither. A res: address's module part is a path that may hold
// either character, so only its last segment is searched.
size_t QueryStart(const std::wstring& base) {
    size_t from = 0;
    if (StartsWithNoCase(base, L"res://")) {
        const size_t slash = base.rfind(L'/');
        from = slash == std::wstring::npos ? 0 : slash;
    }
    const size_t at = base.find_first_of(L"?#", from);
    return at == std::wstring::npos ? base.size() : at;
}

size_t FragmentStart(const std::wstring& base) {
    const size_t query = QueryStart(base);
    const size_t at = base.find(L'#', query);
    return at == std::wstring::npos ? base.size() : at;
}

}  // namespace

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

std::wstring CleanAddress(const std::wstring& text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] <= L' ') ++first;
    while (last > first && text[last - 1] <= L' ') --last;
    std::wstring out;
    out.reserve(last - first);
    for (size_t k = first; k < last; ++k)
        if (text[k] != L'\t' && text[k] != L'\n' && text[k] != L'\r') out += text[k];
    return out;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference) {
    std::wstring ref = CleanAddress(reference);
    if (SchemeLength(ref)) return ref;  // already absolute
    if (ref.empty()) return base.substr(0, FragmentStart(base));
    if (ref[0] == L'#') return base.substr(0, FragmentStart(base)) + ref;
    if (ref[0] == L'?') return base.substr(0, QueryStart(base)) + ref;
    if (ref.compare(0, 2, L"//") == 0) {
        const size_t scheme = SchemeLength(base);
        return scheme ? base.substr(0, scheme + 1) + ref : ref;
    }
    if (ref[0] == L'/' && !StartsWithNoCase(base, L"res://")) {
        size_t scheme = base.find(L"://");
        size_t hostEnd = scheme == std::wstring::npos ? std::wstring::npos : base.find_first_of(L"/?#", scheme + 3);
        return (hostEnd == std::wstring::npos ? base : base.substr(0, hostEnd)) + ref;
    }
    std::wstring directory = base.substr(0, QueryStart(base));
    // A base with a host and no path ("http://host") stands for its root:
    // its last slash is the scheme's, and the reference must not become the host.
    const size_t authority = directory.find(L"://");
    if (authority != std::wstring::npos && directory.find(L'/', authority + 3) == std::wstring::npos)
        directory += L'/';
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

bool PageMayReach(const std::wstring& page, const std::wstring& target) {
    if (StartsWithNoCase(target, L"http://") || StartsWithNoCase(target, L"https://")) return true;
    if (target.size() == 11 && StartsWithNoCase(target, L"about:blank")) return true;
    if (StartsWithNoCase(target, L"file://")) return StartsWithNoCase(page, L"file://");
    if (StartsWithNoCase(target, L"res://")) return StartsWithNoCase(page, L"res://");
    return false;
}

}  // namespace htmlview
