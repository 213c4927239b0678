// Runs the registered benchmarks whose names contain the first argument
// (all of them without one) and prints one line each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// Walks the registry in registration order, gives each matching argument set a fresh State to
// count and time the body, and reads the average and counters back once the body returns.
int main(int argc, char** argv) {
  std::string filter = argc > 1 ? argv[1] : "";
  for (benchmark::Benchmark* b : benchmark::Registry()) {
    std::vector<std::vector<int64_t>> runs = b->args;
    // One empty set stands for a run without arguments, or the loop below would skip the
    // benchmark.
    if (runs.empty()) runs.push_back({});
    for (const auto& args : runs) {
      std::string name = b->NameWith(args);
      if (name.find(filter) == std::string::npos) continue;
      benchmark::State s(b->iterations, args);
      b->fn(s);
      double per = s.iterations() ? s.seconds() / s.iterations() : 0;
      // Seconds to the printed unit: 0.002 s in kMicrosecond prints as 2000.000 us.
      double scale = b->unit == benchmark::kMillisecond ? 1e3 : b->unit == benchmark::kMicrosecond ? 1e6 : 1e9;
      const char* unit = b->unit == benchmark::kMillisecond ? "ms" : b->unit == benchmark::kMicrosecond ? "us" : "ns";
      std::printf("%-36s %12.3f %s %8lld iterations", name.c_str(), per * scale, unit,
                  static_cast<long long>(s.iterations()));
      for (auto& [k, v] : s.counters) std::printf(" %s=%g", k.c_str(), v);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
