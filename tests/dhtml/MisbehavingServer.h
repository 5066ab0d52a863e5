// Answers of a loopback test server (LoopbackServer) that misbehave in one
// chosen way: a reset before or in the middle of the answer, a body that
// never ends, a status line that is no HTTP, headers of about a megabyte, a
// redirect to the same address. Every answer sends with a time-out and stops
// when the server stops.
#pragma once

#include "LoopbackServer.h"

enum class ServerFault {
    ResetBeforeAnswer,   // reads the request, then resets the connection
    ResetMidResponse,    // a 200 head promising 100000 bytes, a few of them, then a reset
    EndlessSlowBody,     // a 200 head without length, then a line every 100 ms until stopped
    GarbageStatusLine,   // a first line that is no HTTP status line
    HugeHeaders,         // a 200 head with about a megabyte of header lines
    RedirectLoop,        // 302 to the same address, every time
};

LoopbackResponder MisbehavingResponder(ServerFault fault);
