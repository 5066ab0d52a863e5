// What pages did that the control keeps, process-wide, as a trace: the
// alerts they raised and their script errors. The test exports read them.
#pragma once

#include <string>
#include <vector>

namespace htmlview {

std::vector<std::wstring>& RecordedAlerts();
std::vector<std::wstring>& RecordedScriptErrors();

}  // namespace htmlview
