// The res: protocol of the control: pages and scripts from a module's RT_HTML
// resources, for the control's own loading and, through a temporary
// namespace handler of the process's internet session, for anything that
// binds a res: address through urlmon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace htmlview {

// The bytes of the RT_HTML resource that a "res://module/name" address names
// ("name" matches without regard to case; "#12" and "12" name a numbered
// resource). The module must be one loaded in the process already: nothing
// is loaded for the call, and a share is never asked. False when the address
// names no such resource or it is longer than `maxBytes`.
bool LoadResourcePage(const std::wstring& url, std::vector<char>& bytes, size_t maxBytes = SIZE_MAX);

// Registers the res: namespace handler for the process's internet session,
// once; later calls do nothing. S_OK when it is registered.
HRESULT RegisterResProtocol();

}  // namespace htmlview
