// Strict number texts from outside. A parsed double must print (shortest and
// canonical JSON forms) as a text that parses back to the same bits; parsed
// integers print back to the same value.
#include "qm_base/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

bool same_double(double a, double b) {
  if (std::isnan(a)) return std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  if (auto x = qm_base::parse_f64(text)) {
    auto back = qm_base::parse_f64(qm_base::shortest_text(*x));
    FUZZ_CHECK(back.has_value() && same_double(*back, *x));
    if (std::isfinite(*x)) {
      auto json = qm_base::parse_f64(qm_base::json_number_text(*x));
      FUZZ_CHECK(json.has_value() && same_double(*json, *x));
      const auto digits = qm_base::shortest_digits(*x);
      FUZZ_CHECK(!digits.digits.empty());
      FUZZ_CHECK(digits.digits == "0" ||
                 (digits.digits.front() != '0' && digits.digits.back() != '0'));
      (void)qm_base::fixed_text(*x, static_cast<unsigned>(size % 40));
      (void)qm_base::round_half_away(*x, static_cast<unsigned>(size % 20));
    }
    (void)qm_base::round_half_away_to_i64(*x);
  }
  if (auto i = qm_base::parse_i64(text)) {
    auto back = qm_base::parse_i64(std::to_string(*i));
    FUZZ_CHECK(back.has_value() && *back == *i);
    auto as_double = qm_base::parse_f64(text);
    FUZZ_CHECK(as_double.has_value());
  }
  if (auto u = qm_base::parse_u64(text)) {
    auto back = qm_base::parse_u64(std::to_string(*u));
    FUZZ_CHECK(back.has_value() && *back == *u);
  }
  return 0;
}
