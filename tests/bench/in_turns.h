#pragma once

// Two pieces of work timed in turns within every benchmark iteration. This machine's speed
// drifts by a fifth or more from one benchmark to the next, so two benchmarks run one after the
// other give ratios that mean little; taken in turns, both see the same machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace corvane::bench {

// Runs `first` then `second` once per iteration and reports, as counters, the mean milliseconds
// of each under `firstName` and `secondName` and their quotient (second ÷ first) as "ratio".
template <typename First, typename Second>
void timeInTurns(benchmark::State& state, const std::string& firstName, First&& first,
                 const std::string& secondName, Second&& second) {
    using Clock = std::chrono::steady_clock;
    Clock::duration firstTotal{};
    Clock::duration secondTotal{};
    for (auto _ : state) {
        const auto start = Clock::now();
        first();
        const auto middle = Clock::now();
        second();
        const auto end = Clock::now();
        firstTotal += middle - start;
        secondTotal += end - middle;
    }
    const auto meanMs = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters[firstName] = meanMs(firstTotal);
    state.counters[secondName] = meanMs(secondTotal);
    state.counters["ratio"] = meanMs(secondTotal) / meanMs(firstTotal);
}

}  // namespace corvane::bench
