// What the benchmark programs of the modules share: their own options, taken out of the command
// line before Google Benchmark reads the rest, and the camera the tool's view starts from.
#pragma once

#include "ox3d.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace bench {

/// One option of a program: `--name=VALUE` where the name ends in '=' (`take` receives VALUE),
/// the flag `--name` otherwise (`take` receives "").
struct Option {
  const char* name;
  std::function<void(const char* value)> take;
};

/// Hands each of the options on the command line to its `take` and the other arguments to
/// benchmark::Initialize.
inline void initialize(int argc, char** argv, std::initializer_list<Option> options) {
  static std::vector<char*> rest; // Google Benchmark may keep pointers into the list
  for (int i = 0; i < argc; ++i) {
    bool taken = false;
    for (const Option& option : options) {
      const std::size_t length = std::strlen(option.name);
      const bool valued = length > 0 && option.name[length - 1] == '=';
      if (valued ? std::strncmp(argv[i], option.name, length) == 0
                 : std::strcmp(argv[i], option.name) == 0) {
        option.take(valued ? argv[i] + length : "");
        taken = true;
        break;
      }
    }
    if (!taken) {
      rest.push_back(argv[i]);
    }
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
}

/// Runs the registered benchmarks that the command line chose; answers the exit status.
inline int run() {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

/// The orientation `vornoxsg view` starts from (before its turn of a z-up file): the camera of
/// the benchmarks that draw a real model.
inline Ox3dTransform start_orientation() {
  return Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
         Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0);
}

} // namespace bench
