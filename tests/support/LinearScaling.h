// A check that a piece of work grows no faster than its input: the same work
// on a small and on a large input, the large one's time compared with what
// linear growth from the small one predicts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace linear_scaling {

// One timing of `work`, in performance-counter ticks.
inline LONGLONG TimeOnce(const std::function<void()>& work) {
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    work();
    ::QueryPerformanceCounter(&end);
    return end.QuadPart - start.QuadPart;
}

// The shortest of `runs` timings of `work`, in performance-counter ticks.
inline LONGLONG ShortestRun(const std::function<void()>& work, int runs) {
    LONGLONG shortest = -1;
    for (int i = 0; i < runs; ++i) {
        const LONGLONG took = TimeOnce(work);
        if (shortest < 0 || took < shortest) shortest = took;
    }
    return shortest;
}

// Succeeds when `large`, whose input is `factor` times the size of
// `small`'s, takes at most `allowance` times the linear prediction (plus a
// floor of kFloorMs, for a small run too quick to time). The allowance leaves
// room for caches and allocation, while work that grows with the square of
// the input overshoots the prediction `factor` times.
inline ::testing::AssertionResult GrewLinearly(LONGLONG smallTicks, LONGLONG largeTicks, int factor,
                                              LONGLONG allowance = 4) {
    constexpr LONGLONG kFloorMs = 20;
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    const LONGLONG bound = allowance * factor * smallTicks + kFloorMs * frequency.QuadPart / 1000;
    const auto ms = [&](LONGLONG ticks) { return static_cast<double>(ticks) * 1000.0 / frequency.QuadPart; };
    if (largeTicks <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the input " << factor << " times as large took " << ms(largeTicks)
                                         << " ms against " << ms(smallTicks) << " ms (bound " << ms(bound)
                                         << " ms)";
}

// The judgement above on timings taken in turns: `timeSmall` and `timeLarge`
// each time their work once (setting up its input first if it needs to) and
// are called alternately, up to `rounds` times each; the check succeeds as
// soon as the shortest of each so far meets the bound. A busy machine slows
// whichever run it happens to meet, so timing the two side by side and
// keeping the quickest of each leaves the judgement to the work; work that
// grows with the square of its input misses the bound in every round.
inline ::testing::AssertionResult GrowsLinearlyInTurns(const std::function<LONGLONG()>& timeSmall,
                                                      const std::function<LONGLONG()>& timeLarge, int factor,
                                                      LONGLONG allowance = 4, int rounds = 8) {
    LONGLONG smallTicks = -1, largeTicks = -1;
    ::testing::AssertionResult verdict = ::testing::AssertionFailure() << "not timed";
    for (int round = 0; round < rounds; ++round) {
        const LONGLONG s = timeSmall();
        const LONGLONG l = timeLarge();
        if (smallTicks < 0 || s < smallTicks) smallTicks = s;
        if (largeTicks < 0 || l < largeTicks) largeTicks = l;
        verdict = GrewLinearly(smallTicks, largeTicks, factor, allowance);
        if (verdict) return verdict;
    }
    return verdict << " (shortest of " << rounds << " runs of each, in turns)";
}

inline ::testing::AssertionResult GrowsLinearly(const std::function<void()>& small,
                                               const std::function<void()>& large, int factor) {
    return GrowsLinearlyInTurns([&] { return TimeOnce(small); }, [&] { return TimeOnce(large); }, factor);
}

}  // namespace linear_scaling
