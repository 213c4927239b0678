// The few calls of the benchmark library that bench/battle_bench.cpp makes,
// for the wasm build under node, where the library itself is not to be had.
// Each benchmark runs its fixed iteration count (or one), timed with the
// steady clock, and prints its time per iteration and its counters; one
// with arguments (ArgsProduct) runs once per combination, named as the
// library names it ("BM_BattleLoad/contestants:16/layers:3").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond };

class State {
 public:
  explicit State(int64_t iterations, std::vector<int64_t> args = {}) : left_(iterations), args_(std::move(args)) {}
  // Not trivial, so that the unused loop variable draws no warning.
  struct Value {
    Value() {}
    ~Value() {}
  };
  struct Iterator {
    State* s;
    bool operator!=(const Iterator&) const { return s->KeepRunning(); }
    void operator++() {}
    Value operator*() const { return {}; }
  };
  Iterator begin() { return {this}; }
  Iterator end() { return {this}; }

  void PauseTiming() { spent_ += Since(); }
  void ResumeTiming() { from_ = Clock::now(); }
  double seconds() const { return spent_; }
  int64_t iterations() const { return done_; }
  int64_t range(size_t i = 0) const { return i < args_.size() ? args_[i] : 0; }

  std::map<std::string, double> counters;

 private:
  using Clock = std::chrono::steady_clock;
  double Since() const { return std::chrono::duration<double>(Clock::now() - from_).count(); }
  bool KeepRunning() {
    if (started_) {
      spent_ += Since();
      ++done_;
    }
    started_ = true;
    if (left_-- <= 0) return false;
    from_ = Clock::now();
    return true;
  }
  int64_t left_, done_ = 0;
  std::vector<int64_t> args_;
  bool started_ = false;
  double spent_ = 0;
  Clock::time_point from_;
};

struct Benchmark {
  std::string name;
  std::function<void(State&)> fn;
  TimeUnit unit = kNanosecond;
  int64_t iterations = 1;
  Benchmark* Unit(TimeUnit u) {
    unit = u;
    return this;
  }
  Benchmark* Iterations(int64_t n) {
    iterations = n;
    return this;
  }
  Benchmark* ArgNames(std::vector<std::string> names) {
    argNames = std::move(names);
    return this;
  }
  // Every combination of one value from each list, the first list slowest.
  Benchmark* ArgsProduct(const std::vector<std::vector<int64_t>>& lists) {
    args = {{}};
    for (const auto& list : lists) {
      std::vector<std::vector<int64_t>> next;
      for (const auto& prefix : args)
        for (int64_t v : list) {
          next.push_back(prefix);
          next.back().push_back(v);
        }
      args = std::move(next);
    }
    return this;
  }
  std::vector<std::string> argNames;
  std::vector<std::vector<int64_t>> args;  // empty: one run without arguments

  // The name of the run with `values`, as the library prints it.
  std::string NameWith(const std::vector<int64_t>& values) const {
    std::string n = name;
    for (size_t i = 0; i < values.size(); ++i)
      n += "/" + (i < argNames.size() ? argNames[i] + ":" : std::string()) + std::to_string(values[i]);
    return n;
  }
};

inline std::vector<Benchmark*>& Registry() {
  static std::vector<Benchmark*> all;
  return all;
}
inline Benchmark* Register(const char* name, void (*fn)(State&)) {
  auto* b = new Benchmark;
  b->name = name;
  b->fn = fn;
  Registry().push_back(b);
  return Registry().back();
}

}  // namespace benchmark

#define FL_BENCH_CAT2(a, b) a##b
#define FL_BENCH_CAT(a, b) FL_BENCH_CAT2(a, b)
#define BENCHMARK(fn) \
  [[maybe_unused]] static ::benchmark::Benchmark* FL_BENCH_CAT(fl_bench_, __LINE__) = ::benchmark::Register(#fn, fn)
