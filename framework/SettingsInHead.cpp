#include "framework/SettingsInHead.h"

#include <cwchar>
#include <string>

#include "bridges/ComBoundary.h"
#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/SettingsMarkup.h"

namespace {

// Shorter inner markup cannot hold a comment with settings markup.
constexpr size_t kShortestCommentChild = 7;

bool IsSpace(wchar_t ch) noexcept {
    WORD type = 0;
    return ::GetStringTypeW(CT_CTYPE1, &ch, 1, &type) && (type & C1_SPACE);
}

void Trim(std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
    const size_t length = std::wcslen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Every `from` (not empty) replaced by `to`, left to right; a replacement is
// not searched again. Built by appending, so the work grows with the text.
std::wstring ReplaceAll(const std::wstring& text, const wchar_t* from, const wchar_t* to) {
    const size_t fromLength = std::wcslen(from);
    std::wstring replaced;
    replaced.reserve(text.size());
    size_t copied = 0;
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, copied)) {
        replaced.append(text, copied, at - copied);
        replaced.append(to);
        copied = at + fromLength;
    }
    replaced.append(text, copied, std::wstring::npos);
    return replaced;
}

bool ContainsSupportedNamespace(const wchar_t* text) noexcept {
    for (const wchar_t* const* entry = SupportedNamespaces; *entry; ++entry) {
        if (std::wcsstr(text, *entry)) return true;
    }
    return false;
}

}  // namespace

bool IsSettingsMarkup(const wchar_t* text) noexcept {
    if (!text) return false;
    int state = 0;
    bool prefixSeen = false;
    const wchar_t* p = text;
    while (*p) {
        switch (state) {
        case 0:  // leading white space
            if (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
            else state = 1;
            break;
        case 1:  // before the root tag
            if (*p == L'<') state = 2;
            ++p;
            break;
        case 2:  // start of a name
            if (*p == L'd' || *p == L'w') {
                state = 4;
            } else {
                if (prefixSeen) return false;
                prefixSeen = true;
                state = 3;
            }
            ++p;
            break;
        case 3:  // inside a prefix
            if (*p == L':') state = 2;
            ++p;
            break;
        case 4:  // rest of the root name, then a blank
            if (std::wcsncmp(p, L"indow ", 6) == 0 || std::wcsncmp(p, L"ialog ", 6) == 0) {
                p += 6;
                state = 5;
            } else {
                ++p;
            }
            break;
        default:  // 5: namespace; no later position can do better
            return ContainsSupportedNamespace(p);
        }
    }
    return false;
}

HRESULT ExtractSettingsComment(BSTR innerHtml, CComBSTR& markup) noexcept {
    return ComBoundaryAs(E_OUTOFMEMORY, [&]() -> HRESULT {
        const std::wstring raw(innerHtml ? innerHtml : L"", ::SysStringLen(innerHtml));
        if (raw.size() < kShortestCommentChild) return S_FALSE;
        std::wstring candidate = raw;
        Trim(candidate);
        // Each form needs room for both of its markers: "/*/" or "<!--->"
        // begin and end with them but hold no comment.
        if (StartsWith(candidate, L"/*") && EndsWith(candidate, L"*/")) {
            if (candidate.size() < 4) return S_FALSE;
            candidate = ReplaceAll(candidate, L"&lt;", L"<");
            candidate = ReplaceAll(candidate, L"&gt;", L">");
            candidate = candidate.substr(2, candidate.size() - 4);
        } else if (StartsWith(raw, L"<!--") && EndsWith(candidate, L"-->")) {
            if (candidate.size() < 7) return S_FALSE;
            candidate = candidate.substr(4, candidate.size() - 7);
        } else {
            return S_FALSE;
        }
        Trim(candidate);
        if (!IsSettingsMarkup(candidate.c_str())) return S_FALSE;
        // The whole candidate goes to the reader, a NUL inside included: a
        // copy up to the first NUL would hand on a shorter text than the page
        // wrote, which may read as settings where the whole text does not.
        BSTR copy = ::SysAllocStringLen(candidate.data(), static_cast<UINT>(candidate.size()));
        RETURN_IF_NULL_ALLOC(copy);
        markup.Attach(copy);
        return S_OK;
    });
}

HRESULT FindSettingsMarkupInHead(IHTMLDocument2* document, CComBSTR& markup, ElementWrapFunction wrap) noexcept {
    if (!document || !wrap) return E_POINTER;
    CComPtr<IHTMLElementCollection> all;
    RETURN_IF_FAILED(document->get_all(&all));
    CComPtr<IHTMLElement> head;
    RETURN_IF_FAILED(FindElementByTagName(all, L"head", TagNameFailure::PassesOver, head, wrap));
    if (!head) return S_FALSE;

    CComPtr<IDispatch> childrenObject;
    RETURN_IF_FAILED(head->get_children(&childrenObject));
    CComQIPtr<IHTMLElementCollection> children(childrenObject);
    if (!children) return E_NOINTERFACE;
    return VisitWrappedElements(children, wrap, [&](CComPtr<IHTMLElement>& child) -> HRESULT {
        CComBSTR innerHtml;
        if (FAILED(child->get_innerHTML(&innerHtml))) return S_FALSE;
        return ExtractSettingsComment(innerHtml, markup);
    });
}

HRESULT LoadSettingsFromDocumentHead(ITuloDialogSettings* settings, IHTMLDocument2* document,
                                     ElementWrapFunction wrap) noexcept {
    if (!settings) return E_POINTER;
    CComBSTR markup;
    const HRESULT hr = FindSettingsMarkupInHead(document, markup, wrap);
    if (hr != S_OK) return hr;
    return settings->put_xml(markup);
}
