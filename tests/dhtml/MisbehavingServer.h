// Answers of a loopback test server (LoopbackServer) that misbehave in one
// chosen way: a reset before or in the middle of the answer, a body that
// never ends, a status line that is no HTTP, headers of about a megabyte, a
// redirect to the same address; or that answer a POST and a GET of the same
// page differently. Every answer sends with a time-out and stops when the
// server stops. The listener that never sends a byte (SilentListener) is
// the loopback server's neighbour.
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

// Answers a POST with `postStatus` and any other verb with `getStatus`, each
// with a small page and its length.
LoopbackResponder VerbResponder(int postStatus, int getStatus);
