// The command line of a benchmark program that takes options of its own before Google
// Benchmark's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Removes `flag` from the arguments; tells whether it was there.
inline bool TakeFlag(std::vector<char*>& arguments, const char* flag) {
  for (auto at = arguments.begin(); at != arguments.end(); ++at) {
    if (std::strcmp(*at, flag) == 0) {
      arguments.erase(at);
      return true;
    }
  }
  return false;
}

// Removes "--nodes=N" from the arguments: N, 0 without it, -1 (said on stderr) when N is not a
// count from `least` to `most`.
inline std::int64_t TakeNodes(std::vector<char*>& arguments, const char* program, std::int64_t least, std::int64_t most) {
  for (auto at = arguments.begin(); at != arguments.end(); ++at) {
    if (std::strncmp(*at, "--nodes=", 8) != 0) continue;
    char* end = nullptr;
    const long long nodes = std::strtoll(*at + 8, &end, 10);
    arguments.erase(at);
    if (end == nullptr || *end != '\0' || nodes < least || nodes > most) {
      std::fprintf(stderr, "%s: --nodes takes a count from %lld to %lld\n", program, static_cast<long long>(least),
                   static_cast<long long>(most));
      return -1;
    }
    return nodes;
  }
  return 0;
}

// Google Benchmark's main on the arguments that are left.
inline int RunBenchmarks(std::vector<char*>& arguments) {
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace
