// The names that the end-to-end tests and their agent (TestAgent.cpp) share.
// Only the tests' copies of the programs carry the agent; the deliverables
// carry none of these names, and a test checks that they do not.
#pragma once

namespace e2e_agent {

// The trace file the agent writes; without it the agent does nothing.
constexpr wchar_t kTraceVariable[] = L"VELMORA_TEST_TRACE";
// Registered messages a test posts to a host dialog (argument: a global atom).
constexpr wchar_t kNavigateRequest[] = L"VelmoraTestAgent.Navigate";
constexpr wchar_t kClickRequest[] = L"VelmoraTestAgent.Click";
constexpr wchar_t kBoundsRequest[] = L"VelmoraTestAgent.Bounds";

}  // namespace e2e_agent
