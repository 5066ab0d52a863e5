// The page's timers (setTimeout), run on the view window's timer messages.
//
// Ownership: a timer holds its document and its own copy of what it runs
// until it runs or is cleared, even when the view has moved on to another
// document meanwhile (it then runs nothing).
//
// Trap: running a timer's script may clear other timers, set new ones, or
// destroy the view: the timer is off the list before it runs, and nothing of
// it is read from the list afterwards.
#include "ViewWindow.h"
#include "DocumentObject.h"
#include "ScriptHost.h"
#include "TestFaults.h"

#include <algorithm>
#include <vector>

namespace htmlview {

LONG View::SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay) {
    Timer timer;
    if (FAILED(VariantCopy(timer.expression.Receive(), const_cast<VARIANT*>(&expression)))) return 0;
    timer.document.Set(document);
    const UINT_PTR id = m_nextTimer++;
    if (!SetTimer(m_window, id, static_cast<UINT>(std::max<LONG>(delay, USER_TIMER_MINIMUM)), nullptr)) return 0;
    // Storing may fail once the system's timer runs: it is then killed, and
    // `timer` lets go of the document and the copy.
    try {
        ThrowIfFaultArmed(FaultPoint::Timer);
        m_timers.emplace(id, std::move(timer));
    } catch (...) {
        KillTimer(m_window, id);
        throw;
    }
    return static_cast<LONG>(id);
}

void View::ClearTimeout(LONG id) {
    auto it = m_timers.find(static_cast<UINT_PTR>(id));
    if (it == m_timers.end()) return;
    // Off the list before it goes: letting go of its document may come back here.
    Timer timer = std::move(it->second);
    m_timers.erase(it);
    KillTimer(m_window, static_cast<UINT_PTR>(id));
}

void View::DropTimers(DocumentObject* document) {
    std::vector<LONG> ids;
    for (const auto& t : m_timers)
        if (!document || t.second.document.Get() == document) ids.push_back(static_cast<LONG>(t.first));
    for (LONG id : ids) ClearTimeout(id);
}

void View::OnTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) { KillTimer(m_window, id); return; }
    Timer timer = std::move(it->second);
    m_timers.erase(it);
    KillTimer(m_window, id);
    if (timer.document.Get() != m_document.Get()) return;
    // Held across the run: the script may close its own document.
    ComPtr<ScriptHost> scripts = ComPtr<ScriptHost>::Copy(timer.document->Scripts());
    if (!scripts) return;
    const VARIANT& expression = *timer.expression.Get();
    if (expression.vt == VT_BSTR) scripts->Run(expression.bstrVal ? expression.bstrVal : L"");
    else if (expression.vt == VT_DISPATCH) scripts->CallFunction(expression.pdispVal);
}

}  // namespace htmlview
