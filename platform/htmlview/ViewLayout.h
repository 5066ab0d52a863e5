// The view's layout part: the page's layout in the inner window's width, the
// style sheets it was styled with, and when it is built again.
//
// Ownership: the view owns it; each build borrows the view's document,
// inner window, images and scroll part.
//
// Traps:
// - The layout keeps plain pointers into the document's tree. A new
//   document clears it before the old tree can go (Clear), and a build that
//   throws half-way leaves nothing behind: its items would point at nodes a
//   script may free before the next build. It stays stale, so the next
//   paint or read builds it again, whole.
// - A build asks for replaced sizes, which reach the images and the form
//   fields, and sets the scroll range, which can show or hide the bar: both
//   may report "the page changed" while the build is under way. That must
//   not mark the layout being built stale (it would be built forever), so
//   MarkStale does nothing during a build.
// - The scroll bar takes width from the page. A page that fits in the full
//   width shows no bar, whatever bar the page before it needed; the bar
//   shown now is no guess of what a page needs (a page that fits only
//   without the bar would keep it). Whether a page fits is learnt by laying
//   it out in the full width, stopped as soon as it passes the view's bottom
//   (PageLayout::BuildWithin); a page that does not fit is then laid out
//   whole, once, in the width the bar leaves. A tall page costs its first
//   screen twice and the rest once.
#pragma once

#include "Layout.h"
#include "Style.h"

#include <map>
#include <string>

namespace htmlview {

class FieldMeasure;
class View;

class ViewLayout : private ReplacedSizes {
public:
    explicit ViewLayout(View& view) : m_view(view) {}
    ViewLayout(const ViewLayout&) = delete;
    ViewLayout& operator=(const ViewLayout&) = delete;

    // The page changed: the layout is built again before its next use.
    // Nothing while a build is under way (see the traps).
    void MarkStale() {
        if (!m_building) m_stale = true;
    }
    // Builds the layout when it is stale and the view has a document and an
    // inner window; the scroll part follows the page's height. Throws when
    // the build fails, with the layout cleared and still stale.
    void Ensure();
    // The layout as built last; valid until the page changes.
    PageLayout& Page() { return m_layout; }
    // A new document: every box goes (they point into the old tree) and the
    // layout is stale. `fetchedSheets` are the new page's linked sheets by
    // resolved address.
    void Clear(std::map<std::wstring, std::wstring> fetchedSheets = {});

    // Asks `window` for a layout soon (kLayoutMessage), unless one is on its
    // way: a page is laid out even when nothing paints it (a hidden view),
    // so that the scroll range follows. OnPosted: the message came.
    void PostSoon(HWND window);
    void OnPosted() { m_posted = false; }

#ifdef HTMLVIEW_TEST_COPY
    // Test-only: the next build of any view fails with out of memory when it
    // asks for its first replaced size.
    static void FailNextBuild() { s_failNextBuild = true; }
#endif

private:
    // The size of a replaced element (an image or a form control): the one
    // place that answers the layout for them. False: the element is laid out
    // as an ordinary inline element.
    bool SizeOf(const Node& element, SIZE* size) override;
    // Ensure's work; may throw with the layout half-built.
    void Build();

    View& m_view;
    // The fields' measure while a build is under way (Build's own), else null.
    FieldMeasure* m_fieldMeasure = nullptr;
    PageLayout m_layout;
    StyleSheets m_sheets;
    std::map<std::wstring, std::wstring> m_fetchedSheets;  // the current page's linked sheets by resolved address
    bool m_stale = true;
    bool m_building = false;  // set and reset by Ensure's scope only
    bool m_posted = false;    // a kLayoutMessage is on its way
#ifdef HTMLVIEW_TEST_COPY
    static bool s_failNextBuild;
#endif
};

}  // namespace htmlview
