// The user agent of the process's internet session (urlmon), read as the
// tests see it.
#pragma once

#include <string>

namespace testing_support {

// The session's agent as 8-bit text without its terminator ("(unread)" when
// it cannot be read whole).
std::string SessionAgent();

}  // namespace testing_support
