// Painting of the page: its visible text.
#include "ViewWindow.h"
#include "DocumentObject.h"

namespace htmlview {
namespace {

bool IsBlockTag(const std::wstring& tag) {
    static const wchar_t* const blocks[] = {L"p", L"div", L"br", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6",
                                            L"li", L"tr", L"table", L"ul", L"ol", L"pre", L"form", L"hr"};
    for (const wchar_t* b : blocks)
        if (tag == b) return true;
    return false;
}

// The page's visible text with line breaks at block boundaries.
void AppendVisibleText(const Node& node, std::wstring& out) {
    if (node.kind == Node::Kind::Text) {
        for (wchar_t c : node.text) {
            bool space = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xA0;
            if (space) {
                if (!out.empty() && out.back() != L' ' && out.back() != L'\n') out += L' ';
            } else {
                out += c;
            }
        }
        return;
    }
    if (node.kind != Node::Kind::Element && node.kind != Node::Kind::Document) return;
    if (node.tag == L"script" || node.tag == L"style" || node.tag == L"head") return;
    bool block = IsBlockTag(node.tag);
    if (block && !out.empty() && out.back() != L'\n') out += L"\r\n";
    for (const auto& c : node.children) AppendVisibleText(*c, out);
    if (block && !out.empty() && out.back() != L'\n') out += L"\r\n";
}

}  // namespace

void View::Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT area;
    GetClientRect(window, &area);
    InflateRect(&area, -2, -2);
    std::wstring text;
    if (m_document) AppendVisibleText(*m_document->Root(), text);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

}  // namespace htmlview
