#include "qm_baseline/units.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "qm_base/unicode.h"
#include "qm_baseline/rules.h"

namespace qm_baseline::units {
namespace {

struct UnitRow {
  std::string_view kind;
  std::string_view unit;
};

constexpr std::array<UnitRow, 25> kUnits{{
    {"heart_rate", "bpm"},
    {"resting_heart_rate", "bpm"},
    {"walking_heart_rate", "bpm"},
    {"heart_rate_variability", "ms"},
    {"sleep_duration", "h"},
    {"oxygen_saturation", "%"},
    {"body_fat_percentage", "%"},
    {"respiration_rate", "breaths/min"},
    {"sleeping_wrist_temperature",
     "\xC2\xB0"
     "C"},
    {"steps", "steps"},
    {"activity_energy", "kcal"},
    {"move_time", "min"},
    {"stand_time", "min"},
    {"exercise_time", "min"},
    {"flights_climbed", "flights"},
    {"distance_walking_running", "m"},
    {"blood_pressure_systolic", "mmHg"},
    {"blood_pressure_diastolic", "mmHg"},
    {"weight", "kg"},
    {"lean_mass", "kg"},
    {"body_mass_index", "kg/m\xC2\xB2"},
    {"vo2_max", "mL/kg/min"},
    {"mood", "valence"},
    {"workout", "sessions/week"},
    {"symptom", "days/28 days"},
}};

bool one_of(std::string_view unit, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (unit == o) return true;
  }
  return false;
}

}  // namespace

std::string_view canonical_unit(std::string_view kind) {
  const std::string_view canonical = rules::canonical_kind(kind);
  for (const UnitRow& row : kUnits) {
    if (row.kind == canonical) return row.unit;
  }
  if (canonical.starts_with("symptom:")) return "days/28 days";
  return {};
}

std::optional<double> normalize(std::string_view kind, double value,
                                std::optional<std::string_view> unit) {
  if (!std::isfinite(value)) return std::nullopt;
  std::string u;
  if (unit) u = qm_base::ascii_lower(qm_base::trim_white_space(*unit));
  const bool none = u.empty();
  const std::string_view k = rules::canonical_kind(kind);

  if (k == "weight" || k == "lean_mass") {
    if (none || u == "kg") return value;
    if (u == "g") return value / 1000.0;
    if (one_of(u, {"lb", "lbs", "pound", "pounds"})) return value * 0.45359237;
    return std::nullopt;
  }
  if (k == "activity_energy") {
    if (none || u == "kcal" || u == "cal") return value;
    if (u == "kj") return value / 4.184;
    return std::nullopt;
  }
  if (k == "distance_walking_running") {
    if (none || u == "m") return value;
    if (u == "km") return value * 1000.0;
    if (u == "mi") return value * 1609.344;
    return std::nullopt;
  }
  if (k == "oxygen_saturation" || k == "body_fat_percentage") {
    if (none || u == "%" || u == "percent") return value <= 1.0 ? value * 100.0 : value;
    return std::nullopt;
  }
  if (k == "sleeping_wrist_temperature") {
    if (none || one_of(u, {"c",
                           "\xC2\xB0"
                           "c",
                           "degc"}))
      return value;
    if (one_of(u, {"f",
                   "\xC2\xB0"
                   "f",
                   "degf"}))
      return value * 5.0 / 9.0;
    return std::nullopt;
  }
  if (k == "sleep_duration") {
    if (none) {
      if (value > 1440.0) return value / 3600.0;
      if (value <= 24.0) return value;
      return value / 60.0;
    }
    if (one_of(u, {"h", "hr", "hrs", "hour", "hours"})) return value;
    if (one_of(u, {"min", "mins", "minute", "minutes"})) return value / 60.0;
    if (one_of(u, {"s", "sec", "secs", "second", "seconds"})) return value / 3600.0;
    return std::nullopt;
  }
  if (k == "move_time" || k == "stand_time" || k == "exercise_time") {
    if (one_of(u, {"h", "hr", "hours"})) return value * 60.0;
    if (one_of(u, {"s", "sec", "seconds"})) return value / 60.0;
    return value;
  }
  return value;
}

}  // namespace qm_baseline::units
