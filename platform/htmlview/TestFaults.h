// Failures that the tests' copy of the control injects on a test's demand,
// one point at a time: an allocation that fails at a place where a fault
// would otherwise need an exhausted heap. The shipped copy compiles every
// point to nothing.
#pragma once

#include "HtmlViewControl.h"

namespace htmlview {

// The points, numbered as the stages of the test export that arms them.
enum class FaultPoint {
    DocumentParts = HTMLVIEW_TEST_FAIL_DOCUMENT_PARTS,  // a new document's second part (its script host)
    Advise = HTMLVIEW_TEST_FAIL_ADVISE,                 // storing a sink in a connection point
    Timer = HTMLVIEW_TEST_FAIL_TIMER,                   // storing a page's timer
    RaiseEvent = HTMLVIEW_TEST_FAIL_EVENT,              // an event once its objects are taken
    Write = HTMLVIEW_TEST_FAIL_WRITE,                   // document.write while its texts' array is locked
};

#ifdef HTMLVIEW_TEST_COPY
// Arms `point`: the next pass over it throws std::bad_alloc, once.
void ArmFault(FaultPoint point);
void ThrowIfFaultArmed(FaultPoint point);
#else
inline void ThrowIfFaultArmed(FaultPoint) {}
#endif

}  // namespace htmlview
