// Civil days, date validity, month words and the reading and shifting of one
// date text.
#include "qm_deident/calendar.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "qm_base/unicode.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

// Floor division for a positive divisor.
constexpr __int128 floor_div(__int128 a, __int128 b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

constexpr std::string_view kZoneWords[] = {"UTC", "GMT", "EST", "EDT", "CST",
                                           "CDT", "MST", "MDT", "PST", "PDT"};

}  // namespace

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month,
                                            std::int64_t day) {
  // 128-bit intermediates: any 64-bit year, month and day fit, so the bound on
  // the result is the only check needed.
  __int128 m0 = static_cast<__int128>(month) - 1;
  __int128 y = static_cast<__int128>(year) + floor_div(m0, 12);
  const __int128 m = m0 - floor_div(m0, 12) * 12 + 1;  // 1..12
  if (m <= 2) y -= 1;
  const __int128 era = floor_div(y, 400);
  const __int128 yoe = y - era * 400;
  const __int128 mp = m > 2 ? m - 3 : m + 9;
  const __int128 doy = (153 * mp + 2) / 5;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const __int128 result = era * 146097 + doe - 719468 + (static_cast<__int128>(day) - 1);
  if (result > kMaxCivilDayMagnitude || result < -kMaxCivilDayMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(result);
}

std::optional<CivilDate> civil_from_days(std::int64_t day) {
  if (day > kMaxCivilDayMagnitude || day < -kMaxCivilDayMagnitude) return std::nullopt;
  const std::int64_t z = day + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{y, m, d};
}

bool is_valid_civil_date(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (year < kMinDateYear || year > kMaxDateYear || month < 1 || month > 12 || day < 1) {
    return false;
  }
  const auto first = days_from_civil(year, month, 1);
  const auto next = days_from_civil(year, month + 1, 1);
  return first && next && day <= *next - *first;
}

std::optional<int> month_from_name(std::string_view w) {
  struct Entry {
    std::string_view word;
    int month;
  };
  static constexpr Entry kMonths[] = {
      {"jan", 1},       {"january", 1},    {"januar", 1},     {"janvier", 1},   {"enero", 1},
      {"feb", 2},       {"february", 2},   {"februar", 2},    {"fevrier", 2},   {"février", 2},
      {"febrero", 2},   {"mar", 3},        {"march", 3},      {"märz", 3},      {"mars", 3},
      {"marzo", 3},     {"apr", 4},        {"april", 4},      {"avril", 4},     {"abril", 4},
      {"may", 5},       {"mai", 5},        {"mayo", 5},       {"jun", 6},       {"june", 6},
      {"juni", 6},      {"juin", 6},       {"junio", 6},      {"jul", 7},       {"july", 7},
      {"juli", 7},      {"juillet", 7},    {"julio", 7},      {"aug", 8},       {"august", 8},
      {"aout", 8},      {"août", 8},       {"agosto", 8},     {"sep", 9},       {"sept", 9},
      {"september", 9}, {"septembre", 9},  {"septiembre", 9}, {"oct", 10},      {"october", 10},
      {"oktober", 10},  {"octobre", 10},   {"octubre", 10},   {"nov", 11},      {"november", 11},
      {"novembre", 11}, {"noviembre", 11}, {"dec", 12},       {"december", 12}, {"dezember", 12},
      {"decembre", 12}, {"décembre", 12},  {"diciembre", 12},
  };
  for (const auto& e : kMonths) {
    if (e.word == w) return e.month;
  }
  return std::nullopt;
}

std::optional<std::size_t> time_suffix_at(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  const std::size_t hours = std::min<std::size_t>(digit_run(t, i), 3);
  if (hours < 1 || hours > 2 || at(t, i + hours) != ':') return std::nullopt;
  i += hours + 1;
  if (digit_run(t, i) != 2) return std::nullopt;
  i += 2;
  if (at(t, i) == ':' && digit_run(t, i + 1) == 2) i += 3;
  std::size_t end = i;
  std::size_t j = skip_blanks(t, end);
  if (j + 2 <= t.size()) {
    const char a = lower(t[j]);
    const char b = lower(t[j + 1]);
    if ((a == 'a' || a == 'p') && b == 'm' && !alpha_at(t, j + 2)) end = j + 2;
  }
  j = skip_blanks(t, end);
  const std::size_t run = alpha_run(t, j);
  if (run > 0) {
    const std::string_view word = t.substr(j, run);
    bool zone = word == "Z";
    if (j > end) {
      for (auto z : kZoneWords) zone = zone || word == z;
    }
    if (zone) end = j + run;
  }
  return end;
}

std::optional<std::size_t> compact_datetime_at(std::string_view t, std::size_t pos) {
  if (pos > 0) {
    const char before = t[pos - 1];
    if (before == '.' || before == '/' || before == '_' || is_alnum(before)) return std::nullopt;
  }
  const std::size_t n = digit_run(t, pos);
  if (n != 8 && n != 10 && n != 12 && n != 14) return std::nullopt;
  if (!is_valid_civil_date(digits_value(t, pos, 4), digits_value(t, pos + 4, 2),
                           digits_value(t, pos + 6, 2))) {
    return std::nullopt;
  }
  if (n >= 10 && digits_value(t, pos + 8, 2) > 23) return std::nullopt;
  if (n >= 12 && digits_value(t, pos + 10, 2) > 59) return std::nullopt;
  if (n == 14 && digits_value(t, pos + 12, 2) > 59) return std::nullopt;
  std::size_t end = pos + n;
  if (n == 14 && at(t, end) == '.' && digit_at(t, end + 1)) {
    end += 1 + digit_run(t, end + 1);
  }
  if ((at(t, end) == '+' || at(t, end) == '-') && digit_run(t, end + 1) == 4) end += 5;
  if (n == 8 && end == pos + 8 && (at(t, end) == 'T' || at(t, end) == 't')) {
    if (end + 1 == t.size()) return end;
    const char next = t[end + 1];
    if (is_digit(next) || (!is_alpha(next) && next != '_')) return end;
    return std::nullopt;
  }
  if (end == t.size()) return end;
  const char next = t[end];
  if (is_digit(next) || is_alpha(next) || next == '_' || (next == '.' && digit_at(t, end + 1))) {
    return std::nullopt;
  }
  return end;
}

namespace {

std::optional<std::int64_t> parse_signed(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (!is_digit(s[k])) return std::nullopt;
  }
  std::int64_t v = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    const int d = s[k] - '0';
    if (__builtin_mul_overflow(v, 10, &v)) return std::nullopt;
    if (negative ? __builtin_sub_overflow(v, d, &v) : __builtin_add_overflow(v, d, &v)) {
      return std::nullopt;
    }
  }
  return v;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<ParsedDate> day_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  if (!is_valid_civil_date(y, m, d)) return std::nullopt;
  const auto day = days_from_civil(y, m, d);
  if (!day) return std::nullopt;
  return ParsedDate{*day, DatePrecision::Day};
}

std::optional<ParsedDate> month_date(std::int64_t y, std::int64_t m) {
  if (!is_valid_civil_date(y, m, 1)) return std::nullopt;
  const auto day = days_from_civil(y, m, 1);
  if (!day) return std::nullopt;
  return ParsedDate{*day, DatePrecision::Month};
}

// "YYYY-MM" style halves split at the first `sep`: lengths (a, b) wanted.
std::optional<std::pair<std::string_view, std::string_view>> split_first(std::string_view t,
                                                                         char sep) {
  const auto k = t.find(sep);
  if (k == std::string_view::npos) return std::nullopt;
  return std::pair{t.substr(0, k), t.substr(k + 1)};
}

std::string iso_text(const CivilDate& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::optional<CivilDate> shifted(std::int64_t y, std::int64_t m, std::int64_t d,
                                 std::int64_t offset) {
  const auto day = days_from_civil(y, m, d);
  std::int64_t moved = 0;
  if (!day || __builtin_add_overflow(*day, offset, &moved)) return std::nullopt;
  return civil_from_days(moved);
}

}  // namespace

// Cuts at the first blank after which a time reaches exactly the end.
std::string_view without_time_of_day(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!is_blank(t[i])) continue;
    const auto end = time_suffix_at(t, i + 1);
    if (end && *end == t.size()) return t.substr(0, i);
  }
  return t;
}

std::optional<std::array<std::int64_t, 3>> split_three_numbers(std::string_view text,
                                                               char separator) {
  std::array<std::int64_t, 3> out{};
  std::size_t piece = 0;
  std::size_t start = 0;
  while (true) {
    const auto k = text.find(separator, start);
    const auto part = text.substr(start, k == std::string_view::npos ? text.npos : k - start);
    if (piece == 3) return std::nullopt;
    const auto v = parse_signed(part);
    if (!v) return std::nullopt;
    out[piece++] = *v;
    if (k == std::string_view::npos) break;
    start = k + 1;
  }
  if (piece != 3) return std::nullopt;
  return out;
}

std::optional<CivilDate> dotted_date_parts(std::string_view text) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto k = text.find('.', start);
    if (count == 3) return std::nullopt;
    parts[count++] = text.substr(start, k == std::string_view::npos ? text.npos : k - start);
    if (k == std::string_view::npos) break;
    start = k + 1;
  }
  if (count != 3) return std::nullopt;
  for (auto p : parts) {
    if (!all_digits(p)) return std::nullopt;
  }
  CivilDate d;
  if (parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2) {
    d = {digits_value(parts[0], 0, 4), digits_value(parts[1], 0, parts[1].size()),
         digits_value(parts[2], 0, parts[2].size())};
  } else if (parts[0].size() <= 2 && parts[1].size() <= 2 && parts[2].size() == 4) {
    d = {digits_value(parts[2], 0, 4), digits_value(parts[1], 0, parts[1].size()),
         digits_value(parts[0], 0, parts[0].size())};
  } else {
    return std::nullopt;
  }
  if (d.year < kMinDateYear || d.year > kMaxDateYear) return std::nullopt;
  return d;
}

std::optional<WordedDate> worded_date_parts(std::string_view text) {
  const std::string lowered = qm_base::to_lower(text);
  std::optional<std::int64_t> year;
  std::optional<int> month;
  std::optional<std::int64_t> day;
  std::size_t i = 0;
  while (i < lowered.size()) {
    auto cp = decode_at(lowered, i);
    if (!is_alnum_cp(cp.code_point)) {
      i += cp.length;
      continue;
    }
    const std::size_t start = i;
    while (i < lowered.size()) {
      cp = decode_at(lowered, i);
      if (!is_alnum_cp(cp.code_point)) break;
      i += cp.length;
    }
    const std::string_view token = std::string_view(lowered).substr(start, i - start);
    const std::size_t digits = digit_run(token, 0);
    if (digits == token.size()) {
      const auto v = digits <= 4 ? digits_value(token, 0, digits) : 0;
      if (digits == 4 && v >= kMinDateYear && v <= kMaxDateYear) year = v;
      if ((digits == 1 || digits == 2) && v >= 1 && v <= 31) day = v;
    } else if (digits == 0) {
      if (auto m = month_from_name(token)) month = *m;
    } else if (digits <= 2) {
      const auto v = digits_value(token, 0, digits);
      if (v >= 1 && v <= 31) day = v;
    }
  }
  if (!year || !month) return std::nullopt;
  return WordedDate{*year, *month, day};
}

std::optional<ParsedDate> parse_date_civil_day(std::string_view text, bool day_first) {
  const std::string_view t = without_time_of_day(text);
  if (t.size() == 6 && all_digits(t)) {
    return month_date(digits_value(t, 0, 4), digits_value(t, 4, 2));
  }
  const std::size_t lead = digit_run(t, 0);
  if (lead == 8 || lead == 10 || lead == 12 || lead == 14) {
    const auto end = compact_datetime_at(t, 0);
    if (end && *end == t.size()) {
      return day_date(digits_value(t, 0, 4), digits_value(t, 4, 2), digits_value(t, 6, 2));
    }
  }
  auto three = split_three_numbers(t, '-');
  if (!three) three = split_three_numbers(t, '/');
  if (three) {
    const auto [a, b, c] = *three;
    if (lead == 4) return day_date(a, b, c);
    if (day_first || a > 12) return day_date(c, b, a);
    return day_date(c, a, b);
  }
  {
    const std::size_t d = digit_run(t, 0);
    if ((d == 1 || d == 2) && alpha_run(t, d) == 3 && digit_run(t, d + 3) == 4 &&
        d + 7 == t.size()) {
      const std::string word = ascii_lower_copy(t.substr(d, 3));
      const auto m = month_from_name(word);
      if (!m) return std::nullopt;
      return day_date(digits_value(t, d + 3, 4), *m, digits_value(t, 0, d));
    }
  }
  if (auto dotted = dotted_date_parts(t)) return day_date(dotted->year, dotted->month, dotted->day);
  const auto year_month = [&](char sep, bool month_year) -> std::optional<ParsedDate> {
    const auto halves = split_first(t, sep);
    if (!halves) return std::nullopt;
    const auto [x, y] = *halves;
    if (!all_digits(x) || !all_digits(y)) return std::nullopt;
    if (x.size() == 4 && y.size() == 2)
      return month_date(digits_value(x, 0, 4), digits_value(y, 0, 2));
    if (month_year && x.size() <= 2 && y.size() == 4) {
      return month_date(digits_value(y, 0, 4), digits_value(x, 0, x.size()));
    }
    return std::nullopt;
  };
  // Year and month alone: an all-digit shape decides the answer, valid or not.
  const auto year_month_shape = [&](char sep, std::size_t min_month_digits) {
    const auto halves = split_first(t, sep);
    if (!halves) return false;
    const auto [x, y] = *halves;
    if (!all_digits(x) || !all_digits(y)) return false;
    return (x.size() == 4 && y.size() == 2) ||
           (x.size() >= min_month_digits && x.size() <= 2 && y.size() == 4);
  };
  if (year_month_shape('-', 2)) return year_month('-', true);
  if (year_month_shape('/', 1)) return year_month('/', true);
  if (year_month_shape('.', 2)) return year_month('.', true);
  if (auto w = worded_date_parts(t)) {
    if (w->day) return day_date(w->year, w->month, *w->day);
    return month_date(w->year, w->month);
  }
  return std::nullopt;
}

std::optional<std::string> shift_date_text(std::string_view text, std::int64_t offset_days) {
  const std::string_view t = without_time_of_day(text);
  if (auto three = split_three_numbers(t, '-'); three && (*three)[0] >= 1000) {
    const auto d = shifted((*three)[0], (*three)[1], (*three)[2], offset_days);
    if (!d) return std::nullopt;
    return iso_text(*d);
  }
  if (auto three = split_three_numbers(t, '/'); three && (*three)[0] < 13) {
    const auto d = shifted((*three)[2], (*three)[0], (*three)[1], offset_days);
    if (!d) return std::nullopt;
    return fmt::format("{:02}/{:02}/{:04}", d->month, d->day, d->year);
  }
  if (auto dotted = dotted_date_parts(t);
      dotted && is_valid_civil_date(dotted->year, dotted->month, dotted->day)) {
    const auto d = shifted(dotted->year, dotted->month, dotted->day, offset_days);
    if (!d) return std::nullopt;
    return iso_text(*d);
  }
  if (auto w = worded_date_parts(t)) {
    const auto d = shifted(w->year, w->month, w->day.value_or(1), offset_days);
    if (!d) return std::nullopt;
    return iso_text(*d);
  }
  const auto parsed = parse_date_civil_day(t, false);
  if (!parsed) return std::nullopt;
  std::int64_t moved = 0;
  if (__builtin_add_overflow(parsed->civil_day, offset_days, &moved)) return std::nullopt;
  const auto d = civil_from_days(moved);
  if (!d) return std::nullopt;
  if (parsed->precision == DatePrecision::Month)
    return fmt::format("{:04}-{:02}", d->year, d->month);
  return iso_text(*d);
}

}  // namespace qm_deident
