// Layout: block and inline flow of the page in the view's width, word
// wrapping, line breaks and inline replaced boxes (images, form controls).
// Each element keeps its boxes, so a point finds its element and an element
// its place. The layout reads the tree and never changes it; it keeps plain
// pointers to the nodes (as the tree's owners hold them, for the view to
// hand on) and is valid only until the tree changes: the view rebuilds it
// before any answer after a change (View::PageChanged marks it stale).
//
// Every walk is iterative, so deep nesting does not exhaust the stack.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Owners.h"
#include "HtmlTree.h"
#include "Style.h"

namespace htmlview {

// What the layout cannot measure itself: images and form controls. The view answers.
class ReplacedSizes {
public:
    virtual ~ReplacedSizes() = default;
    // True with the size in pixels when `element` is drawn as one box of its own (img, input, select, textarea, button).
    virtual bool SizeOf(const Node& element, SIZE* size) = 0;
};

// The fonts the layout measured with; painting draws with the same ones.
// Owns every font it made; they live as long as the cache, and so do the
// widths measured in them.
class FontCache {
public:
    // The index of the font for this size and weight (made on first use,
    // measured in `dc`).
    size_t Index(HDC dc, int size, bool bold, bool underline);
    HFONT Font(size_t index) const { return m_fonts[index].font.Get(); }
    int Ascent(size_t index) const { return m_fonts[index].ascent; }
    int Descent(size_t index) const { return m_fonts[index].descent; }
    // The width of each start of `text` in the font: extents[i] is the width
    // of text[0, i], as GetTextExtentExPointW answers it. Each character's
    // advance is asked of GDI once per font, 256 neighbouring characters in
    // one call (selecting the font into `dc` for it and back), and summed:
    // text is measured by what it is, not by a call per run. `dc` is left
    // as it was.
    void Extents(HDC dc, size_t index, const wchar_t* text, size_t count, int* extents);

private:
    // The advances of 256 neighbouring characters.
    using AdvancePage = std::array<int, 256>;
    struct Entry {
        int size;
        bool bold;
        bool underline;
        UniqueGdiObject<HFONT> font;
        int ascent;
        int descent;
        // By the character's high byte; a page is measured when first met.
        std::unique_ptr<std::unique_ptr<AdvancePage>[]> advances;
    };
    const AdvancePage& Advances(HDC dc, Entry& entry, wchar_t c);
    std::vector<Entry> m_fonts;
    std::unordered_map<long long, size_t> m_byKey;  // size, weight and underline -> index in m_fonts
    long long m_lastKey = -1;                        // the last key found in m_byKey (-1: none), and its index
    size_t m_lastIndex = 0;
};

// What painting draws, in page coordinates, in painting order. A page may
// have hundreds of thousands of items, each fresh memory: an item is small,
// and its characters lie in its layout's text (PageLayout::TextOf), so a
// fill or a rule carries no string.
struct PaintItem {
    enum class Kind : unsigned char { Fill, BackgroundImage, Text, Image, Replaced };
    PaintItem(Kind k, const RECT& r, Node* n, COLORREF c = 0, size_t f = 0)
        : node(n), rect(r), color(c), font(static_cast<unsigned short>(f)), kind(k) {}

    // The element the item belongs to, as the tree holds it (a point found
    // on the page becomes an event's element, which a script may change).
    Node* node;
    RECT rect;              // the item's box (Text: the top of the rect is the top of the text)
    COLORREF color;         // Fill: its colour; Text: the text colour
    // Text: the characters; Image, BackgroundImage: the address as written.
    // Where they lie in the layout's text; only the layout sets them.
    unsigned textStart = 0;
    unsigned textLength = 0;
    // Text: FontCache index. A font is a size (1 to 400 pixels), a weight
    // and an underline, so a cache holds fewer than kMaxFonts.
    unsigned short font;
    Kind kind;
    BackgroundRepeat repeat = BackgroundRepeat::Repeat;  // BackgroundImage
};
// What an item's font index can name. An item is 40 bytes with it (a page
// of 230,000 rules has as many items, each fresh memory).
constexpr size_t kMaxFonts = 65536;
static_assert(sizeof(PaintItem) <= 40, "a paint item grew");

// The computed styles of one layout, for the next layout of the same tree
// and sheets (PageLayout::Build): each distinct style once, and each element's
// as its index there, in the order the layout met the elements. A page of
// many elements holds a number for each rather than a whole style, which
// under Wine is fresh memory to fault in, twice over as the list grows.
struct LayoutStyles {
    std::vector<ComputedStyle> distinct;
    std::vector<unsigned> ofElement;
};

class PageLayout {
public:
    PageLayout();
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    // Lays out `document` in `width` pixels with the page's sheets; what came
    // before is dropped. `styles`, when given, carries the elements' computed
    // styles from one Build to the next of the same tree and sheets (the
    // view lays a page out again narrower when it needs a scroll bar; a
    // style does not depend on the width): empty, it is filled; filled, it
    // is read instead of styling the page again. The tree and the sheets must
    // not change between the two.
    void Build(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
               LayoutStyles* styles = nullptr);
    // Build, stopped as soon as the page has passed `height` (the bottom of
    // its last block or line is below it). True: the page was laid out
    // whole, as Build lays it out, and is at most `height` high. False: it
    // is higher; the layout may be unfinished, to be built again before any
    // use, and `styles` is then left empty unless the build came to its end.
    // So a view learns that a page needs a scroll bar from its first screen.
    // Trap: a page that passes `height` and climbs back above it with
    // negative margins is taken as higher.
    bool BuildWithin(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced, int height,
                     LayoutStyles* styles = nullptr);
    // Changes with every Build and Clear: what follows the layout (the form
    // fields' windows) compares it to know whether anything moved.
    unsigned Generation() const { return m_generation; }
    // Drops every box (the tree went away). The lists keep their memory for
    // the next page up to a bound (see Layout.cpp), and give back the rest.
    void Clear();

    int Width() const { return m_width; }
    int ContentHeight() const;
    // The page's own background: the body's or the root's background colour
    // (kNoColor when neither has one) and image.
    COLORREF PageBackground() const { return m_pageBackground; }
    const std::wstring& PageBackgroundImage() const { return m_pageBackgroundImage; }
    BackgroundRepeat PageBackgroundRepeat() const { return m_pageBackgroundRepeat; }

    // The deepest element whose box contains the point (page coordinates, i.e. client point + scroll offset); nullptr when none.
    Node* ElementAt(POINT pagePoint) const;
    // The union of the element's boxes in page coordinates; false when it has none (display none, not laid out, not in the page).
    bool BoundsOf(const Node* element, RECT* pageRect) const;

    const std::vector<PaintItem>& Items() const { return m_items; }
    // The characters of one of Items(): valid until the next Build or Clear.
    std::wstring_view TextOf(const PaintItem& item) const {
        return std::wstring_view(m_text.data() + item.textStart, item.textLength);
    }
    FontCache& Fonts() { return m_fonts; }

private:
    struct Builder;
    friend struct Builder;
    // Build's work: false when it stopped past `stopBelow`, with `styles`
    // emptied (what it holds then would mislead a second build).
    bool Lay(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
             LayoutStyles* styles, int stopBelow);

    struct ElementBoxes {
        Node* node;
        RECT block;          // the border box when the element is a block
        unsigned firstItem;  // the items of the element and its descendants: [firstItem, endItem)
        unsigned endItem : 31;
        unsigned hasBlock : 1;
    };

    unsigned m_generation = 0;
    int m_width = 0;
    int m_height = 0;
    COLORREF m_pageBackground = kNoColor;
    std::wstring m_pageBackgroundImage;
    BackgroundRepeat m_pageBackgroundRepeat = BackgroundRepeat::Repeat;
    // Drops every box; `release` gives back the lists' memory past the
    // bound and what a stopped build left.
    void Reset(bool release);
    // The boxes of `element`, nullptr when it has none in this layout.
    const ElementBoxes* BoxesOf(const Node* element) const;

    struct Spare;
    std::unique_ptr<Spare> m_spare;  // left by a build that stopped, for the next
    std::vector<PaintItem> m_items;
    // The items' characters, one after the other (PaintItem::textStart). A
    // text item that grows by a word is the last to have added any.
    std::wstring m_text;
    std::vector<ElementBoxes> m_elements;  // document order
    // BoxesOf's index of m_elements by node, open addressing in one block
    // (an entry is an index in m_elements plus one, 0 an empty slot): a map
    // of its own per element cost a page of many elements a heap block per
    // element, each build. Made on the first question after a build, so a
    // page that nobody asks about (the load) pays nothing for it.
    mutable std::vector<unsigned> m_elementSlots;
    mutable size_t m_elementsIndexed = 0;  // how many of m_elements the slots hold
    FontCache m_fonts;
};

}  // namespace htmlview
