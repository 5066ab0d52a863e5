// Fuzz targets of the HTML view control's stand-in, built from its own
// sources without a window: the parser and serialiser, the cascade, the
// layout, address resolution, byte decoding and image decoding. Every page
// is hostile input; each target checks what the stand-in promises for any
// input (a tree of the stated shape, boxes that are boxes, images within
// their bounds), and the runner holds each input to a time budget linear in
// its size.
#include "FuzzTargets.h"
#include "FuzzMutator.h"

#include "Address.h"
#include "Decode.h"
#include "FieldLook.h"
#include "FormEncode.h"
#include "HtmlTree.h"
#include "ImageDecode.h"
#include "Layout.h"
#include "Style.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <unordered_set>

namespace fuzz {
namespace {

size_t g_maxNesting = 100000;
// Pages with a tree deeper than this are counted apart ("laid-out-deep"), so
// that a run shows it reached them.
constexpr size_t kDeepTree = 1000;
// The stage of the input being run, read by the watchdog on a crash or a hang.
const char* volatile g_stage = nullptr;
const char* CurrentStage() { return g_stage; }

std::string Printable(const std::wstring& text, size_t limit = 60) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
        const wchar_t ch = text[i];
        if (ch >= 0x20 && ch < 0x7F) out += static_cast<char>(ch);
        else {
            char escaped[12];
            snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(ch));
            out += escaped;
        }
    }
    if (out.size() >= limit) out += "...";
    return out;
}

std::vector<std::wstring> ReadSeeds(const std::wstring& folder) {
    std::vector<std::wstring> seeds;
    for (auto& file : ReadFolder(folder)) seeds.push_back(std::move(file.second));
    return seeds;
}

// ---------------------------------------------------------------------------
// Awkward shapes of a page, each one a few kilobytes to a few hundred.

std::wstring Repeat(const std::wstring& unit, size_t times) {
    std::wstring text;
    text.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// A length that no page needs: huge, negative, with exponents and fractions.
std::wstring WildLength(Random& rng) {
    static const wchar_t* const kNumbers[] = {
        L"-2147483648", L"2147483647", L"4294967296", L"-99999999999", L"1e30", L"-1e30", L"1e308", L"-1e309",
        L"1e-30", L"nan", L"inf", L"-0", L"99999", L"-99999", L"0.5", L"-3000000", L"1073741824", L"-1073741824",
    };
    static const wchar_t* const kUnits[] = {L"px", L"%", L"em", L"", L"pt"};
    return std::wstring(kNumbers[rng.Below(sizeof(kNumbers) / sizeof(kNumbers[0]))]) +
           kUnits[rng.Below(sizeof(kUnits) / sizeof(kUnits[0]))];
}

std::wstring WildDeclarations(Random& rng) {
    static const wchar_t* const kProperties[] = {
        L"margin", L"margin-top", L"margin-bottom", L"margin-left", L"margin-right", L"padding", L"padding-top",
        L"padding-left", L"font-size", L"padding-bottom",
    };
    std::wstring text;
    const size_t count = rng.Skewed(6);
    for (size_t i = 0; i < count; ++i) {
        text += kProperties[rng.Below(sizeof(kProperties) / sizeof(kProperties[0]))];
        text += L":" + WildLength(rng);
        if (rng.OneIn(3)) text += L" " + WildLength(rng);
        text += L";";
    }
    if (rng.OneIn(3)) text += L"background:#336699 url(tile.gif) repeat;";
    return text;
}

void PageShape(Random& rng, std::wstring& page) {
    const size_t at = rng.Below(page.size() + 1);
    std::wstring shape;
    switch (rng.Below(7)) {
    case 0: {  // deep nesting, closed or not
        static const wchar_t* const kTags[] = {L"div", L"p", L"span", L"b", L"li", L"table", L"td", L"a", L"form"};
        const std::wstring tag = kTags[rng.Below(sizeof(kTags) / sizeof(kTags[0]))];
        const size_t depth = rng.Skewed(g_maxNesting);
        shape = Repeat(L"<" + tag + L">", depth) + L"x";
        if (!rng.OneIn(3)) shape += Repeat(L"</" + tag + L">", depth);
        break;
    }
    case 1: {  // open elements, then a long run of siblings that close a paragraph
        static const wchar_t* const kClosers[] = {L"<h1>x</h1>", L"<hr>", L"<td>", L"<p>", L"<div>", L"<h3>", L"<li>"};
        const size_t open = rng.Skewed(std::min<size_t>(g_maxNesting, 20000));
        shape = Repeat(rng.OneIn(2) ? L"<div>" : L"<span>", open) +
                Repeat(kClosers[rng.Below(sizeof(kClosers) / sizeof(kClosers[0]))],
                       rng.Skewed(40000));
        break;
    }
    case 2: {  // a style sheet with long selector lists, and elements they match
        const size_t selectors = rng.Skewed(3000);
        const size_t rules = rng.Skewed(40);
        std::wstring sheet = L"<style>";
        for (size_t r = 0; r < rules; ++r) {
            for (size_t s = 0; s < selectors; ++s) {
                if (s) sheet += L",";
                sheet += (s % 3 == 0 ? L".c" : s % 3 == 1 ? L"div #i" : L"p span.c") + std::to_wstring(s % 97);
            }
            sheet += L"{color:#123456;margin:1px}";
        }
        sheet += L"</style>";
        shape = sheet + Repeat(L"<p class=\"c1 c2 c3\" id=i4><span class=c5>x</span></p>", rng.Skewed(5000));
        break;
    }
    case 3:  // lengths no page needs, in attributes and in a sheet
        shape = L"<div style=\"" + WildDeclarations(rng) + L"\"><p style=\"" + WildDeclarations(rng) +
                L"\">text</p><img src=a.gif width=" + WildLength(rng) + L" height=" + WildLength(rng) +
                L"></div><style>p{" + WildDeclarations(rng) + L"}</style>";
        shape = Repeat(shape, rng.Skewed(200));
        break;
    case 4: {  // many subresources
        static const wchar_t* const kUnits[] = {
            L"<img src=\"i.gif\">", L"<link rel=stylesheet href=\"s.css\">", L"<script src=\"j.js\"></script>",
            L"<img src=\"file:///c:/x.gif\">", L"<input type=image src=\"res://x/y\">",
        };
        shape = Repeat(kUnits[rng.Below(sizeof(kUnits) / sizeof(kUnits[0]))], rng.Skewed(20000));
        break;
    }
    case 5:  // a background image on a box with a huge negative margin
        shape = L"<div style=\"background:url(t.gif) repeat;margin:" + WildLength(rng) + L" " + WildLength(rng) +
                L"\">" + Repeat(L"<p>line of text</p>", rng.Skewed(2000)) + L"</div>";
        break;
    default: {  // long runs of form fields and buttons
        static const wchar_t* const kFields[] = {L"<input name=a value=b>", L"<button>caption</button>",
                                                 L"<select><option>x<option>y</select>", L"<textarea>t</textarea>"};
        shape = L"<form>" + Repeat(kFields[rng.Below(4)], rng.Skewed(5000)) + L"</form>";
        break;
    }
    }
    page.insert(at, shape);
}

// ---------------------------------------------------------------------------
// Sizes of replaced boxes as the view gives them: an image from its width and
// height attributes (clamped to 10000 as the view clamps them), a field a
// fixed box.

class Sizes : public htmlview::ReplacedSizes {
public:
    bool SizeOf(const htmlview::Node& element, SIZE* size) override {
        static const wchar_t* const kReplaced[] = {L"img", L"input", L"select", L"textarea", L"button"};
        bool replaced = false;
        for (const wchar_t* tag : kReplaced) replaced = replaced || element.tag == tag;
        if (!replaced) return false;
        *size = SIZE{60, 20};
        if (element.tag == L"img") {
            size->cx = Side(element.Attribute(L"width"), 16);
            size->cy = Side(element.Attribute(L"height"), 16);
        }
        return true;
    }

private:
    static LONG Side(const std::wstring* text, LONG fallback) {
        if (!text) return fallback;
        const long long value = _wcstoi64(text->c_str(), nullptr, 10);
        return static_cast<LONG>(std::max(0LL, std::min(value, 10000LL)));
    }
};

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Paints the items that show at one scroll position, as the view paints them
// (images other than their box are the image store's and are not reached;
// form fields as the page paints them before they have windows).
// Every brush and selection has its owner from base/Owners.h.
void PaintAt(htmlview::PageLayout& layout, HDC dc, const RECT& client, int scrollY) {
    using htmlview::PaintItem;
    {
        UniqueGdiObject<HBRUSH> page(::CreateSolidBrush(RGB(255, 255, 255)));
        if (page) ::FillRect(dc, &client, page.Get());
    }
    ::SetBkMode(dc, TRANSPARENT);
    ScopedSelectObject fontSelection(dc);
    for (const PaintItem& item : layout.Items()) {
        RECT rect = item.rect;
        ::OffsetRect(&rect, 0, -scrollY);
        if (!Intersects(rect, client)) continue;
        switch (item.kind) {
        case PaintItem::Kind::Fill: {
            UniqueGdiObject<HBRUSH> brush(::CreateSolidBrush(item.color));
            if (brush) ::FillRect(dc, &rect, brush.Get());
            break;
        }
        case PaintItem::Kind::Text: {
            fontSelection.Select(layout.Fonts().Font(item.font));
            ::SetTextColor(dc, item.color);
            const std::wstring_view text = layout.TextOf(item);
            ::ExtTextOutW(dc, rect.left, rect.top, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
            break;
        }
        case PaintItem::Kind::Replaced:
            // A form field as the page paints it before it has a window.
            if (item.node && htmlview::PaintFieldLook(dc, *item.node, rect)) break;
            ::DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
            break;
        case PaintItem::Kind::Image:
        case PaintItem::Kind::BackgroundImage:
            ::DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
            break;
        }
    }
}

bool SaneRect(const RECT& rect) { return rect.right >= rect.left && rect.bottom >= rect.top; }

std::string RectText(const RECT& rect) {
    char text[96];
    snprintf(text, sizeof(text), "{%ld,%ld,%ld,%ld}", static_cast<long>(rect.left), static_cast<long>(rect.top),
             static_cast<long>(rect.right), static_cast<long>(rect.bottom));
    return text;
}

// Lays the page out in `width` and checks its boxes: a height that is no
// height, a box whose sides crossed (a sum that wrapped), a point that finds
// an element outside the page, an element whose bounds are no box.
std::string LayOutAndPaint(const htmlview::Node& document, const htmlview::StyleSheets& sheets,
                           const std::vector<std::shared_ptr<htmlview::Node>>& elements, int width) {
    htmlview::PageLayout layout;
    Sizes sizes;
    g_stage = width < 500 ? "layout (240)" : "layout (1024)";
    layout.Build(document, sheets, width, sizes);
    g_stage = "layout checks";
    char where[64];
    snprintf(where, sizeof(where), "layout at width %d: ", width);
    if (layout.Width() != width) return std::string(where) + "the layout has width " + std::to_string(layout.Width());
    const int height = layout.ContentHeight();
    // Boxes whose sides crossed: a sum of huge lengths wrapped.
    if (height < 0) return std::string(where) + "content height " + std::to_string(height);
    for (size_t i = 0; i < layout.Items().size(); ++i) {
        const RECT& rect = layout.Items()[i].rect;
        if (!SaneRect(rect))
            return std::string(where) + "item " + std::to_string(i) + " has the box " + RectText(rect);
    }
    // An element's bounds join the items of all it holds, so asking every
    // element of a deep tree costs depth times items: at most 1000 of them,
    // spread over the page, are asked.
    const size_t stride = elements.size() / 1000 + 1;
    for (size_t i = 0; i < elements.size(); i += stride) {
        RECT bounds;
        if (layout.BoundsOf(elements[i].get(), &bounds) && !SaneRect(bounds))
            return std::string(where) + "element " + std::to_string(i) + " <" + Printable(elements[i]->tag) +
                   "> has the bounds " + RectText(bounds);
    }
    std::unordered_set<const htmlview::Node*> inPage;
    for (const auto& element : elements) inPage.insert(element.get());
    const POINT points[] = {{0, 0}, {width / 2, 10}, {width - 1, height / 2}, {width / 3, height - 1}};
    for (const POINT& point : points) {
        const htmlview::Node* hit = layout.ElementAt(point);
        if (hit && !inPage.count(hit))
            return std::string(where) + "ElementAt(" + std::to_string(point.x) + "," + std::to_string(point.y) +
                   ") found an element that is not in the page";
    }
    const RECT client{0, 0, width, 320};
    // The memory DC goes last: the bitmap's selection ends before the bitmap.
    UniqueMemoryDC memory(::CreateCompatibleDC(nullptr));
    UniqueBitmap bitmap;
    if (memory) {
        const HDC screen = ::GetDC(nullptr);
        bitmap.Reset(::CreateCompatibleBitmap(screen, width, 320));
        ::ReleaseDC(nullptr, screen);
    }
    ScopedSelectObject bitmapSelection(memory.Get());
    if (!bitmap || !bitmapSelection.Select(bitmap.Get())) return std::string(where) + "no memory DC";
    g_stage = "paint";
    PaintAt(layout, memory.Get(), client, 0);
    if (height > 320) PaintAt(layout, memory.Get(), client, height / 2);
    g_stage = "freeing the layout";
    return std::string();
}

Verdict RunPage(const std::wstring& input) {
    using htmlview::Node;
    g_stage = "parse";
    const std::shared_ptr<Node> document = htmlview::ParseDocument(input);
    if (!document || document->kind != Node::Kind::Document) return {"no-document", "ParseDocument gave no document"};
    // One html element holding a head and a body.
    std::shared_ptr<Node> html;
    for (const auto& child : document->children)
        if (child->IsElement()) {
            if (html) return {"tree", "the document has more than one element child"};
            html = child;
        }
    if (!html || html->tag != L"html") return {"tree", "the document has no html element"};
    std::vector<std::wstring> sections;
    for (const auto& child : html->children)
        if (child->IsElement()) sections.push_back(child->tag);
    if (sections.size() != 2 || sections[0] != L"head" || sections[1] != L"body")
        return {"tree", "the html element does not hold exactly a head and a body"};

    // Every element in document order, against a walk of its own, and each
    // child's parent is the node that holds it.
    g_stage = "tree walk";
    std::vector<std::shared_ptr<Node>> walked;
    size_t depth = 0;
    std::vector<std::pair<std::shared_ptr<Node>, size_t>> stack{{document, 0}};
    while (!stack.empty()) {
        const std::shared_ptr<Node> node = stack.back().first;
        const size_t level = stack.back().second;
        stack.pop_back();
        depth = std::max(depth, level);
        if (node != document) walked.push_back(node);
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            if ((*child)->Parent() != node) return {"tree", "a child whose parent is another node"};
            if ((*child)->IsElement()) stack.emplace_back(*child, level + 1);
        }
    }
    // The walks of the tree (elements, text, markup), whatever its depth.
    std::vector<std::shared_ptr<Node>> elements;
    g_stage = "CollectElements";
    htmlview::CollectElements(document, elements);
    if (elements != walked)
        return {"tree", "CollectElements gave " + std::to_string(elements.size()) +
                            " elements, not those of the tree in document order (" + std::to_string(walked.size()) + ")"};
    g_stage = "InnerText";
    const std::wstring text = document->InnerText();
    g_stage = "OuterMarkup";
    const std::wstring markup = document->OuterMarkup();
    g_stage = "markup read again";
    // The markup printed reads back as the same elements.
    std::vector<std::shared_ptr<Node>> again;
    htmlview::CollectElements(htmlview::ParseDocument(markup), again);
    if (again.size() != elements.size())
        return {"round-trip", "the page's markup read again holds " + std::to_string(again.size()) +
                                  " elements instead of " + std::to_string(elements.size())};

    g_stage = "style sheets";
    htmlview::StyleSheets sheets;
    htmlview::CollectSheets(*document, L"http://127.0.0.1/dir/page.html", {}, sheets);
    for (int width : {240, 1024}) {
        const std::string problem = LayOutAndPaint(*document, sheets, elements, width);
        if (!problem.empty()) return {"layout", problem};
    }
    g_stage = "freeing the tree";
    if (depth > kDeepTree) return {"laid-out-deep", std::string()};
    return {elements.size() > 3 ? "laid-out" : "laid-out-small", std::string()};
}

// ---------------------------------------------------------------------------
// A style sheet over a small tree.

const wchar_t kDefaultTree[] =
    L"<div id=a class=\"b c\"><p class=d style=\"color:red\">x<span id=e>y</span></p><h1>t</h1>"
    L"<ul><li class=b>i</li></ul><img src=a.gif><a href=x>l</a></div>";

void StyleShape(Random& rng, std::wstring& input) {
    std::wstring shape;
    switch (rng.Below(3)) {
    case 0: {  // one rule with a long selector list
        const size_t count = rng.Skewed(20000);
        for (size_t i = 0; i < count; ++i) shape += (i ? L",div .b p#e" : L"div .b p#e") + std::to_wstring(i % 13);
        shape += L"{margin:1px}";
        break;
    }
    case 1:  // many rules that all match
        shape = Repeat(L".b{color:#010203} div{margin:" + WildLength(rng) + L"} ", rng.Skewed(20000));
        break;
    default:  // a long descendant chain, and lengths no page needs
        shape = Repeat(L"div ", rng.Skewed(std::min<size_t>(g_maxNesting, 20000))) + L"p{" + WildDeclarations(rng) + L"}";
        break;
    }
    const size_t separator = input.find(kChildSeparator);
    input.insert(rng.Below((separator == std::wstring::npos ? input.size() : separator) + 1), shape);
}

Verdict RunStyle(const std::wstring& input) {
    using htmlview::Node;
    const size_t separator = input.find(kChildSeparator);
    const std::wstring sheetText = input.substr(0, separator);
    const std::wstring body = separator == std::wstring::npos ? kDefaultTree : input.substr(separator + 1);
    htmlview::StyleSheets sheets;
    g_stage = "sheet parse";
    sheets.Add(sheetText);
    // Each selector of a list makes at most one rule.
    const size_t selectors = static_cast<size_t>(std::count(sheetText.begin(), sheetText.end(), L',')) +
                             static_cast<size_t>(std::count(sheetText.begin(), sheetText.end(), L'{'));
    if (sheets.RuleCount() > selectors)
        return {"rules", std::to_string(sheets.RuleCount()) + " rules from a text with " + std::to_string(selectors) +
                             " selector lists and commas"};
    g_stage = "tree parse";
    const std::shared_ptr<Node> document = htmlview::ParseDocument(body);
    g_stage = "cascade";
    // The computed styles from the root down, as the layout computes them.
    struct Pending {
        const Node* node;
        htmlview::ComputedStyle parent;
    };
    std::vector<Pending> stack{{document.get(), htmlview::ComputedStyle()}};
    size_t computed = 0;
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        htmlview::ComputedStyle style = pending.parent;
        if (pending.node->IsElement()) {
            style = sheets.Compute(*pending.node, pending.parent);
            ++computed;
            if (style.fontSize < 1 || style.fontSize > 400)
                return {"style", "font size " + std::to_string(style.fontSize) + " for <" + Printable(pending.node->tag) + ">"};
        }
        for (const auto& child : pending.node->children)
            if (child->IsElement()) stack.push_back({child.get(), style});
    }
    return {sheets.RuleCount() ? "rules" : "no-rules", std::string()};
}

// ---------------------------------------------------------------------------
// An address resolved against a base, and the text decoders.

const wchar_t kDefaultBase[] = L"http://127.0.0.1:8080/dir/sub/page.html?q=1#top";

void AddressShape(Random& rng, std::wstring& input) {
    static const wchar_t* const kPieces[] = {
        L"../", L"./", L"//", L"?", L"#", L"%", L"%2", L"%41", L"%zz", L"\t", L"\r\n", L" ", L"\\", L":", L"@",
        L"javascript:", L"file:///c:/", L"res://velmora60.exe/", L"http://", L"//evil.example/", L"?only", L"&#10;",
        L"&amp;", L"&#x110000;", L"&#xD800;",
    };
    std::wstring run;
    const std::wstring piece = kPieces[rng.Below(sizeof(kPieces) / sizeof(kPieces[0]))];
    run = Repeat(piece, rng.Skewed(50000));
    input.insert(rng.Below(input.size() + 1), run);
}

// The origin ("scheme://host:port") of an http or https address; empty for any other.
std::wstring OriginOf(const std::wstring& address) {
    if (!htmlview::StartsWithNoCase(address, L"http://") && !htmlview::StartsWithNoCase(address, L"https://"))
        return std::wstring();
    const size_t hostStart = address.find(L"://") + 3;
    const size_t hostEnd = address.find_first_of(L"/?#", hostStart);
    if (hostEnd == hostStart) return std::wstring();
    return address.substr(0, hostEnd == std::wstring::npos ? address.size() : hostEnd);
}

bool HasScheme(const std::wstring& reference) {
    const size_t colon = reference.find(L':');
    if (colon == std::wstring::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t ch = reference[i];
        const bool letter = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z');
        if (!letter && (i == 0 || !((ch >= L'0' && ch <= L'9') || ch == L'+' || ch == L'-' || ch == L'.'))) return false;
    }
    return true;
}

bool ValidUtf16(const std::wstring& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t ch = text[i];
        if (ch >= 0xD800 && ch <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (ch >= 0xDC00 && ch <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The UTF-8 a form sends of `text`: the platform's conversion, with each line
// feed not after a carriage return sent as CR LF.
std::string FormUtf8(const std::wstring& text) {
    std::string utf8;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (size > 0) {
        utf8.resize(static_cast<size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                              nullptr);
    }
    std::string lines;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) lines += '\r';
        lines += utf8[i];
    }
    return lines;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;  // lower case is not what the encoder writes
}

// One encoded name or value read back: false when it holds anything but the
// form's unreserved characters, '+' and "%XX".
bool FormDecode(const std::string& encoded, std::string* decoded) {
    decoded->clear();
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char ch = encoded[i];
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '_' || ch == '.' || ch == '*') {
            *decoded += ch;
        } else if (ch == '+') {
            *decoded += ' ';
        } else if (ch == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
                   HexValue(encoded[i + 2]) >= 0) {
            *decoded += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The input as a form: its pieces between separators are names and values in
// turn (a last name without a value gets an empty one). The encoding has '='
// and '&' only between them, and each piece reads back as its UTF-8.
std::string CheckFormEncoding(const std::wstring& input) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    size_t start = 0;
    for (bool name = true;; name = !name) {
        const size_t end = input.find(kChildSeparator, start);
        const std::wstring piece = input.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (name) entries.emplace_back(piece, std::wstring());
        else entries.back().second = piece;
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    const std::string encoded = htmlview::FormEncodeEntries(entries);
    size_t at = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t end = i + 1 < entries.size() ? encoded.find('&', at) : encoded.size();
        if (end == std::string::npos) return "entry " + std::to_string(i) + ": fewer '&' than entries between them";
        const std::string entry = encoded.substr(at, end - at);
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) return "entry " + std::to_string(i) + ": no '='";
        std::string name, value;
        if (!FormDecode(entry.substr(0, equals), &name) || !FormDecode(entry.substr(equals + 1), &value))
            return "entry " + std::to_string(i) + ": a character neither unreserved nor escaped: " +
                   entry.substr(0, 60);
        if (name != FormUtf8(entries[i].first)) return "entry " + std::to_string(i) + ": the name does not decode back";
        if (value != FormUtf8(entries[i].second))
            return "entry " + std::to_string(i) + ": the value does not decode back";
        at = end + 1;
    }
    return std::string();
}

Verdict RunAddress(const std::wstring& input) {
    const size_t separator = input.find(kChildSeparator);
    const std::wstring base = separator == std::wstring::npos ? kDefaultBase : input.substr(0, separator);
    const std::wstring given = separator == std::wstring::npos ? input : input.substr(separator + 1);
    const std::wstring resolved = htmlview::ResolveUrl(base, given);
    // As a browser reads an address: blanks and controls around it dropped,
    // tabs and line breaks inside it removed.
    size_t first = 0, last = given.size();
    while (first < last && given[first] <= L' ') ++first;
    while (last > first && given[last - 1] <= L' ') --last;
    std::wstring reference;
    for (size_t k = first; k < last; ++k)
        if (given[k] != L'\t' && given[k] != L'\n' && given[k] != L'\r') reference += given[k];
    const std::wstring origin = OriginOf(base);
    const bool schemeRelative = reference.compare(0, 2, L"//") == 0;

    if (HasScheme(reference) && resolved != reference)
        return {"absolute", "an absolute reference changed: " + Printable(resolved)};
    // A relative reference against a web page stays on that page's origin.
    if (!origin.empty() && !HasScheme(reference) && !schemeRelative) {
        const bool sameOrigin = resolved.compare(0, origin.size(), origin) == 0 &&
                                (resolved.size() == origin.size() || resolved[origin.size()] == L'/' ||
                                 resolved[origin.size()] == L'?' || resolved[origin.size()] == L'#');
        if (!sameOrigin)
            return {"origin", "a relative reference left the page's origin " + Printable(origin) + ": " +
                                  Printable(resolved)};
    }
    if (!origin.empty() && !HasScheme(reference)) {
        const std::wstring scheme = origin.substr(0, origin.find(L':') + 1);
        if (schemeRelative && reference.find(L'\\') == std::wstring::npos &&
            resolved.compare(0, scheme.size() + reference.size(), scheme + reference) != 0)
            return {"scheme-relative", "//host/path resolved as a path: " + Printable(resolved)};
        if (!reference.empty() && reference[0] == L'?') {
            const std::wstring document = base.substr(0, base.find_first_of(L"?#"));
            if (resolved != document + reference)
                return {"query-only", "a query-only reference did not keep the document: " + Printable(resolved)};
        }
        // A document's own address never holds them (it was cleaned when
        // it was navigated to): only a base without them is held to it.
        if (base.find_first_of(L"\t\r\n") == std::wstring::npos &&
            resolved.find_first_of(L"\t\r\n") != std::wstring::npos)
            return {"blanks", "tabs or line breaks left inside the address: " + Printable(resolved)};
    }

    // Decoding never makes text longer than what it decodes.
    const std::wstring unescaped = htmlview::UnescapePercent(reference);
    if (unescaped.size() > reference.size()) return {"unescape", "UnescapePercent made the text longer"};
    const std::wstring decoded = htmlview::DecodeEntities(reference);
    if (decoded.size() > reference.size()) return {"entities", "DecodeEntities made the text longer"};
    // The text's UTF-8 bytes read back as the text.
    if (ValidUtf16(reference) && !reference.empty() && reference[0] != 0xFEFF) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, reference.data(), static_cast<int>(reference.size()),
                                               nullptr, 0, nullptr, nullptr);
        std::vector<char> bytes(static_cast<size_t>(std::max(size, 0)));
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, reference.data(), static_cast<int>(reference.size()), bytes.data(), size,
                                  nullptr, nullptr);
        if (htmlview::DecodeBytes(bytes) != reference) return {"bytes", "UTF-8 bytes did not decode to their text"};
    }
    const std::string form = CheckFormEncoding(input);
    if (!form.empty()) return {"form", form};
    return {resolved == reference ? "unchanged" : "resolved", std::string()};
}

// ---------------------------------------------------------------------------
// An image through the imaging component.

// The sides a known header declares (BMP, PNG); false for any other (a GIF's
// screen size is not its first frame's).
bool DeclaredSides(const unsigned char* bytes, size_t count, long long* width, long long* height) {
    if (count >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
        int32_t w, h;
        memcpy(&w, bytes + 18, 4);
        memcpy(&h, bytes + 22, 4);
        *width = w;
        *height = h < 0 ? -static_cast<long long>(h) : h;
        return true;
    }
    if (count >= 24 && memcmp(bytes, "\x89PNG", 4) == 0) {
        *width = static_cast<long long>(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        *height = static_cast<long long>(bytes[20]) << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23];
        return true;
    }
    return false;
}

void ImageShape(Random& rng, std::wstring& input) {
    if (input.size() < 13) return;
    auto* bytes = reinterpret_cast<unsigned char*>(&input[0]);
    static const uint32_t kSides[] = {0, 1, 4096, 4097, 65535, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 2000, 5000};
    const uint32_t side = kSides[rng.Below(sizeof(kSides) / sizeof(kSides[0]))];
    const bool first = rng.OneIn(2);
    if (input.size() >= 13 && bytes[0] == 'B' && bytes[1] == 'M') {
        memcpy(bytes + (first ? 18 : 22), &side, 4);
    } else if (memcmp(bytes, "GIF8", 4) == 0) {
        bytes[first ? 6 : 8] = static_cast<unsigned char>(side);
        bytes[first ? 7 : 9] = static_cast<unsigned char>(side >> 8);
    } else if (input.size() >= 12 && memcmp(bytes, "\x89PNG", 4) == 0) {
        unsigned char* at = bytes + (first ? 16 : 20);
        at[0] = static_cast<unsigned char>(side >> 24);
        at[1] = static_cast<unsigned char>(side >> 16);
        at[2] = static_cast<unsigned char>(side >> 8);
        at[3] = static_cast<unsigned char>(side);
    } else {  // a run of one byte value inside the data
        const size_t at = rng.Below(input.size());
        input.insert(at, std::wstring(rng.Skewed(20000), static_cast<wchar_t>(rng.Below(0x10000))));
    }
}

Verdict RunImage(const std::wstring& input) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    const size_t count = input.size() * sizeof(wchar_t);
    long long declaredWidth = 0, declaredHeight = 0;
    const bool declared = DeclaredSides(bytes, count, &declaredWidth, &declaredHeight);
    std::unique_ptr<htmlview::DecodedImage> image = htmlview::DecodedImage::Decode(bytes, count);
    if (!image) return {"refused", std::string()};
    const SIZE size = image->Size();
    const auto side = static_cast<LONG>(htmlview::kMaxImageSide);
    if (size.cx < 1 || size.cy < 1 || size.cx > side || size.cy > side)
        return {"decoded", "an image of " + std::to_string(size.cx) + " x " + std::to_string(size.cy) +
                               " passed the bounds"};
    if (declared && (declaredWidth > side || declaredHeight > side))
        return {"decoded", "a header declaring " + std::to_string(declaredWidth) + " x " +
                               std::to_string(declaredHeight) + " was decoded"};
    const HBITMAP bitmap = image->Bitmap();
    DIBSECTION section = {};
    if (::GetObjectW(bitmap, sizeof(section), &section) != sizeof(section))
        return {"decoded", "the image's bitmap is no DIB section"};
    if (section.dsBm.bmWidth != size.cx || std::abs(section.dsBm.bmHeight) != size.cy ||
        section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits)
        return {"decoded", "the bitmap is not the image's size in 32 bits"};
    image.reset();
    if (::GetObjectType(bitmap) != 0) return {"decoded", "the bitmap outlived its image"};
    return {"decoded", std::string()};
}

}  // namespace

void SetMaxNesting(size_t levels) {
    g_maxNesting = std::max<size_t>(1, levels);
    SetMutatorMaxNesting(std::min<size_t>(g_maxNesting, 20000));
}

Target PageTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "page";
    target.seeds = ReadSeeds(corpusFolder + L"\\html");
    target.tokens = {L"<p>", L"</p>", L"<div>", L"</div>", L"<h1>", L"<hr>", L"<br>", L"<table>", L"<td>", L"<tr>",
                     L"<li>", L"<img src=a.gif>", L"<input>", L"<select>", L"<option>", L"<textarea>", L"<button>",
                     L"<script>", L"</script>", L"<style>", L"</style>", L"<!--", L"-->", L"&nbsp;", L"&#0;",
                     L"style=\"margin:-99999999px\"", L"class=a", L"id=b", L"<base href=//x/>", L"<form>",
                     L"<a href=x>", L"<link rel=stylesheet href=s.css>", L"\xFEFF", L"<plaintext>", L"<xmp>",
                     L"font-size:1e30px", L"<b>", L"<span>", L"</html>", L"<body>", L"<head>"};
    target.run = RunPage;
    target.stage = CurrentStage;
    target.shape = PageShape;
    target.budgetBaseMs = 1500;
    target.budgetMsPer1000Units = 40;
    return target;
}

Target StyleTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "style";
    target.seeds = ReadSeeds(corpusFolder + L"\\style");
    target.tokens = {L"{", L"}", L";", L":", L",", L" ", L".", L"#", L"*", L"@media", L"/*", L"*/", L"url(",
                     L")", L"!important", L"margin", L"padding", L"font-size", L"color", L"background",
                     L"display:none", L"2147483648px", L"-1e30px", L"1e308%", L"em", L"rgb(", L"#fff", L"\\",
                     std::wstring(1, kChildSeparator)};
    target.run = RunStyle;
    target.stage = CurrentStage;
    target.shape = StyleShape;
    target.budgetBaseMs = 1000;
    target.budgetMsPer1000Units = 20;
    return target;
}

Target AddressTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "address";
    target.seeds = ReadSeeds(corpusFolder + L"\\address");
    target.tokens = {L"http://", L"https://", L"file:///", L"res://", L"../", L"./", L"//", L"?", L"#", L"%20",
                     L"%", L"&amp;", L"&#65;", L"&#x1F600;", L"\t", L"\n", L"javascript:",
                     std::wstring(1, kChildSeparator)};
    target.run = RunAddress;
    target.shape = AddressShape;
    target.budgetBaseMs = 300;
    target.budgetMsPer1000Units = 10;
    return target;
}

Target ImageTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "image";
    target.seeds = ReadSeeds(corpusFolder + L"\\image");
    target.run = RunImage;
    target.shape = ImageShape;
    // A small file may declare a 4096 x 4096 image: decoding it is bounded
    // by the side limit, not by the input's size.
    target.budgetBaseMs = 4000;
    target.budgetMsPer1000Units = 10;
    return target;
}

}  // namespace fuzz
