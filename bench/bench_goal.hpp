#pragma once

// A benchmark's goal is declared where its figure is computed: goal() sets the figure as a
// counter and prints one line
//   BENCH_GOAL <figure> <value> <op> <goal>
// which ./dev bench gathers into the table it ends with. A missed goal is reported, not failed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace quarnel::bench {

enum class Op { AtMost, AtLeast, Below };

inline const char* op_text(Op op) {
  switch (op) {
    case Op::AtMost: return "<=";
    case Op::AtLeast: return ">=";
    case Op::Below: return "<";
  }
  return "?";
}

// `figure` names the figure within its benchmark binary (no spaces).
inline void goal(benchmark::State& state, const std::string& figure, double value, Op op, double target) {
  state.counters[figure] = value;
  std::printf("BENCH_GOAL %s %.4g %s %g\n", figure.c_str(), value, op_text(op), target);
  std::fflush(stdout);
}

inline void at_most(benchmark::State& state, const std::string& figure, double value, double target) {
  goal(state, figure, value, Op::AtMost, target);
}

inline void at_least(benchmark::State& state, const std::string& figure, double value, double target) {
  goal(state, figure, value, Op::AtLeast, target);
}

inline void below(benchmark::State& state, const std::string& figure, double value, double target) {
  goal(state, figure, value, Op::Below, target);
}

}  // namespace quarnel::bench
