// The fonts the layout measures with and painting draws with (see
// FontCache in Layout.h).
//
// Contract: each font is made once per cache and lives as long as it; each
// character's advance is asked of GDI once per font (256 neighbouring ones a
// call), so measuring text costs its length, not a call into Wine's GDI per
// run.
//
// Traps: the DC a caller lends is left as it came (every selection is
// scoped); a font GDI cannot make or measure still lays out, with the
// metrics of its size, so a page never fails for want of a font.
#include "Layout.h"

#include <algorithm>

namespace htmlview {

size_t FontCache::Index(HDC dc, int size, bool bold, bool underline) {
    const long long key = static_cast<long long>(size) * 4 + (bold ? 2 : 0) + (underline ? 1 : 0);
    // Most elements and texts are in the font of the one before them.
    if (key == m_lastKey) return m_lastIndex;
    auto known = m_byKey.find(key);
    if (known != m_byKey.end()) {
        m_lastKey = key;
        m_lastIndex = known->second;
        return known->second;
    }
    UniqueGdiObject<HFONT> font(CreateFontW(-size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline, FALSE,
                                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                            DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
    TEXTMETRICW metrics = {};
    {
        ScopedSelectObject select(dc);
        if (font && select.Select(font.Get())) GetTextMetricsW(dc, &metrics);
    }
    if (metrics.tmHeight <= 0) {
        metrics.tmAscent = size;
        metrics.tmDescent = size / 4;
    }
    m_fonts.push_back(Entry{size, bold, underline, std::move(font), metrics.tmAscent, metrics.tmDescent, nullptr});
    m_byKey[key] = m_fonts.size() - 1;
    return m_fonts.size() - 1;
}

const FontCache::AdvancePage& FontCache::Advances(HDC dc, Entry& entry, wchar_t c) {
    if (!entry.advances) entry.advances.reset(new std::unique_ptr<AdvancePage>[256]);
    std::unique_ptr<AdvancePage>& page = entry.advances[c >> 8];
    if (page) return *page;
    auto made = std::make_unique<AdvancePage>();
    const UINT first = c & 0xFF00u;
    bool measured = false;
    {
        ScopedSelectObject select(dc);
        measured = entry.font && select.Select(entry.font.Get()) &&
                   GetCharWidth32W(dc, first, first + 255, made->data());
    }
    // A font GDI cannot measure in still lays out: half its size a character.
    if (!measured) made->fill(std::max(entry.size / 2, 1));
    page = std::move(made);
    return *page;
}

void FontCache::Extents(HDC dc, size_t index, const wchar_t* text, size_t count, int* extents) {
    Entry& entry = m_fonts[index];
    int x = 0;
    // Text mostly stays within one page of advances: it is looked up again
    // only when the character's high byte changes.
    const AdvancePage* page = nullptr;
    unsigned pageOf = 0;
    for (size_t i = 0; i < count; ++i) {
        const wchar_t c = text[i];
        if (!page || (c >> 8) != pageOf) {
            page = &Advances(dc, entry, c);
            pageOf = c >> 8;
        }
        // At most 4,096 characters of at most a few thousand pixels each (the
        // layout measures in pieces): the sum stays well within an int.
        x += (*page)[c & 0xFF];
        extents[i] = x;
    }
}

}  // namespace htmlview
