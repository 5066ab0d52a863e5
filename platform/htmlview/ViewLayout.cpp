// The view's layout part (see ViewLayout.h for its traps): when the page is
// laid out, in which width, and the sizes of its images and form fields.
#include "ViewLayout.h"
#include "Address.h"
#include "DocumentObject.h"
#include "FormControls.h"
#include "ScopedFlag.h"
#include "ViewWindow.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace htmlview {

#ifdef HTMLVIEW_TEST_COPY
bool ViewLayout::s_failNextBuild = false;
#endif

namespace {

// A length attribute (width="120"); 0 when absent or not a number.
int PixelAttribute(const Node& element, const wchar_t* name) {
    const std::wstring* value = element.Attribute(name);
    if (!value) return 0;
    int number = _wtoi(value->c_str());
    return number > 0 ? std::min(number, 10000) : 0;
}

// The layout asks every element for its size: the image tag and the tags
// of the fields (FieldKindOf's) are told apart by their table entries, and
// any other element is answered at once.
const KnownTag kImgTag(L"img");
const KnownTag kFieldTags[] = {KnownTag(L"input"), KnownTag(L"textarea"), KnownTag(L"select"), KnownTag(L"button")};

}  // namespace

void ViewLayout::Clear(std::map<std::wstring, std::wstring> fetchedSheets) {
    m_layout.Clear();
    m_fetchedSheets = std::move(fetchedSheets);
    m_stale = true;
}

void ViewLayout::PostSoon(HWND window) {
    if (!m_posted && PostMessageW(window, kLayoutMessage, 0, 0)) m_posted = true;
}

void ViewLayout::Ensure() {
    if (!m_stale || m_building || !m_view.Document() || !m_view.Inner()) return;
    ScopedFlag building(m_building);
    try {
        Build();
    } catch (...) {
        m_layout.Clear();
        throw;
    }
    m_stale = false;
}

void ViewLayout::Build() {
    DocumentObject& document = *m_view.Document();
    const HWND inner = m_view.Inner();
    ViewScroll& scroll = m_view.Scroll();
    CollectSheets(*document.Root(), document.Url(), m_fetchedSheets, m_sheets);
    RECT client;
    GetClientRect(inner, &client);
    // The full width whether the bar shows now or not: what the bar does now
    // never decides the layout (see the traps).
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const bool barShown = (GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) != 0;
    const int fullWidth = client.right + (barShown ? barWidth : 0);
    const int within = scroll.Scrollable() ? client.bottom : INT_MAX;  // without a bar, any page fits
    // One measure of the fields' texts for both layouts of this build.
    FieldMeasure fieldMeasure;
    struct Lend {
        FieldMeasure*& slot;
        ~Lend() { slot = nullptr; }
    } lend{m_fieldMeasure};
    m_fieldMeasure = &fieldMeasure;
    LayoutStyles styles;  // the first layout's when it came whole, read again by a second
    const bool fits = m_layout.BuildWithin(*document.Root(), m_sheets, fullWidth, *this, within, &styles);
    // A first layout that stopped at the screen's end hands over no styles;
    // the second then keeps none either, since no layout reads them after it.
    if (!fits)
        m_layout.Build(*document.Root(), m_sheets, std::max(fullWidth - barWidth, 1), *this,
                       styles.ofElement.empty() ? nullptr : &styles);
    scroll.FollowPage(m_layout.ContentHeight(), client.bottom, !fits);
}

bool ViewLayout::SizeOf(const Node& element, SIZE* size) {
#ifdef HTMLVIEW_TEST_COPY
    if (s_failNextBuild) {
        s_failNextBuild = false;
        throw std::bad_alloc();
    }
#endif
    if (kImgTag.Is(element.tag)) {
        // The width and height the markup gives win (one of them keeps the
        // image's proportions); a pending image takes them or a small
        // placeholder; a failed one is not a box (its alt text shows instead).
        const std::wstring* src = element.Attribute(L"src");
        ImageStore* images = m_view.Images().Store();
        DocumentObject* document = m_view.Document();
        if (!src || src->empty() || !images || !document) return false;
        ImageInfo info = images->Request(ResolveUrl(document->Url(), *src), m_view.Images().UserAgent());
        if (info.state == ImageInfo::State::Failed) return false;
        LONG width = PixelAttribute(element, L"width"), height = PixelAttribute(element, L"height");
        if (info.state == ImageInfo::State::Ready && info.size.cx > 0 && info.size.cy > 0) {
            if (!width && !height) {
                width = info.size.cx;
                height = info.size.cy;
            } else if (!height) {
                height = static_cast<LONG>(static_cast<long long>(width) * info.size.cy / info.size.cx);
            } else if (!width) {
                width = static_cast<LONG>(static_cast<long long>(height) * info.size.cx / info.size.cy);
            }
        }
        *size = SIZE{width ? width : 16, height ? height : 16};
        return true;
    }
    // Form fields: the size of their windows.
    if (std::none_of(std::begin(kFieldTags), std::end(kFieldTags), [&](const KnownTag& field) { return field.Is(element.tag); }))
        return false;
    if (m_fieldMeasure) return FieldSize(element, size, *m_fieldMeasure);
    FieldMeasure measure;
    return FieldSize(element, size, measure);
}

}  // namespace htmlview
