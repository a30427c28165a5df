// Paired timing of a subject against its baseline on a shared, noisy machine.
//
// Every benchmark program compares one implementation (the subject, for
// example the sealed vault) with the obvious baseline (plain SQLite doing the
// same work) inside one process. A figure taken once, on one side first, moves
// with whatever else the machine is doing, so each case here:
//   - runs both sides `repetitions` times, in pairs taken back to back so that
//     both sides see the same load, and alternates which side of the pair
//     runs first (first-run effects such as cold caches, page faults and
//     allocator growth fall on each side equally often);
//   - records wall time (steady clock) and CPU time (the process's CPU clock,
//     every thread) of every run: wall time includes I/O waits and time lost
//     to other processes, CPU time does not, so CPU time is the steadier
//     figure on a loaded machine and wall time the one a user sees;
//   - prints, per side, the median and the range of both times and the median
//     rate, then the ratio of medians:
//         ratio: <case>/wall <x>
//         ratio: <case>/cpu <x>
//     where x is the subject's rate over the baseline's rate (the baseline's
//     median time over the subject's): below 1 the subject is slower.
//
// Preparation (opening a fresh database, filling a fixture) is never timed:
// a side's `prepare` runs before each timed run and returns the work to time;
// what that work owns is destroyed after the clocks are read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_bench {

// One side of a comparison.
struct Side {
  std::string name;
  // Untimed; returns the work whose run is timed.
  std::function<std::function<void()>()> prepare;
};

struct Options {
  int repetitions = 5;
  // Only cases whose name followed by "/" contains this text run (empty:
  // all); for example "read/" or "/1000/".
  std::string filter;
};

// Reads --repetitions=N (N >= 1) and --filter=TEXT; prints a usage line and
// returns nothing on anything else.
std::optional<Options> parse_options(int argc, char** argv);

// The whole main() of a benchmark program: reads the options (exit 2 on a bad
// one), runs `run` with them and reports an escaping exception (exit 1).
int run_main(int argc, char** argv, int (*run)(const Options&));

// Wall and CPU seconds of one timed run.
struct Sample {
  double wall_seconds = 0;
  double cpu_seconds = 0;
};

// Returns the median of `values` (the mean of the middle two for an even
// count). REQUIRES: !values.empty().
double median(std::vector<double> values);

class Runner {
 public:
  // Prints a header naming the program, the repetitions and the load average.
  Runner(std::string_view program, Options options);
  // Prints the load average at the end, to be read beside the figures.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // True when the case `name` passes the filter; lets a program skip building
  // fixtures for cases that will not run.
  [[nodiscard]] bool selected(std::string_view name) const;

  // Times `subject` against `baseline` as described above and prints the
  // result; `items` is the number of units (nodes, rows) each run handles.
  // Does nothing when the case is not selected.
  void compare(std::string_view name, std::int64_t items, const Side& subject,
               const Side& baseline);

 private:
  Options options_;
};

}  // namespace qm_bench
