// Code tables and unit conversions.
#include "qm_protocol/mappings.h"

#include <initializer_list>
#include <string>
#include <unordered_map>

#include "qm_base/unicode.h"

namespace qm_protocol {
namespace {

using CodeTable = std::unordered_map<std::int32_t, std::string_view>;

struct CodeRow {
  std::int32_t code;
  std::string_view text;
};

CodeTable build(std::initializer_list<CodeRow> rows) {
  CodeTable out;
  for (const auto& row : rows) out.emplace(row.code, row.text);
  return out;
}

const CodeTable& android_sleep() {
  static const CodeTable table = build({{0, "UNKNOWN"},
                                        {1, "AWAKE"},
                                        {2, "ASLEEP"},
                                        {3, "AWAKE"},
                                        {4, "ASLEEP"},
                                        {5, "ASLEEP"},
                                        {6, "ASLEEP"},
                                        {7, "IN_BED"}});
  return table;
}

const CodeTable& ios_sleep() {
  static const CodeTable table = build(
      {{0, "IN_BED"}, {1, "ASLEEP"}, {2, "AWAKE"}, {3, "ASLEEP"}, {4, "ASLEEP"}, {5, "ASLEEP"}});
  return table;
}

const CodeTable& android_activity() {
  static const CodeTable table = build({{56, "running"},
                                        {57, "running"},
                                        {79, "walking"},
                                        {8, "cycling"},
                                        {9, "cycling"},
                                        {74, "swimming"},
                                        {73, "swimming"},
                                        {37, "hiking"},
                                        {83, "yoga"},
                                        {48, "pilates"},
                                        {70, "flexibility"},
                                        {80, "strength_training"},
                                        {68, "strength_training"},
                                        {14, "functional_training"},
                                        {25, "elliptical"},
                                        {53, "rowing"},
                                        {54, "rowing"},
                                        {66, "stair_climbing"},
                                        {67, "stair_climbing"},
                                        {36, "high_intensity_interval_training"},
                                        {22, "dance"},
                                        {44, "martial_arts"},
                                        {11, "martial_arts"},
                                        {76, "tennis"},
                                        {5, "basketball"},
                                        {64, "soccer"},
                                        {28, "other"},
                                        {32, "golf"},
                                        {61, "skiing"},
                                        {62, "skiing"},
                                        {63, "snowboarding"},
                                        {60, "skating"},
                                        {72, "surfing"},
                                        {52, "climbing"},
                                        {81, "wheelchair"},
                                        {0, "other"}});
  return table;
}

const CodeTable& ios_activity() {
  static const CodeTable table = build({{37, "running"},
                                        {52, "walking"},
                                        {13, "cycling"},
                                        {46, "swimming"},
                                        {24, "hiking"},
                                        {57, "elliptical"},
                                        {35, "rowing"},
                                        {44, "stair_climbing"},
                                        {63, "high_intensity_interval_training"},
                                        {50, "yoga"},
                                        {58, "pilates"},
                                        {59, "flexibility"},
                                        {20, "strength_training"},
                                        {62, "core_training"},
                                        {60, "cross_training"},
                                        {14, "dance"},
                                        {29, "martial_arts"},
                                        {10, "martial_arts"},
                                        {28, "martial_arts"},
                                        {47, "tennis"},
                                        {7, "basketball"},
                                        {43, "soccer"},
                                        {21, "golf"},
                                        {15, "skiing"},
                                        {12, "skiing"},
                                        {41, "snowboarding"},
                                        {40, "skating"},
                                        {45, "surfing"},
                                        {11, "climbing"},
                                        {64, "cooldown"},
                                        {71, "wheelchair"},
                                        {70, "wheelchair"},
                                        {3000, "other"}});
  return table;
}

std::string_view lookup(const CodeTable& table, std::int32_t code, std::string_view fallback) {
  const auto it = table.find(code);
  return it == table.end() ? fallback : it->second;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Full Unicode lower-casing; ASCII texts (almost every unit) skip ICU, which
// maps them the same way.
std::string lower_unit(std::string_view unit) {
  return is_ascii(unit) ? qm_base::ascii_lower(unit) : qm_base::to_lower(unit);
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  for (const auto option : options) {
    if (text == option) return true;
  }
  return false;
}

}  // namespace

std::string_view map_sleep_stage(std::string_view platform, std::int32_t code) {
  if (platform == "ANDROID") return lookup(android_sleep(), code, "UNKNOWN");
  if (platform == "IOS") return lookup(ios_sleep(), code, "UNKNOWN");
  return "UNKNOWN";
}

std::string_view map_activity_type(std::string_view platform, std::int32_t code) {
  if (platform == "ANDROID") return lookup(android_activity(), code, "unknown");
  if (platform == "IOS") return lookup(ios_activity(), code, "unknown");
  return "unknown";
}

std::string_view derive_source_kind(std::string_view /*platform*/,
                                    std::optional<std::string_view> device_type,
                                    bool person_entered,
                                    std::optional<std::string_view> bundle_id) {
  if (person_entered) return "IMPORT";
  if (device_type) {
    const std::string type = qm_base::to_lower(*device_type);
    const auto has = [&](std::string_view word) { return type.find(word) != std::string::npos; };
    if (has("watch") || has("band")) return "WEARABLE";
    if (has("phone") || has("tablet")) return "DEVICE";
  }
  if (!bundle_id) return "UNKNOWN";
  if (is_one_of(*bundle_id,
                {"com.google.android.apps.fitness", "com.apple.health", "com.apple.Health"})) {
    return "DEVICE";
  }
  if (*bundle_id == "unknown") return "UNKNOWN";
  return "APP";
}

double convert_length_to_cm(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "m") return value * 100;
  if (u == "cm") return value;
  if (u == "mm") return value / 10;
  if (is_one_of(u, {"in", "inch", "inches"})) return value * 2.54;
  if (is_one_of(u, {"ft", "feet", "foot"})) return value * 30.48;
  return value;
}

double convert_weight_to_kg(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "kg") return value;
  if (is_one_of(u, {"g", "gram", "grams"})) return value / 1000;
  if (is_one_of(u, {"lb", "lbs", "pound", "pounds"})) return value * 0.453592;
  if (is_one_of(u, {"oz", "ounce", "ounces"})) return value * 0.028349;
  return value;
}

double energy_factor_to_kcal(std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "j") return 0.0002390057361376673;
  if (u == "kj") return 0.2390057361376673;
  if (u == "cal") return 0.001;
  return 1;
}

double convert_energy_to_kcal(double value, std::string_view unit) {
  return value * energy_factor_to_kcal(unit);
}

double convert_distance_to_meters(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "km") return value * 1000;
  if (is_one_of(u, {"mi", "miles"})) return value * 1609.344;
  if (is_one_of(u, {"ft", "feet"})) return value * 0.3048;
  if (is_one_of(u, {"yd", "yards"})) return value * 0.9144;
  return value * 1;
}

double normalize_glucose_to_mg_dl(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "mmol/l" || u == "mmol_l") return value * 18.0182;
  return value;
}

double convert_temperature_to_celsius(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (is_one_of(u, {"f", "\u00b0f", "degf", "fahrenheit"})) return ((value - 32) * 5) / 9;
  if (u == "k" || u == "kelvin") return value - 273.15;
  return value;
}

double normalize_spo2_to_percent(double value, std::string_view unit) {
  const std::string u = lower_unit(unit);
  if (u == "%" || u == "percent") return value;
  return value <= 1 ? value * 100 : value;
}

}  // namespace qm_protocol
