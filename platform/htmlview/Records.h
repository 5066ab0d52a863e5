// What pages did that the control keeps for the tests: the alerts they
// raised and their script errors. Only the tests' copy of the control
// (built with HTMLVIEW_TEST_COPY) keeps them, each list bounded to its last
// kRecordLimit entries; the shipped control keeps nothing.
#pragma once

#include <cstddef>
#include <string>

namespace htmlview {

constexpr size_t kRecordLimit = 1000;
// The longest text an alert shows or a record keeps; the rest is cut.
constexpr size_t kRecordTextLimit = 4096;

// Adds an entry; past the limit the oldest one goes. A no-op in the shipped
// control.
// Entries longer than kRecordTextLimit are cut.
void RecordAlert(const std::wstring& text);
void RecordScriptError(const std::wstring& text);

// Script errors reported since the process started, kept in every build
// (a caller compares two readings to learn whether a call reported one).
unsigned long ScriptErrorsReported();

// True while alerts are recorded instead of shown: the tests' copy starts
// so (a unit test never waits for a person), the shipped control never is.
bool AlertsRecordedOnly();

#ifdef HTMLVIEW_TEST_COPY
// The lists themselves (oldest first), for the test exports.
struct RecordList;
const RecordList& Alerts();
const RecordList& ScriptErrors();
size_t RecordCount(const RecordList& list);
const std::wstring* RecordAt(const RecordList& list, size_t index);
void ClearRecords();
void SetAlertsRecordedOnly(bool recordedOnly);
#endif

}  // namespace htmlview
