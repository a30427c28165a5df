// Display casing of clinical names and the initials of a person's name.
#include "qm_vault/display_casing.h"

#include <array>
#include <utility>

#include "qm_base/unicode.h"

namespace qm_vault::display_casing {
namespace {

struct Abbreviation {
  std::string_view key;
  std::string_view display;
};

constexpr std::array<Abbreviation, 24> kAbbreviations{{
    {"CT", "CT"},       {"BP", "BP"},       {"TIA", "TIA"},       {"CVA", "CVA"},
    {"UTI", "UTI"},     {"DDD", "DDD"},     {"AWV", "AWV"},       {"EEG", "EEG"},
    {"MRI", "MRI"},     {"PET", "PET"},     {"PTH", "PTH"},       {"B12", "B12"},
    {"TSH", "TSH"},     {"ECG", "ECG"},     {"EKG", "EKG"},       {"CKD", "CKD"},
    {"OSA", "OSA"},     {"LBBB", "LBBB"},   {"REEG", "EEG"},      {"CEEG", "video-EEG"},
    {"COVID", "COVID"}, {"STEMI", "STEMI"}, {"NSTEMI", "NSTEMI"}, {"COVID-19", "COVID-19"},
}};

bool has_alphabetic(std::string_view text) {
  for (char32_t cp : qm_base::code_points(text)) {
    if (qm_base::is_alphabetic(cp)) return true;
  }
  return false;
}

}  // namespace

const qm_base::Regex& word_shape_pattern() {
  static const qm_base::Regex pattern = qm_base::Regex::compile_static(kWordShapePattern);
  return pattern;
}

std::string case_display_word(const qm_base::Regex& pattern, std::string_view word) {
  auto caps = pattern.captures(word);
  if (!caps || !caps->has_value()) return std::string(word);
  const auto& c = **caps;
  const std::string_view lead = c.str(1);
  const std::string_view core = c.str(2);
  const std::string_view trail = c.str(3);
  if (core.empty()) return std::string(word);
  const std::string upper = qm_base::to_upper(core);
  for (const auto& row : kAbbreviations) {
    if (row.key == upper) return std::string(lead) + std::string(row.display) + std::string(trail);
  }
  if (upper == core && has_alphabetic(core)) {
    auto first = qm_base::decode_utf8(core, 0);
    const std::size_t first_len = first ? first->length : 1;
    return std::string(lead) + qm_base::to_upper(core.substr(0, first_len)) +
           qm_base::to_lower(core.substr(first_len)) + std::string(trail);
  }
  return std::string(word);
}

std::string display_case_phrase(std::string_view phrase) {
  const qm_base::Regex& pattern = word_shape_pattern();
  std::string out;
  for (std::string_view word : qm_base::split_white_space(phrase)) {
    if (word.empty()) continue;
    if (!out.empty()) out += ' ';
    out += case_display_word(pattern, word);
  }
  return out;
}

std::vector<std::string> name_initials(std::string_view name) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  bool at_piece_start = true;
  while (pos < name.size()) {
    auto decoded = qm_base::decode_utf8(name, pos);
    if (!decoded) {
      ++pos;
      at_piece_start = false;
      continue;
    }
    const char32_t cp = decoded->code_point;
    if (cp == U',' || qm_base::is_white_space(cp)) {
      at_piece_start = true;
    } else {
      if (at_piece_start && qm_base::is_alphabetic(cp)) {
        if (cp >= U'a' && cp <= U'z') {
          out.emplace_back(1, static_cast<char>(cp - U'a' + U'A'));
        } else {
          out.emplace_back(name.substr(pos, decoded->length));
        }
      }
      at_piece_start = false;
    }
    pos += decoded->length;
  }
  return out;
}

}  // namespace qm_vault::display_casing
