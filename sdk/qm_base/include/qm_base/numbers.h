// Locale-free number texts: writing doubles in the fixed forms the core's texts
// and JSON records use, rounding, and strict parsing of decimal text.
//
// Nothing here consults the C or C++ locale, so "0.5" is "0.5" on every machine.
// Every function is pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_base {

// The shortest decimal text that reads back as `x`, never with an exponent:
// 1.0 -> "1", 0.1 -> "0.1", 1e21 -> "1000000000000000000000", 1e-7 ->
// "0.0000001", -0.0 -> "-0", 5e-324 -> "0.000...5" (324 places).
// Not finite: "NaN", "inf", "-inf".
std::string shortest_text(double x);

// `x` with exactly `decimals` digits after the point ("{:.N}" of a double): the
// exact binary value of `x` rounded to that many places, an exact tie going to
// the even digit (0.125 -> "0.12" at 2 places, 0.375 -> "0.38"; 2.675, stored
// as 2.67499..., -> "2.67"). No point when `decimals` is 0. A negative value
// that rounds to zero keeps its sign ("-0.0"). Not finite: "NaN", "inf", "-inf".
std::string fixed_text(double x, unsigned decimals);

// `x` rounded to `places` decimal places, halves away from zero, computed as
// round(x * 10^places) / 10^places in doubles: 0.125 at 2 places -> 0.13, -2.5
// at 0 -> -3, and 1.005 at 2 -> 1.0 (the product 100.49999... is below the
// half). When the scaled value is not finite (huge `x` or `places`), `x` is
// returned unchanged, as is a NaN or an infinity.
double round_half_away(double x, unsigned places);

// `x` rounded to the nearest integer, halves away from zero, as int64; values
// beyond the range take the nearest limit and NaN gives 0.
std::int64_t round_half_away_to_i64(double x);

// The shortest round-trip decimal digits of a finite double: `digits` without
// leading or trailing zeros ("0" for zero) and the decimal exponent of the
// first digit, so |x| = d1.d2d3... * 10^exponent.
// REQUIRES: `x` is finite.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
DecimalDigits shortest_digits(double x);

// A double as the core's canonical JSON writes it: the shortest round-trip
// digits, in plain notation when the exponent E of the first digit lies in
// -5..15 (an integral value gets ".0": 1.0, 1500.0, 1000000000000000.0;
// otherwise 0.001, 12.5), else d1[.d2...]e+E / e-E (1e+16, 1.5e-7, 1e-6,
// 1.7976931348623157e+308, 5e-324). Negative zero is "-0.0". A double that is
// not finite is "null".
std::string json_number_text(double x);

// Strict, locale-free parsing of a whole text; nothing else may surround the
// number (no white space). Each returns the value, or nothing when the text is
// not a number of that kind.
//   parse_f64: optional "+" or "-", then digits with at most one ".", at least
//     one digit in all, then an optional exponent "e"/"E" with optional sign
//     and at least one digit; or "inf", "infinity", "nan" in any letter case.
//     Magnitudes beyond the double range give an infinity, tiny ones zero
//     (correctly rounded otherwise).
//   parse_i64 / parse_u64: optional "+" (and "-" for i64), then decimal digits
//     only; a value outside the range gives nothing.
std::optional<double> parse_f64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace qm_base
