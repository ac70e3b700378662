#pragma once
// What every benchmark's main does once its benchmarks are registered (and its root is
// set): reads the library's flags, refuses any it does not know, runs and shuts down.
#include <benchmark/benchmark.h>

#include <iostream>

namespace fsulink::bench {

// Where the results go: standard output, or standard error when standard output
// carries the run log.
enum class Results { on_stdout, on_stderr };

inline int run_benchmarks(int* argc, char** argv, Results results = Results::on_stdout) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
  if (results == Results::on_stderr) {
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace fsulink::bench
