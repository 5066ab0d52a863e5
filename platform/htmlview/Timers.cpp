// The page's timers (setTimeout), run on the view window's timer messages.
#include "ViewWindow.h"
#include "DocumentObject.h"
#include "ScriptHost.h"

#include <algorithm>
#include <vector>

namespace htmlview {

LONG View::SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay) {
    Timer timer = {document, {}};
    VariantInit(&timer.expression);
    if (FAILED(VariantCopy(&timer.expression, const_cast<VARIANT*>(&expression)))) return 0;
    UINT_PTR id = m_nextTimer++;
    if (!SetTimer(m_window, id, static_cast<UINT>(std::max<LONG>(delay, USER_TIMER_MINIMUM)), nullptr)) {
        VariantClear(&timer.expression);
        return 0;
    }
    document->AddRef();
    m_timers[id] = timer;
    return static_cast<LONG>(id);
}

void View::ClearTimeout(LONG id) {
    auto it = m_timers.find(static_cast<UINT_PTR>(id));
    if (it == m_timers.end()) return;
    Timer timer = it->second;
    m_timers.erase(it);
    KillTimer(m_window, static_cast<UINT_PTR>(id));
    VariantClear(&timer.expression);
    timer.document->Release();
}

void View::DropTimers(DocumentObject* document) {
    std::vector<LONG> ids;
    for (const auto& t : m_timers)
        if (!document || t.second.document == document) ids.push_back(static_cast<LONG>(t.first));
    for (LONG id : ids) ClearTimeout(id);
}

void View::OnTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) { KillTimer(m_window, id); return; }
    Timer timer = it->second;
    m_timers.erase(it);
    KillTimer(m_window, id);
    ScriptHost* scripts = timer.document == m_document ? timer.document->Scripts() : nullptr;
    if (scripts) {
        scripts->AddRef();
        if (timer.expression.vt == VT_BSTR) scripts->Run(timer.expression.bstrVal ? timer.expression.bstrVal : L"");
        else if (timer.expression.vt == VT_DISPATCH) scripts->CallFunction(timer.expression.pdispVal);
        scripts->Release();
    }
    VariantClear(&timer.expression);
    timer.document->Release();
}

}  // namespace htmlview
