// A check that a piece of work grows no faster than its input: the same work
// on a small and on a large input, the large one's time compared with what
// linear growth from the small one predicts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace linear_scaling {

// The shortest of `runs` timings of `work`, in performance-counter ticks.
inline LONGLONG ShortestRun(const std::function<void()>& work, int runs) {
    LONGLONG shortest = -1;
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER start, end;
        ::QueryPerformanceCounter(&start);
        work();
        ::QueryPerformanceCounter(&end);
        const LONGLONG took = end.QuadPart - start.QuadPart;
        if (shortest < 0 || took < shortest) shortest = took;
    }
    return shortest;
}

// Succeeds when `large`, whose input is `factor` times the size of
// `small`'s, takes at most kAllowance times the linear prediction (plus a
// floor of kFloorMs, for a small run too quick to time). The shortest of a
// few runs of each keeps a busy machine from deciding; the allowance leaves
// room for caches and allocation, while work that grows with the square of
// the input overshoots the prediction `factor` times.
inline ::testing::AssertionResult GrewLinearly(LONGLONG smallTicks, LONGLONG largeTicks, int factor,
                                              LONGLONG allowance = 4);

inline ::testing::AssertionResult GrowsLinearly(const std::function<void()>& small,
                                               const std::function<void()>& large, int factor) {
    constexpr int kRuns = 3;
    const LONGLONG smallTicks = ShortestRun(small, kRuns);
    const LONGLONG largeTicks = ShortestRun(large, kRuns);
    return GrewLinearly(smallTicks, largeTicks, factor);
}

// The same judgement on timings taken by the caller (shortest runs, in
// performance-counter ticks), for work that needs its input set up between
// the small and the large runs. A smaller allowance catches work whose
// square part is still small beside its linear part at these sizes.
inline ::testing::AssertionResult GrewLinearly(LONGLONG smallTicks, LONGLONG largeTicks, int factor,
                                              LONGLONG allowance) {
    const LONGLONG kAllowance = allowance;
    constexpr LONGLONG kFloorMs = 20;
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    const LONGLONG bound = kAllowance * factor * smallTicks + kFloorMs * frequency.QuadPart / 1000;
    const auto ms = [&](LONGLONG ticks) { return static_cast<double>(ticks) * 1000.0 / frequency.QuadPart; };
    if (largeTicks <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the input " << factor << " times as large took " << ms(largeTicks)
                                         << " ms against " << ms(smallTicks) << " ms (bound " << ms(bound)
                                         << " ms)";
}

}  // namespace linear_scaling
