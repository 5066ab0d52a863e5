// Fresh memory faulted in at once. Under Wine each page of fresh memory
// faults in on its first touch, one fault at a time, and on these machines a
// fault costs as much as parsing a few hundred characters. Locking a range
// and unlocking it again faults the whole of it in with one call; the call
// may wait a fraction of a millisecond for the other processors on a busy
// machine, more than a few pages cost, so it is for large ranges only.
// Where locking is refused, the pages fault in as they are touched.
#pragma once

#include <windows.h>

#include <cstddef>

namespace htmlview {

inline void FaultIn(void* start, size_t bytes) {
    if (VirtualLock(start, bytes)) VirtualUnlock(start, bytes);
}

}  // namespace htmlview
