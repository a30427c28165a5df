// Readings and inputs for baseline tests, dated relative to a fixed today.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_baseline/baseline.h"
#include "qm_baseline/entry.h"

namespace qm_baseline::testing {

inline constexpr std::int64_t kToday = 20000;
inline constexpr std::int64_t kHourMs = 3'600'000;

// Noon of today + `offset` days.
inline std::int64_t noon(std::int64_t offset) {
  return (kToday + offset) * kMsPerDay + 12 * kHourMs;
}

inline BaselineReading reading(std::int64_t offset, double value,
                               ReadingSource origin = ReadingSource::Device,
                               std::optional<std::string_view> source = std::nullopt,
                               std::optional<std::string_view> unit = std::nullopt) {
  BaselineReading r;
  r.at_ms = noon(offset);
  r.value = value;
  r.origin = origin;
  if (source) r.source = std::string(*source);
  if (unit) r.unit = std::string(*unit);
  return r;
}

inline BaselineInput input(std::string kind, std::vector<BaselineReading> readings = {}) {
  BaselineInput in;
  in.kind = std::move(kind);
  in.readings = std::move(readings);
  in.as_of_ms = noon(0);
  return in;
}

// One reading a day on the days first..last (offsets from today), each of
// `value`.
inline std::vector<BaselineReading> daily(std::int64_t first, std::int64_t last, double value = 60,
                                          ReadingSource origin = ReadingSource::Device) {
  std::vector<BaselineReading> out;
  for (std::int64_t d = first; d <= last; ++d) out.push_back(reading(d, value, origin));
  return out;
}

}  // namespace qm_baseline::testing
