#include "harness/harness.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

namespace qm_bench {
namespace {

double process_cpu_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) {
    std::fprintf(stderr, "clock_gettime(CLOCK_PROCESS_CPUTIME_ID) failed\n");
    std::abort();
  }
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Sample time_once(const Side& side) {
  std::function<void()> work = side.prepare();
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  work();
  const double cpu_end = process_cpu_seconds();
  const auto wall_end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(wall_end - wall_start).count(), cpu_end - cpu_start};
  // `work` and what it owns go here, outside the timed span.
}

void print_load(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  }
}

struct Summary {
  double wall = 0;
  double wall_min = 0;
  double wall_max = 0;
  double cpu = 0;
  double cpu_min = 0;
  double cpu_max = 0;
};

Summary summarise(const std::vector<Sample>& samples) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (const Sample& s : samples) {
    wall.push_back(s.wall_seconds);
    cpu.push_back(s.cpu_seconds);
  }
  const auto [wall_min, wall_max] = std::minmax_element(wall.begin(), wall.end());
  const auto [cpu_min, cpu_max] = std::minmax_element(cpu.begin(), cpu.end());
  return {median(wall), *wall_min, *wall_max, median(cpu), *cpu_min, *cpu_max};
}

void print_side(std::string_view name, std::string_view side, std::int64_t items,
                const Summary& s) {
  std::printf(
      "%-14.*s %-8.*s wall %10.2f ms [%10.2f .. %10.2f]  cpu %10.2f ms [%10.2f .. %10.2f]  "
      "%12.0f/s wall %12.0f/s cpu\n",
      static_cast<int>(name.size()), name.data(), static_cast<int>(side.size()), side.data(),
      s.wall * 1e3, s.wall_min * 1e3, s.wall_max * 1e3, s.cpu * 1e3, s.cpu_min * 1e3,
      s.cpu_max * 1e3, static_cast<double>(items) / s.wall, static_cast<double>(items) / s.cpu);
}

std::nullopt_t usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--repetitions=N] [--filter=TEXT]\n", program);
  return std::nullopt;
}

}  // namespace

int run_main(int argc, char** argv, int (*run)(const Options&)) {
  const auto options = parse_options(argc, argv);
  if (!options) return 2;
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  const char* program = argc > 0 ? argv[0] : "bench";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    constexpr std::string_view kRepetitions = "--repetitions=";
    constexpr std::string_view kFilter = "--filter=";
    if (arg.starts_with(kRepetitions)) {
      const std::string_view value = arg.substr(kRepetitions.size());
      int n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1) return usage(program);
      options.repetitions = n;
    } else if (arg.starts_with(kFilter)) {
      options.filter = std::string(arg.substr(kFilter.size()));
    } else {
      return usage(program);
    }
  }
  return options;
}

double median(std::vector<double> values) {
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2;
}

Runner::Runner(std::string_view program, Options options) : options_(std::move(options)) {
  std::printf("%.*s: %d repetitions per side, in pairs alternating which side runs first\n",
              static_cast<int>(program.size()), program.data(), options_.repetitions);
  std::printf("times are medians [min .. max]; ratio = subject rate / baseline rate\n");
  print_load("at start");
  std::fflush(stdout);
}

Runner::~Runner() {
  print_load("at end");
  std::fflush(stdout);
}

bool Runner::selected(std::string_view name) const {
  return (std::string(name) + "/").find(options_.filter) != std::string::npos;
}

void Runner::compare(std::string_view name, std::int64_t items, const Side& subject,
                     const Side& baseline) {
  if (!selected(name)) return;
  std::vector<Sample> subject_samples;
  std::vector<Sample> baseline_samples;
  for (int rep = 0; rep < options_.repetitions; ++rep) {
    if (rep % 2 == 0) {
      subject_samples.push_back(time_once(subject));
      baseline_samples.push_back(time_once(baseline));
    } else {
      baseline_samples.push_back(time_once(baseline));
      subject_samples.push_back(time_once(subject));
    }
  }
  const Summary s = summarise(subject_samples);
  const Summary b = summarise(baseline_samples);
  print_side(name, subject.name, items, s);
  print_side(name, baseline.name, items, b);
  std::printf("ratio: %.*s/wall %.3f\n", static_cast<int>(name.size()), name.data(),
              b.wall / s.wall);
  std::printf("ratio: %.*s/cpu %.3f\n", static_cast<int>(name.size()), name.data(), b.cpu / s.cpu);
  std::fflush(stdout);
}

}  // namespace qm_bench
