// Locale-free number texts. Shortest digits come from std::to_chars, which is
// exact and never consults the locale; every layout (plain, canonical JSON) is
// built from those digits here, so the forms cannot drift apart.
#include "qm_base/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "qm_base/unicode.h"

namespace qm_base {
namespace {

constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInf = "inf";
constexpr std::string_view kNegInf = "-inf";

std::string non_finite_text(double x) {
  if (std::isnan(x)) return std::string(kNaN);
  return std::string(x < 0 ? kNegInf : kInf);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10^n for the rounding helpers: exact for n <= 22, the nearest double above.
double power_of_ten(unsigned n) {
  static constexpr std::array<double, 23> kExact = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n < kExact.size()) return kExact[n];
  return std::pow(10.0, static_cast<double>(n));
}

}  // namespace

DecimalDigits shortest_digits(double x) {
  DecimalDigits out;
  out.negative = std::signbit(x);
  // Scientific shortest form: "d[.ddd]e±XX".
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x),
                           std::chars_format::scientific);
  std::string_view text(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  std::size_t e_pos = text.find('e');
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (is_digit(text[i])) out.digits.push_back(text[i]);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  bool exp_negative = exp_text.front() == '-';
  exp_text.remove_prefix(1);  // to_chars always writes the sign
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  out.exponent = exp_negative ? -exponent : exponent;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  if (out.digits == "0") out.exponent = 0;
  return out;
}

std::string shortest_text(double x) {
  if (!std::isfinite(x)) return non_finite_text(x);
  DecimalDigits d = shortest_digits(x);
  std::string out;
  if (d.negative) out.push_back('-');
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.exponent + 1 >= count) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(d.exponent + 1));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
  }
  return out;
}

std::string fixed_text(double x, unsigned decimals) {
  if (!std::isfinite(x)) return non_finite_text(x);
  // Sign, up to 309 integer digits, the point and the decimals.
  std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
  auto res = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed,
                           static_cast<int>(decimals));
  out.resize(static_cast<std::size_t>(res.ptr - out.data()));
  return out;
}

double round_half_away(double x, unsigned places) {
  if (!std::isfinite(x)) return x;
  const double scale = power_of_ten(places);
  const double scaled = x * scale;
  if (!std::isfinite(scaled) || !std::isfinite(scale)) return x;
  return std::round(scaled) / scale;
}

std::int64_t round_half_away_to_i64(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  // 2^63 is exact in a double; every double below it converts safely.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (r >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::string json_number_text(double x) {
  if (!std::isfinite(x)) return "null";
  DecimalDigits d = shortest_digits(x);
  std::string out;
  if (d.negative) out.push_back('-');
  const int count = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  if (e >= -5 && e <= 15) {
    if (e < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out += d.digits;
    } else if (e + 1 >= count) {
      out += d.digits;
      out.append(static_cast<std::size_t>(e + 1 - count), '0');
      out += ".0";
    } else {
      out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out.append(d.digits, static_cast<std::size_t>(e + 1));
    }
    return out;
  }
  out.push_back(d.digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

std::optional<double> parse_f64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (eq_ignore_ascii_case(text, "inf") || eq_ignore_ascii_case(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (eq_ignore_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar ourselves: std::from_chars would also take "inf",
  // "nan(...)" and hexadecimal-looking forms in places we do not want them.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  // Decimal magnitude estimate (position of the first non-zero digit) to
  // tell overflow from underflow when from_chars reports out of range.
  long long first_nonzero_position = 0;
  bool seen_nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0' && !seen_nonzero) seen_nonzero = true;
    if (seen_nonzero) ++first_nonzero_position;
    ++int_digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (!seen_nonzero) {
        if (text[i] != '0') {
          seen_nonzero = true;
        } else {
          --first_nonzero_position;
        }
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++exp_digits;
      ++i;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  auto res =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (res.ptr != text.data() + text.size()) {
    // from_chars wants digits before an exponent; "5." and ".5" are fine for
    // it, so only a range problem can land here.
    if (res.ec != std::errc::result_out_of_range) return std::nullopt;
  }
  if (res.ec == std::errc::result_out_of_range) {
    const bool overflow = seen_nonzero && first_nonzero_position + exponent > 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    if (magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qm_base
