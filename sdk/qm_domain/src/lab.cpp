// Lab analytes, terms and units: lab-name reduction to analyte keys, the term
// normalisations used by every lookup by phrase, the fold of unit spellings
// and the unit conversion table (see lab.h).
#include "qm_domain/lab.h"

#include <qm_base/json.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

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

// The words that name a urine specimen in a lab name.
constexpr std::array<std::string_view, 4> kUrineWords = {"urine", "urinalysis", "ua", "ur"};

// Specimen, method, unit and filler phrases that a lab name may carry around
// its analyte; removed when reducing a lab name to its analyte key.
constexpr std::array<std::string_view, 119> kLabQualifierPhrases = {
    "serum",
    "plasma",
    "blood",
    "whole blood",
    "ser",
    "pl",
    "ser pl",
    "ser plas",
    "srm",
    "bld",
    "venous",
    "arterial",
    "capillary",
    "fingerstick",
    "random",
    "fasting",
    "non fasting",
    "nonfasting",
    "24 hr",
    "24 hour",
    "24h",
    "24hr",
    "first morning",
    "timed",
    "spot",
    "total",
    "direct",
    "indirect",
    "calc",
    "cal",
    "calculated",
    "calculation",
    "measured",
    "direct measured",
    "direct ldl",
    "nih",
    "automated",
    "manual",
    "count",
    "absolute",
    "abs",
    "relative",
    "rel",
    "percent",
    "pct",
    "quantitative",
    "quant",
    "qualitative",
    "qual",
    "semi quantitative",
    "semi qn",
    "semi quant",
    "high sensitivity",
    "hs",
    "ultrasensitive",
    "westergren",
    "hplc",
    "immunoassay",
    "ia",
    "lc ms ms",
    "ms ms",
    "eia",
    "elisa",
    "turbidimetric",
    "test strip",
    "dipstick",
    "strip",
    "microscopic",
    "reflex",
    "w",
    "wo",
    "with",
    "without",
    "and",
    "or",
    "in",
    "of",
    "by",
    "level",
    "levels",
    "result",
    "results",
    "value",
    "test",
    "sgot",
    "sgpt",
    "hba1c",
    "25 hydroxy",
    "25 oh",
    "25 hydroxy total",
    "d2 d3",
    "d3 d2",
    "d 25 hydroxy",
    "intact",
    "ckd epi",
    "ckd epi 2021",
    "mdrd",
    "non afr amer",
    "afr amer",
    "non african american",
    "african american",
    "mg dl",
    "mmol l",
    "g dl",
    "u l",
    "iu l",
    "ng ml",
    "pg ml",
    "mcg dl",
    "ug dl",
    "ml min",
    "ml min 1 73",
    "ml min 1 73m2",
    "10 3 ul",
    "k ul",
    "x10e3 ul",
    "x10e6 ul",
    "fl",
    "pg",
};

bool is_letter(char32_t cp) { return qm_base::is_alphabetic(cp); }
bool is_letter_or_number(char32_t cp) { return qm_base::is_alphanumeric(cp); }

}  // namespace

std::vector<std::string> built_in_urine_words() {
  return std::vector<std::string>(kUrineWords.begin(), kUrineWords.end());
}

std::vector<std::vector<std::string>> built_in_lab_qualifier_phrases() {
  std::vector<std::vector<std::string>> phrases;
  phrases.reserve(kLabQualifierPhrases.size());
  for (const std::string_view phrase : kLabQualifierPhrases) {
    std::vector<std::string> words;
    for (const std::string_view word : qm_base::split_white_space(phrase)) words.emplace_back(word);
    phrases.push_back(std::move(words));
  }
  std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a < b;
  });
  return phrases;
}

std::string analyte_slug(std::string_view text) { return words_of(text, '_', is_letter_or_number); }

std::string normalize_term(std::string_view text) { return words_of(text, ' ', is_letter); }

std::string identity_term(std::string_view text) {
  return words_of(text, ' ', is_letter_or_number);
}

std::string normalize_unit(std::string_view unit) {
  std::string cleaned;
  std::size_t code_points = 0;
  for (const char32_t cp :
       qm_base::code_points(qm_base::to_lower(qm_base::trim_white_space(unit)))) {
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
      {"gl", "g/l"},        {"g/l", "g/l"},      {"gdl", "g/dl"},      {"g/dl", "g/dl"},
      {"mgl", "mg/l"},      {"mg/l", "mg/l"},    {"mgdl", "mg/dl"},    {"mg/dl", "mg/dl"},
      {"ugl", "ug/l"},      {"ug/l", "ug/l"},    {"mcg/l", "ug/l"},    {"mmoll", "mmol/l"},
      {"mmol/l", "mmol/l"}, {"umoll", "umol/l"}, {"umol/l", "umol/l"}, {"meql", "meq/l"},
      {"meq/l", "meq/l"},   {"ugml", "ug/ml"},   {"ug/ml", "ug/ml"},   {"mcg/ml", "ug/ml"},
      {"ngml", "ng/ml"},    {"ng/ml", "ng/ml"},  {"cel", "c"},         {"celsius", "c"},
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
       "mg/dl",
       "mmol/l",
       Conversion::Divide,
       18.016},
      {{"cholesterol", "total_cholesterol", "chol", "hdl", "hdl_c", "hdl_chol", "hdl_cholesterol",
        "ldl", "ldl_c", "ldl_chol", "ldl_cholesterol", "non_hdl", "non_hdl_c", "non_hdl_chol",
        "non_hdl_cholesterol", "vldl", "vldl_c", "vldl_chol", "vldl_cholesterol"},
       "mg/dl",
       "mmol/l",
       Conversion::Divide,
       38.67},
      {{"trig", "trigs", "triglyceride", "triglycerides"},
       "mg/dl",
       "mmol/l",
       Conversion::Divide,
       88.57},
      {{"creatinine", "creat"}, "mg/dl", "umol/l", Conversion::Multiply, 88.42},
      {{"bilirubin", "tbili", "dbili"}, "mg/dl", "umol/l", Conversion::Multiply, 17.1},
      {{"sodium", "na", "potassium", "k", "chloride", "cl", "bicarbonate", "hco3", "co2",
        "carbon_dioxide"},
       "meq/l",
       "mmol/l",
       Conversion::Multiply,
       1.0},
      {{"temperature", "body_temperature", "temp", "body_temp"},
       "f",
       "c",
       Conversion::Temperature,
       0.0},
      {{}, "g/dl", "g/l", Conversion::Multiply, 10.0},
      {{}, "mg/dl", "mg/l", Conversion::Multiply, 10.0},
      {{}, "mg/l", "ug/ml", Conversion::Multiply, 1.0},
      {{}, "ng/ml", "ug/l", Conversion::Multiply, 1.0},
  };
  return rules;
}

double convert_forward(const UnitRule& rule, double value) {
  switch (rule.kind) {
    case Conversion::Multiply:
      return value * rule.factor;
    case Conversion::Divide:
      return value / rule.factor;
    case Conversion::Temperature:
      return (value - 32.0) * 5.0 / 9.0;
  }
  return value;
}

double convert_backward(const UnitRule& rule, double value) {
  switch (rule.kind) {
    case Conversion::Multiply:
      return value / rule.factor;
    case Conversion::Divide:
      return value * rule.factor;
    case Conversion::Temperature:
      return value * 9.0 / 5.0 + 32.0;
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

namespace {

using Words = std::vector<std::string>;

// Words that, after a number, make it a duration ("glucose 2 hour") rather
// than part of the analyte's name.
constexpr std::array<std::string_view, 11> kTimeUnits = {
    "h", "hr", "hrs", "min", "day", "hour", "mins", "days", "hours", "minute", "minutes"};

bool is_one_of(std::string_view word, const auto& list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

Words words_of_name(std::string_view lab_name) {
  Words words;
  const std::string slug = analyte_slug(lab_name);
  std::size_t start = 0;
  while (start < slug.size()) {
    std::size_t end = slug.find('_', start);
    if (end == std::string::npos) end = slug.size();
    words.emplace_back(slug, start, end - start);
    start = end + 1;
  }
  return words;
}

std::string join(const Words& words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < words.size(); ++i) {
    if (i > 0) out.push_back('_');
    out += words[i];
  }
  return out;
}

using Found = std::pair<std::string, const FixedPlacement*>;

// Whether the first n words stand for an analyte. A shorter prefix may stand
// for the whole name only when a number (not a duration) follows it.
std::optional<Found> analyte_prefix(const Vocabulary& vocabulary, const Words& words,
                                    std::size_t n) {
  if (n < words.size()) {
    const std::string& next = words[n];
    if (next.empty() || next[0] < '0' || next[0] > '9') return std::nullopt;
    if (n + 1 < words.size() && is_one_of(words[n + 1], kTimeUnits)) return std::nullopt;
  }
  std::string key = join(words, n);
  const auto entry = vocabulary.lab_analyte_terms.find(key);
  if (entry == vocabulary.lab_analyte_terms.end()) return std::nullopt;
  return Found{std::move(key), &entry->second};
}

std::optional<Found> prefix_search(const Vocabulary& vocabulary, const Words& words) {
  for (std::size_t n = words.size(); n >= 1; --n) {
    if (auto found = analyte_prefix(vocabulary, words, n)) return found;
  }
  return std::nullopt;
}

// Keeps only the words before the first "reflex", unless it is the first word.
Words cut_at_reflex(Words words) {
  const auto reflex = std::find(words.begin(), words.end(), "reflex");
  if (reflex != words.end() && reflex != words.begin()) words.erase(reflex, words.end());
  return words;
}

bool has_urine_word(const Vocabulary& vocabulary, const Words& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return is_one_of(w, vocabulary.urine_words); });
}

Words without_urine_words(const Vocabulary& vocabulary, Words words) {
  std::erase_if(words, [&](const std::string& w) { return is_one_of(w, vocabulary.urine_words); });
  return words;
}

// Removes the qualifier phrases in their stored order. A phrase as long as the
// remaining list is never removed, so one phrase never empties it at once.
Words remove_phrases(const Vocabulary& vocabulary, Words words) {
  for (const Words& phrase : vocabulary.lab_qualifier_phrases) {
    const std::size_t n = phrase.size();
    if (n == 0 || n >= words.size()) continue;
    Words kept;
    kept.reserve(words.size());
    std::size_t i = 0;
    while (i < words.size()) {
      if (i + n <= words.size() && std::equal(phrase.begin(), phrase.end(),
                                              words.begin() + static_cast<std::ptrdiff_t>(i))) {
        i += n;
      } else {
        kept.push_back(std::move(words[i]));
        ++i;
      }
    }
    words = std::move(kept);
  }
  return words;
}

Words with_urine_first(const Words& words) {
  Words out;
  out.reserve(words.size() + 1);
  out.emplace_back("urine");
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

}  // namespace

std::optional<std::pair<std::string, const FixedPlacement*>> find_lab_analyte(
    const Vocabulary& vocabulary, std::string_view lab_name) {
  const Words words = words_of_name(lab_name);
  if (auto found = prefix_search(vocabulary, words)) return found;
  const Words reduced = cut_at_reflex(words);
  if (has_urine_word(vocabulary, reduced)) {
    const Words filtered = without_urine_words(vocabulary, reduced);
    if (filtered.empty()) return std::nullopt;
    const Words stripped = remove_phrases(vocabulary, filtered);
    if (auto found = prefix_search(vocabulary, with_urine_first(filtered))) return found;
    return prefix_search(vocabulary, with_urine_first(stripped));
  }
  if (auto found = prefix_search(vocabulary, reduced)) return found;
  return prefix_search(vocabulary, remove_phrases(vocabulary, reduced));
}

LabNameKey lab_name_key(std::string_view lab_name) { return lab_name_key_with(vocab(), lab_name); }

LabNameKey lab_name_key_with(const Vocabulary& vocabulary, std::string_view lab_name) {
  const Words words = words_of_name(lab_name);
  LabNameKey result;
  if (has_urine_word(vocabulary, words)) {
    result.specimen = Specimen::Urine;
  } else if (is_one_of("serum", words)) {
    result.specimen = Specimen::Serum;
  } else if (is_one_of("plasma", words)) {
    result.specimen = Specimen::Plasma;
  } else if (is_one_of("blood", words)) {
    result.specimen = Specimen::Blood;
  }
  if (auto found = find_lab_analyte(vocabulary, lab_name)) {
    constexpr std::string_view kUrinePrefix = "urine_";
    std::string key = std::move(found->first);
    if (key.size() > 5 && key.starts_with(kUrinePrefix)) key.erase(0, kUrinePrefix.size());
    result.key = std::move(key);
    result.known = true;
    return result;
  }
  const Words filtered = without_urine_words(vocabulary, cut_at_reflex(words));
  const Words stripped = remove_phrases(vocabulary, filtered);
  const Words& chosen = stripped.empty() ? filtered : stripped;
  result.key = join(chosen, chosen.size());
  return result;
}

bool is_lab_signal(const qm_base::Json& payload) { return is_lab_signal_with(vocab(), payload); }

bool is_lab_signal_with(const Vocabulary& vocabulary, const qm_base::Json& payload) {
  if (qm_base::get_str(payload, "node_type") != "Signal") return false;
  if (qm_base::get_str(payload, "category") == "lab") return true;
  const std::string_view kind = qm_base::get_str(payload, "signal_kind").value_or("");
  if (kind == "lab_result" || kind == "lab") return true;
  std::string_view canonical = kind;
  if (const auto alias = vocabulary.signal_kind_aliases.find(kind);
      alias != vocabulary.signal_kind_aliases.end()) {
    canonical = alias->second;
  }
  if (vocabulary.signal_kinds.contains(canonical)) return false;
  const Crosswalk* loinc = vocabulary.crosswalk(kLoincCrosswalkId);
  const qm_base::Json* codings = qm_base::json_pointer(payload, "/statement/codings");
  if (loinc == nullptr || codings == nullptr || !codings->is_array()) return false;
  for (const qm_base::Json& coding : *codings) {
    const auto system = qm_base::get_str(coding, "system");
    if (system && qm_base::get_str(coding, "code") && loinc->accepts(*system)) return true;
  }
  return false;
}

bool code_is_known(std::string_view system, std::string_view code) {
  for (const Crosswalk& crosswalk : vocab().crosswalks) {
    if (crosswalk.knows(system, code)) return true;
  }
  return false;
}

}  // namespace qm_domain
