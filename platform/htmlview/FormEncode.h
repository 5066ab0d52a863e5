// The body or query a form sends: application/x-www-form-urlencoded, of
// UTF-8. Depends on nothing of the view, so that it can be checked alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace htmlview {

// One name or value: letters, digits and "*-._" as they are, a blank as
// '+', a line feed not after a carriage return as "%0D%0A" (line ends are
// sent as CR LF), every other byte of the UTF-8 as "%XX" (upper-case hex). A
// lone surrogate becomes the UTF-8 of U+FFFD, as the platform converts it.
std::string FormEncode(const std::wstring& text);

// The entries in their order as "name=value" joined by '&'; empty for none.
std::string FormEncodeEntries(const std::vector<std::pair<std::wstring, std::wstring>>& entries);

}  // namespace htmlview
