#include "qm_baseline/percentile.h"

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "qm_base/unicode.h"
#include "qm_baseline/stats.h"

namespace qm_baseline {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// En dash, em dash and minus sign become an ASCII hyphen-minus.
std::string fold_dashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xE2\x80\x93") || rest.starts_with("\xE2\x80\x94") ||
        rest.starts_with("\xE2\x88\x92")) {
      out.push_back('-');
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// The numbers of the text, left to right. A minus sign belongs to a number
// only at the start or after a hyphen that was skipped, so "10 - 20" is two
// positive numbers and "-5 - -2" two negative ones.
std::vector<double> numbers_of(std::string_view s) {
  std::vector<double> out;
  bool minus_allowed = true;
  std::size_t i = 0;
  const auto digit_at = [&](std::size_t j) { return j < s.size() && is_digit(s[j]); };
  while (i < s.size()) {
    const char c = s[i];
    const bool starts =
        is_digit(c) || (c == '.' && digit_at(i + 1)) ||
        (c == '-' && minus_allowed && (digit_at(i + 1) || (i + 1 < s.size() && s[i + 1] == '.')));
    if (!starts) {
      if (c == '-') minus_allowed = true;
      ++i;
      continue;
    }
    const std::size_t begin = i;
    if (c == '-') ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '.')) ++i;
    const char* first = s.data() + begin;
    const char* last = s.data() + i;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole piece must be one number, within the range of a double.
    if (ec == std::errc() && end == last) out.push_back(value);
    minus_allowed = false;
  }
  return out;
}

}  // namespace

std::optional<ReferenceRange> parse_reference_range(std::string_view text) {
  const std::string s = fold_dashes(qm_base::trim_white_space(text));
  const bool upper_only = s.starts_with("<") || s.starts_with("\xE2\x89\xA4") ||
                          qm_base::ascii_lower(s.substr(0, 5)) == "up to";
  const bool lower_only = !upper_only && (s.starts_with(">") || s.starts_with("\xE2\x89\xA5"));
  const std::vector<double> numbers = numbers_of(s);
  if (upper_only) {
    if (numbers.empty()) return std::nullopt;
    return ReferenceRange{std::nullopt, numbers[0]};
  }
  if (lower_only) {
    if (numbers.empty()) return std::nullopt;
    return ReferenceRange{numbers[0], std::nullopt};
  }
  if (numbers.size() < 2 || numbers[0] > numbers[1]) return std::nullopt;
  return ReferenceRange{numbers[0], numbers[1]};
}

std::optional<double> percentile(std::span<const double> values, double p) {
  const std::vector<double> sorted = stats::sorted_finite(values);
  return stats::quantile_sorted(sorted, p);
}

std::optional<BaselineBand> usual_band(std::span<const double> values) {
  const std::vector<double> sorted = stats::sorted_finite(values);
  if (sorted.empty()) return std::nullopt;
  return BaselineBand{stats::quantile_sorted(sorted, 0.1), stats::quantile_sorted(sorted, 0.5),
                      stats::quantile_sorted(sorted, 0.9)};
}

}  // namespace qm_baseline
