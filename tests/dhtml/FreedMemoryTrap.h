// Catches reads of freed objects of one size, for a scope. While a trap is
// armed, every block of that size given back through the sized operator
// delete stays out of the heap, filled so that whatever is read from it
// leads into the trap: its first word (an object's table) is a table whose
// every entry is the trap function, every other word the address of an
// object whose table is that table. A call through the freed object, or
// through any interface pointer it seemed to hold, then lands in the trap
// function, which counts the call and answers 0, instead of running whatever
// the heap has put there meanwhile.
//
// Only objects deleted through a sized delete are caught (every object with
// a virtual destructor, on this compiler). One trap at a time; the kept
// blocks go back to the heap when the trap is disarmed.
#pragma once

#include <cstddef>

namespace freed_memory_trap {

class FreedMemoryTrap {
public:
    explicit FreedMemoryTrap(std::size_t objectSize);
    ~FreedMemoryTrap();
    FreedMemoryTrap(const FreedMemoryTrap&) = delete;
    FreedMemoryTrap& operator=(const FreedMemoryTrap&) = delete;

    // Blocks of the size freed since the trap was armed.
    std::size_t BlocksKept() const;
    // Calls that reached the trap function since the trap was armed.
    long Calls() const;
};

}  // namespace freed_memory_trap
