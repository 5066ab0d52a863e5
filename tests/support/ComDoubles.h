// The COM doubles of StackDoubles.h with the strict twins of the desktop
// interface stubs in sight: a double over a stub class (StackObject<
// CHtmlDocument2Stubs, IHTMLDocument2>, ...) derives from the stub's twin,
// and an operation it does not override fails the running test with its
// name. Include this header for such a double; StackDoubles.h alone serves
// doubles over interfaces, in the tests of any layer.
#pragma once

#include "StackDoubles.h"
#include "StrictDesktopStubs.h"
