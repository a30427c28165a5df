// Per-kind baseline rules: which canonical kind an alias stands for, and how
// a baseline of a kind is formed (its `KindSpec`). Every caller takes its
// per-kind decisions from here so one kind is treated the same way
// everywhere. Kind texts compare byte for byte: case-sensitive, no trimming.
//
// The rules are fixed in code; both functions allocate nothing.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm_baseline {

// Where a reading comes from.
enum class ReadingSource : std::uint8_t { Device, SelfReport, History, FaceScan, Lab, Other };

// The class of signal a baseline is computed for.
enum class BaselineClass : std::uint8_t {
  DenseDaily,
  SparseDevice,
  SelfReport,
  Lab,
  Estimate,
  Workout,
  Unsupported,
};

// The policy family of a kind's usual range.
enum class UsualRangeClass : std::uint8_t {
  DenseDaily,
  HomeBloodPressure,
  BodyComposition,
  Mood,
  Symptoms,
  Lab,
  Vo2Max,
  FaceScan,
  Workouts,
  Unsupported,
};

// The text of a reading source: "device", "self_report", "history",
// "face_scan", "lab", "other".
std::string_view reading_source_text(ReadingSource source);

// The baseline rule of one kind.
struct KindSpec {
  // Readings are running totals of a day: the day value is the largest
  // reading, the current day is left out and no outliers are excluded.
  bool daily_sum = false;
  // Only readings of this origin count for the kind's baseline.
  ReadingSource source = ReadingSource::Device;
  BaselineClass metric_class = BaselineClass::Unsupported;
  UsualRangeClass range_class = UsualRangeClass::Unsupported;

  friend bool operator==(const KindSpec&, const KindSpec&) = default;
};

namespace rules {

// The canonical kind of an alias ("hrv" -> "heart_rate_variability"), else
// `kind` itself: the result is a static text or a view of the caller's text.
std::string_view canonical_kind(std::string_view kind);

// The rule of any kind text: "lab:" kinds, then "symptom" and "symptom:"
// kinds (both tested before aliases), then the canonical kind's row; an
// unknown kind gets the unsupported rule.
KindSpec spec_for_kind(std::string_view kind);

}  // namespace rules
}  // namespace qm_baseline
