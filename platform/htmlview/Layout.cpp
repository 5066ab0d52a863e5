// Layout of the page: see Layout.h.
#include "Layout.h"

namespace htmlview {

FontCache::~FontCache() {
    for (Entry& entry : m_fonts)
        if (entry.font) DeleteObject(entry.font);
}

size_t FontCache::Index(int size, bool bold, bool underline) {
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i].size == size && m_fonts[i].bold == bold && m_fonts[i].underline == underline) return i;
    HFONT font = CreateFontW(-size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                             L"Tahoma");
    m_fonts.push_back(Entry{size, bold, underline, font});
    return m_fonts.size() - 1;
}

PageLayout::PageLayout() = default;
PageLayout::~PageLayout() = default;

void PageLayout::Clear() {
    m_items.clear();
    m_elements.clear();
    m_elementIndex.clear();
    m_height = 0;
    m_pageBackground = kNoColor;
    m_pageBackgroundImage.clear();
}

void PageLayout::Build(const Node&, const StyleSheets&, int width, ReplacedSizes&) {
    Clear();
    m_width = width;
}

int PageLayout::ContentHeight() const { return m_height; }

Node* PageLayout::ElementAt(POINT) const { return nullptr; }

bool PageLayout::BoundsOf(const Node*, RECT*) const { return false; }

}  // namespace htmlview
