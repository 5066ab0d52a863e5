// A small deterministic mutator for the fuzz runs: one seeded generator, and
// mutations of wide text that aim at a markup reader (bit flips, inserts,
// deletes, splices of corpus pieces, repeated tags, deep nesting, huge
// attribute values, odd characters and encodings). The same seed and corpus
// always give the same inputs, so a run is replayed by its seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// splitmix64: small, fast, and the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) noexcept : m_state(seed) {}
    uint64_t Next() noexcept {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); 0 when bound is 0.
    size_t Below(size_t bound) noexcept { return bound ? static_cast<size_t>(Next() % bound) : 0; }
    bool OneIn(size_t n) noexcept { return Below(n) == 0; }
    // Small numbers far more often than large ones: [1, bound].
    size_t Skewed(size_t bound) noexcept;

private:
    uint64_t m_state;
};

class Mutator {
public:
    // `pieces`: texts whose parts are spliced into inputs (the seed corpus).
    // `tokens`: words of the format (names, values, markers) to insert.
    Mutator(uint64_t seed, std::vector<std::wstring> pieces, std::vector<std::wstring> tokens);

    // A mutated copy of `input`: one to several mutations, never longer than
    // kMaxLength code units.
    std::wstring Mutate(const std::wstring& input);
    Random& Rng() noexcept { return m_random; }

    static constexpr size_t kMaxLength = 300000;

private:
    void MutateOnce(std::wstring& text);
    size_t Position(const std::wstring& text) noexcept { return m_random.Below(text.size() + 1); }
    std::wstring OddText();
    std::wstring PieceOfCorpus();

    Random m_random;
    std::vector<std::wstring> m_pieces;
    std::vector<std::wstring> m_tokens;
};

// The deepest nesting the mutator builds (default 20000); a long run lowers
// it to go on past a depth known to crash or hang.
void SetMutatorMaxNesting(size_t levels) noexcept;

// FNV-1a over the code units: names of saved inputs.
uint64_t HashText(const std::wstring& text) noexcept;

}  // namespace fuzz
