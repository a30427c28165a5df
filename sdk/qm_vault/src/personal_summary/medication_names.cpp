// Medication display names and the two orders of medication entries.
#include <string>
#include <vector>

#include "qm_base/regex.h"
#include "qm_base/unicode.h"
#include "qm_vault/personal_summary.h"

namespace qm_vault {
namespace {

std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const auto cp = qm_base::decode_utf8(text, pos);
    const std::size_t len = cp ? cp->length : 1;
    const bool space = cp && qm_base::is_white_space(cp->code_point);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_alnum(char c) { return ascii_letter(c) || (c >= '0' && c <= '9'); }

// A leading run without ASCII letters or digits, a letter run (letters, '-'
// and '\'', starting with a letter), a trailing run like the leading one:
// written with the letter run capitalised. Any other word stays as it is.
std::string capitalised(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && !ascii_alnum(word[i])) ++i;
  const std::size_t letters = i;
  if (i >= word.size() || !ascii_letter(word[i])) return std::string(word);
  ++i;
  while (i < word.size() && (ascii_letter(word[i]) || word[i] == '-' || word[i] == '\'')) ++i;
  const std::size_t trail = i;
  for (std::size_t j = trail; j < word.size(); ++j) {
    if (ascii_alnum(word[j])) return std::string(word);
  }
  std::string out(word.substr(0, letters));
  out += qm_base::ascii_upper(word.substr(letters, 1));
  out += qm_base::ascii_lower(word.substr(letters + 1, trail - letters - 1));
  out += word.substr(trail);
  return out;
}

}  // namespace

std::string medication_display_name(std::string_view text) {
  const std::string_view trimmed = qm_base::trim_white_space(text);
  if (trimmed.empty()) return "(medication name not in structured record)";
  static const qm_base::Regex dose = qm_base::Regex::compile_static(
      R"((?i)\s+\d+(?:\.\d+)?\s*(?:mg|mcg|g|ml|units?|unit|%|meq|iu|mmol)\b.*$)");
  std::string base(trimmed);
  if (auto removed = dose.replace(trimmed, "")) {
    const std::string_view rest = qm_base::trim_white_space(*removed);
    if (!rest.empty()) base = std::string(rest);
  }
  std::string out;
  for (std::string_view word : white_space_words(base)) {
    if (!out.empty()) out += ' ';
    out += capitalised(word);
  }
  return out;
}

namespace personal_summary_html {

bool by_lowercase_text(const SummaryEntry& a, const SummaryEntry& b) {
  return qm_base::to_lower(a.text) < qm_base::to_lower(b.text);
}

bool by_display_name(const SummaryEntry& a, const SummaryEntry& b) {
  return medication_display_name(a.text) < medication_display_name(b.text);
}

}  // namespace personal_summary_html
}  // namespace qm_vault
