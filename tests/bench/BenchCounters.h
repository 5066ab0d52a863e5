// What a process holds at one moment, read from outside its own logic: the
// COM module's lock count, the control stand-in's live objects, windows,
// kernel handles, GDI objects and memory.
//
// Under Wine several of the platform's own counters answer 0 (GetGuiResources,
// GetProcessHandleCount, PrivateUsage); they are read all the same and shown
// beside counts that work there: kernel handles from the system's handle
// table, the thread's windows by enumeration, committed private memory by a
// walk of the address space, and GDI objects and device contexts by counting
// the creating and deleting calls that this program's own code makes (an
// import hook; the control stand-in's DLL creates none).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

struct Counters {
    long moduleLocks = 0;
    long controlObjects = 0;     // the control stand-in's live COM objects
    long windows = 0;            // this thread's windows, children included
    long threads = 0;            // the process's threads
    long kernelHandles = 0;      // the open handle values (-1: not readable)
    long gdiObjectsCounted = 0;  // created minus deleted by this program's code
    long dcsHeld = 0;            // device contexts taken minus given back by this program's code
    long guiGdi = 0;             // GetGuiResources(GR_GDIOBJECTS)
    long guiUser = 0;            // GetGuiResources(GR_USEROBJECTS)
    long processHandles = 0;     // GetProcessHandleCount
    SIZE_T privateUsage = 0;     // GetProcessMemoryInfo PrivateUsage
    SIZE_T workingSet = 0;       // GetProcessMemoryInfo WorkingSetSize
    SIZE_T privateCommitted = 0; // committed private memory, by VirtualQuery
};

// Installs the GDI counting hooks (once, for the life of the process).
void InstallGdiCounting();
Counters ReadCounters();

// The counters as table columns: their names, and the values of one reading.
std::vector<std::string> CounterNames();
std::vector<std::string> CounterValues(const Counters& counters);

}  // namespace bench
