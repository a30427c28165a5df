// Lab analytes, terms and units: lab-name reduction to analyte keys, the term
// normalisations used by every lookup by phrase, the fold of unit spellings
// and the unit conversion table (see lab.h).
#include "qm_domain/lab.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>
#include <qm_base/unicode.h>


namespace qm_domain {
namespace {

// Lower-cases `text` (full Unicode) and keeps the characters that `keep`
// accepts; every other character separates words. Returns the words joined by
// `separator`, with no empty words.
template <class Keep>
std::string words_of(std::string_view text, char separator, Keep keep) {
  std::string out;
  bool pending_separator = false;
  for (const char32_t cp : qm_base::code_points(qm_base::to_lower(text))) {
    if (!keep(cp)) {
      pending_separator = true;
      continue;
    }
    if (pending_separator && !out.empty()) out.push_back(separator);
    pending_separator = false;
    qm_base::append_utf8(out, cp);
  }
  return out;
}

bool is_letter(char32_t cp) { return qm_base::is_alphabetic(cp); }
bool is_letter_or_number(char32_t cp) { return qm_base::is_alphanumeric(cp); }

}  // namespace

std::string analyte_slug(std::string_view text) {
  return words_of(text, '_', is_letter_or_number);
}

std::string normalize_term(std::string_view text) {
  return words_of(text, ' ', is_letter);
}

std::string identity_term(std::string_view text) {
  return words_of(text, ' ', is_letter_or_number);
}

std::string normalize_unit(std::string_view unit) {
  std::string cleaned;
  std::size_t code_points = 0;
  for (const char32_t cp : qm_base::code_points(qm_base::to_lower(qm_base::trim_white_space(unit)))) {
    if (qm_base::is_white_space(cp) || cp == U'\u00B0' || cp == U'\u00BA') continue;
    ++code_points;
    if (cp == U'\u00B5' || cp == U'\u03BC') {
      cleaned.push_back('u');
    } else {
      qm_base::append_utf8(cleaned, cp);
    }
  }
  if (code_points > 2 && cleaned.starts_with("deg")) cleaned.erase(0, 3);

  struct Fold {
    std::string_view form;
    std::string_view result;
  };
  static constexpr std::array<Fold, 25> kFolds = {{
      {"gl", "g/l"},         {"g/l", "g/l"},       {"gdl", "g/dl"},      {"g/dl", "g/dl"},
      {"mgl", "mg/l"},       {"mg/l", "mg/l"},     {"mgdl", "mg/dl"},    {"mg/dl", "mg/dl"},
      {"ugl", "ug/l"},       {"ug/l", "ug/l"},     {"mcg/l", "ug/l"},    {"mmoll", "mmol/l"},
      {"mmol/l", "mmol/l"},  {"umoll", "umol/l"},  {"umol/l", "umol/l"}, {"meql", "meq/l"},
      {"meq/l", "meq/l"},    {"ugml", "ug/ml"},    {"ug/ml", "ug/ml"},   {"mcg/ml", "ug/ml"},
      {"ngml", "ng/ml"},     {"ng/ml", "ng/ml"},   {"cel", "c"},         {"celsius", "c"},
      {"fahrenheit", "f"},
  }};
  for (const Fold& fold : kFolds) {
    if (cleaned == fold.form) return std::string(fold.result);
  }
  return cleaned;
}

namespace {

enum class Conversion : std::uint8_t { Multiply, Divide, Temperature };

struct UnitRule {
  std::vector<std::string_view> analytes;  // empty: any analyte
  std::string_view unit_a;
  std::string_view unit_b;
  Conversion kind;
  double factor;
};

const std::vector<UnitRule>& unit_rules() {
  static const std::vector<UnitRule> rules = {
      {{"glucose", "fasting_glucose", "glucose_fasting", "estimated_average_glucose", "eag",
        "blood_glucose"},
       "mg/dl", "mmol/l", Conversion::Divide, 18.016},
      {{"cholesterol", "total_cholesterol", "chol", "hdl", "hdl_c", "hdl_chol", "hdl_cholesterol",
        "ldl", "ldl_c", "ldl_chol", "ldl_cholesterol", "non_hdl", "non_hdl_c", "non_hdl_chol",
        "non_hdl_cholesterol", "vldl", "vldl_c", "vldl_chol", "vldl_cholesterol"},
       "mg/dl", "mmol/l", Conversion::Divide, 38.67},
      {{"trig", "trigs", "triglyceride", "triglycerides"},
       "mg/dl", "mmol/l", Conversion::Divide, 88.57},
      {{"creatinine", "creat"}, "mg/dl", "umol/l", Conversion::Multiply, 88.42},
      {{"bilirubin", "tbili", "dbili"}, "mg/dl", "umol/l", Conversion::Multiply, 17.1},
      {{"sodium", "na", "potassium", "k", "chloride", "cl", "bicarbonate", "hco3", "co2",
        "carbon_dioxide"},
       "meq/l", "mmol/l", Conversion::Multiply, 1.0},
      {{"temperature", "body_temperature", "temp", "body_temp"},
       "f", "c", Conversion::Temperature, 0.0},
      {{}, "g/dl", "g/l", Conversion::Multiply, 10.0},
      {{}, "mg/dl", "mg/l", Conversion::Multiply, 10.0},
      {{}, "mg/l", "ug/ml", Conversion::Multiply, 1.0},
      {{}, "ng/ml", "ug/l", Conversion::Multiply, 1.0},
  };
  return rules;
}

double convert_forward(const UnitRule& rule, double value) {
  switch (rule.kind) {
    case Conversion::Multiply: return value * rule.factor;
    case Conversion::Divide: return value / rule.factor;
    case Conversion::Temperature: return (value - 32.0) * 5.0 / 9.0;
  }
  return value;
}

double convert_backward(const UnitRule& rule, double value) {
  switch (rule.kind) {
    case Conversion::Multiply: return value / rule.factor;
    case Conversion::Divide: return value * rule.factor;
    case Conversion::Temperature: return value * 9.0 / 5.0 + 32.0;
  }
  return value;
}

}  // namespace

std::optional<double> convert_value(std::string_view analyte_key, std::string_view unit_from,
                                    std::string_view unit_to, double value) {
  const std::string from = normalize_unit(unit_from);
  const std::string to = normalize_unit(unit_to);
  if (from == to) return value;
  for (const UnitRule& rule : unit_rules()) {
    bool applies = rule.analytes.empty();
    for (std::string_view analyte : rule.analytes) {
      if (analyte == analyte_key) {
        applies = true;
        break;
      }
    }
    if (!applies) continue;
    if (from == rule.unit_a && to == rule.unit_b) return convert_forward(rule, value);
    if (from == rule.unit_b && to == rule.unit_a) return convert_backward(rule, value);
  }
  return std::nullopt;
}

}  // namespace qm_domain
