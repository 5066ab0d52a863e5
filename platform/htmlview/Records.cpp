// The control's records of alerts and script errors (see Records.h).
#include "Records.h"

#include <deque>

namespace htmlview {
namespace {

// Counted in both builds, so ScriptErrorsReported works even where no lists are kept.
unsigned long g_scriptErrors = 0;

}  // namespace

unsigned long ScriptErrorsReported() { return g_scriptErrors; }

#ifdef HTMLVIEW_TEST_COPY

struct RecordList {
    std::deque<std::wstring> entries;
};

namespace {

// Each list is a function-local static, built on the first call rather than at load time.
RecordList& AlertList() {
    static RecordList list;
    return list;
}

RecordList& ErrorList() {
    static RecordList list;
    return list;
}

bool g_alertsRecordedOnly = true;

// Out of memory while recording loses the entry, never the page's call.
void Append(RecordList& list, const std::wstring& text) noexcept {
    try {
        // Once the list holds kRecordLimit entries, the oldest is dropped first, so the 1001st
        // alert removes the first and the count stays at 1000.
        if (list.entries.size() >= kRecordLimit) list.entries.pop_front();
        // Text up to kRecordTextLimit characters is kept whole; a 5000-character message keeps its
        // first 4096.
        list.entries.push_back(text.substr(0, kRecordTextLimit));
    } catch (...) {
    }
}

}  // namespace

void RecordAlert(const std::wstring& text) { Append(AlertList(), text); }

void RecordScriptError(const std::wstring& text) {
    // The count rises before Append, so an entry lost to lack of memory is still counted.
    ++g_scriptErrors;
    Append(ErrorList(), text);
}

bool AlertsRecordedOnly() { return g_alertsRecordedOnly; }
void SetAlertsRecordedOnly(bool recordedOnly) { g_alertsRecordedOnly = recordedOnly; }

const RecordList& Alerts() { return AlertList(); }
const RecordList& ScriptErrors() { return ErrorList(); }
size_t RecordCount(const RecordList& list) { return list.entries.size(); }

const std::wstring* RecordAt(const RecordList& list, size_t index) {
    // An out-of-range index gives nullptr instead of throwing.
    return index < list.entries.size() ? &list.entries[index] : nullptr;
}

void ClearRecords() {
    AlertList().entries.clear();
    ErrorList().entries.clear();
}

#else

void RecordAlert(const std::wstring&) {}
// The shipped control keeps only the count.
void RecordScriptError(const std::wstring&) { ++g_scriptErrors; }
// Always false here, so alerts are shown.
bool AlertsRecordedOnly() { return false; }

#endif

}  // namespace htmlview
