// Date finders and the spacing of glued dates.
#include "qm_deident/date_finders.h"

#include <algorithm>

#include "qm_deident/calendar.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

constexpr std::string_view kScoreWords[] = {
    "grade",    "score", "scale", "strength", "power",   "motor", "reflexes", "pain", "ratio",
    "dilution", "titer", "titre", "range",    "between", "apgar", "apgars",   "ecog", "vision",
    "acuity",   "va",    "gcs",   "nihss",    "mmse",    "moca",  "phq",      "gad"};
constexpr std::string_view kPartialDateCues[] = {
    "in",        "since",          "on",        "dated",   "date",      "from",        "until",
    "till",      "through",        "before",    "after",   "onset",     "started",     "diagnosed",
    "effective", "circa",          "seen",      "visit",   "admitted",  "discharged",  "dos",
    "last",      "prior",          "hx",        "s/p",     "performed", "colonoscopy", "mammogram",
    "echo",      "echocardiogram", "ekg",       "ecg",     "ct",        "mri",         "x-ray",
    "xray",      "ultrasound",     "biopsy",    "surgery", "egd",       "endoscopy",   "pap",
    "dexa",      "vaccine",        "vaccinated"};
constexpr std::string_view kIdentifierWords[] = {"id",   "icd",  "lot",   "ref",    "mrn",
                                                 "form", "case", "build", "version"};
constexpr std::string_view kVisitCues[] = {"dos", "seen", "dated", "admitted", "discharged"};
constexpr std::string_view kDoseWords[] = {"g",       "mg",     "ml",     "cc",    "tab",
                                           "mcg",     "tabs",   "scale",  "units", "tablet",
                                           "tablets", "bottle", "bottles"};
constexpr std::string_view kEnglishMonths[] = {
    "jan",      "feb",   "mar",   "apr",    "may",       "jun",     "jul",      "aug",
    "sep",      "oct",   "nov",   "dec",    "june",      "july",    "sept",     "january",
    "february", "march", "april", "august", "september", "october", "november", "december"};
constexpr std::string_view kUnitWords[] = {
    "mg",    "g",     "kg",     "mcg",   "ug",   "ng",    "pg",     "ml",   "dl",   "l",
    "cc",    "ul",    "k/ul",   "units", "unit", "u",     "iu",     "kcal", "cal",  "mmol",
    "meq",   "mmhg",  "bpm",    "cm",    "mm",   "lb",    "lbs",    "oz",   "tabs", "tablets",
    "puffs", "drops", "hr",     "hrs",   "hour", "hours", "min",    "mins", "sec",  "secs",
    "steps", "cells", "copies", "uiu",   "miu",  "beats", "breaths"};
constexpr std::string_view kPerUnits[] = {"d",  "g",  "h",  "l",   "dl",  "ml",  "ul",  "kg",
                                          "hr", "m2", "wk", "day", "min", "mol", "mm3", "week"};

template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool word_start(std::string_view t, std::size_t p) { return !word_before(t, p); }

// The lower-cased run of ASCII letters just before p, after skipping blanks,
// tabs and colons backwards; `letters_end` receives where the skip stopped.
std::string word_before_number(std::string_view t, std::size_t p,
                               std::size_t* letters_end = nullptr) {
  std::size_t e = p;
  while (e > 0 && (is_blank(t[e - 1]) || t[e - 1] == ':')) --e;
  if (letters_end) *letters_end = e;
  std::size_t s = e;
  while (s > 0 && is_alpha(t[s - 1])) --s;
  return ascii_lower_copy(t.substr(s, e - s));
}

bool score_word_before(std::string_view t, std::size_t p) {
  return one_of(word_before_number(t, p), kScoreWords);
}

bool identifier_mark_before(std::string_view t, std::size_t p) {
  std::size_t e = 0;
  const std::string word = word_before_number(t, p, &e);
  if (e > 0 && t[e - 1] == '#') return true;
  if (e > 0 && t[e - 1] == '.') {
    std::size_t s = e - 1;
    while (s > 0 && is_alpha(t[s - 1])) --s;
    if (ascii_lower_copy(t.substr(s, e - 1 - s)) == "no") return true;
  }
  return one_of(word, kIdentifierWords);
}

bool partial_cue_before(std::string_view t, std::size_t p) {
  const auto cue_char = [](char c) { return is_alpha(c) || c == '-' || c == '/'; };
  std::size_t e = p;
  for (int k = 0; k < 3; ++k) {
    while (e > 0 && (is_blank(t[e - 1]) || t[e - 1] == '(' || t[e - 1] == ',' || t[e - 1] == ':'))
      --e;
    std::size_t s = e;
    while (s > 0 && cue_char(t[s - 1])) --s;
    if (s == e) return false;
    if (one_of(ascii_lower_copy(t.substr(s, e - s)), kPartialDateCues)) return true;
    e = s;
  }
  return false;
}

// End after a time of day that follows a blank at e, else e.
std::size_t with_time(std::string_view t, std::size_t e) {
  if (blank_at(t, e)) {
    if (auto end = time_suffix_at(t, e + 1)) return *end;
  }
  return e;
}

bool reads_as_date(std::string_view t, std::size_t s, std::size_t e) {
  return parse_date_civil_day(t.substr(s, e - s), false).has_value();
}

// The byte after a year-month number: the end, or nothing that continues a
// number or word. `t_time` lets a 'T' followed by a digit through.
bool year_month_follow_ok(std::string_view t, std::size_t e, bool t_time) {
  if (e >= t.size()) return true;
  const char c = t[e];
  if (is_digit(c) || (c == '.' && digit_at(t, e + 1))) return false;
  if (t_time && (c == 'T' || c == 't') && digit_at(t, e + 1)) return true;
  return !(is_alpha(c) || c == '-' || c == '/' || c == '_');
}

bool year_in_range(std::int64_t y) { return y >= kMinDateYear && y <= kMaxDateYear; }
bool month_ok(std::int64_t m) { return m >= 1 && m <= 12; }

// A 'T' or 't' counts as a letter only when another ASCII letter follows it.
bool letter_break_at(std::string_view t, std::size_t e) {
  if (!alpha_at(t, e)) return false;
  if (t[e] == 'T' || t[e] == 't') return alpha_at(t, e + 1);
  return true;
}

std::optional<std::size_t> year_month_at(std::string_view t, std::size_t p) {
  const char before = p > 0 ? t[p - 1] : '\0';
  if (before == '/') return std::nullopt;
  const bool only_slash_form = before == '-' || before == '.';
  const std::size_t run = digit_run(t, p);
  if (!only_slash_form) {
    // YYYY-MM or YYYY/MM.
    if (run == 4 && (at(t, p + 4) == '-' || at(t, p + 4) == '/') && digit_run(t, p + 5) == 2 &&
        year_month_follow_ok(t, p + 7, true) && year_in_range(digits_value(t, p, 4)) &&
        month_ok(digits_value(t, p + 5, 2))) {
      return p + 7;
    }
    if (partial_cue_before(t, p) && !identifier_mark_before(t, p)) {
      if (run == 4 && at(t, p + 4) == '.' && digit_run(t, p + 5) == 2 &&
          year_month_follow_ok(t, p + 7, false) && !unit_after(t, p + 7) &&
          year_in_range(digits_value(t, p, 4)) && month_ok(digits_value(t, p + 5, 2))) {
        return p + 7;
      }
      if (run == 2 && (at(t, p + 2) == '-' || at(t, p + 2) == '.') && digit_run(t, p + 3) == 4 &&
          year_month_follow_ok(t, p + 7, false) && !unit_after(t, p + 7) &&
          month_ok(digits_value(t, p, 2)) && year_in_range(digits_value(t, p + 3, 4))) {
        return p + 7;
      }
    }
  }
  // MM/YYYY and M/YYYY.
  if (run == 2 && at(t, p + 2) == '/' && digit_run(t, p + 3) == 4 &&
      year_month_follow_ok(t, p + 7, false) && year_in_range(digits_value(t, p + 3, 4)) &&
      month_ok(digits_value(t, p, 2))) {
    return p + 7;
  }
  if (run == 1 && t[p] != '0' && at(t, p + 1) == '/' && digit_run(t, p + 2) == 4 &&
      year_month_follow_ok(t, p + 6, false) && year_in_range(digits_value(t, p + 2, 4))) {
    return p + 6;
  }
  if (only_slash_form) return std::nullopt;
  // YYYYMM as an HL7 field or component, or as a quoted attribute value.
  if (run == 6 && year_in_range(digits_value(t, p, 4)) && month_ok(digits_value(t, p + 4, 2))) {
    const std::size_t e = p + 6;
    if (before == '^' || before == '|') {
      if (e == t.size() || t[e] == '\n' || t[e] == '\r' || t[e] == '^' || t[e] == '|') return e;
    } else if ((before == '"' || before == '\'') && p >= 2 && t[p - 2] == '=' &&
               at(t, e) == before) {
      return e;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> numeric_date_at(std::string_view t, std::size_t p) {
  if (!is_digit(t[p])) return std::nullopt;
  const bool no_digit_before = !digit_before(t, p);
  const bool at_word_start = word_start(t, p);
  const std::size_t run = digit_run(t, p);
  // 1. ISO with dashes.
  if (no_digit_before && run == 4 && at(t, p + 4) == '-' && digit_run(t, p + 5) == 2 &&
      at(t, p + 7) == '-' && digit_run(t, p + 8) == 2) {
    return with_time(t, p + 10);
  }
  // 2. A date with run-on digits that are not a time.
  if (auto g = glued_date_at(t, p); g && !time_hhmm_at(t, g->date_end)) {
    return g->date_end + g->run_on_digits;
  }
  // 3. ISO with slashes, validated.
  if (no_digit_before && run == 4 && at(t, p + 4) == '/' && digit_run(t, p + 5) == 2 &&
      at(t, p + 7) == '/' && digit_run(t, p + 8) == 2 && reads_as_date(t, p, p + 10)) {
    return with_time(t, p + 10);
  }
  // 4. Three numbers with dashes.
  if (no_digit_before && at_word_start && at(t, p + run) == '-') {
    const std::size_t b = digit_run(t, p + run + 1);
    const std::size_t c_pos = p + run + 1 + b + 1;
    if (b > 0 && at(t, c_pos - 1) == '-') {
      const std::size_t c = digit_run(t, c_pos);
      const bool shape =
          (run == 4 && ((b == 1 && c == 2) || (b == 2 && c == 1) || (b == 1 && c == 1))) ||
          (c == 4 && ((run == 1 && (b == 1 || b == 2)) || (run == 2 && (b == 1 || b == 2))));
      if (shape && !word_at(t, c_pos + c) && reads_as_date(t, p, c_pos + c)) {
        return with_time(t, c_pos + c);
      }
    }
  }
  // 5. Day, month abbreviation, year (5JAN2020).
  if (at_word_start && (run == 1 || run == 2) && alpha_run(t, p + run) == 3 &&
      digit_run(t, p + run + 3) == 4 && !word_at(t, p + run + 7) &&
      reads_as_date(t, p, p + run + 7)) {
    return p + run + 7;
  }
  // 6. Numbers with slashes, not validated.
  if (at_word_start && (run == 1 || run == 2) && at(t, p + run) == '/') {
    const std::size_t b = digit_run(t, p + run + 1);
    const std::size_t c_pos = p + run + 1 + b + 1;
    if ((b == 1 || b == 2) && at(t, c_pos - 1) == '/' && digit_run(t, c_pos) == 4) {
      return with_time(t, c_pos + 4);
    }
  }
  // 7. Compact date-time.
  if (auto e = compact_datetime_at(t, p)) return *e;
  // 8. Year and month alone.
  if (at_word_start && !score_word_before(t, p)) return year_month_at(t, p);
  return std::nullopt;
}

// Textual finder: the text as characters with their byte offsets.
struct Chars {
  std::vector<std::size_t> offset;  // one past the last: the text length
  std::vector<char32_t> cp;
  std::size_t size() const { return cp.size(); }
  char32_t at(std::size_t h) const { return h < cp.size() ? cp[h] : 0; }
};

Chars decode_chars(std::string_view t) {
  Chars c;
  c.offset.reserve(t.size() + 1);
  c.cp.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    const auto d = decode_at(t, i);
    c.offset.push_back(i);
    c.cp.push_back(d.code_point);
    i += d.length;
  }
  c.offset.push_back(t.size());
  return c;
}

bool ascii_digit_cp(char32_t c) { return c >= '0' && c <= '9'; }
bool long_sep(char32_t c) { return c == ' ' || c == '\t' || c == ',' || c == '-' || c == '.'; }
bool short_sep(char32_t c) { return c == ' ' || c == '\t' || c == ',' || c == '-'; }

std::size_t run_of(const Chars& c, std::size_t h, bool (*pred)(char32_t)) {
  while (h < c.size() && pred(c.cp[h])) ++h;
  return h;
}

std::string lowered_run(const Chars& c, std::size_t s, std::size_t e) {
  std::string out;
  for (std::size_t h = s; h < e; ++h) qm_base::append_utf8(out, lower_first(c.cp[h]));
  return out;
}

std::optional<std::size_t> day_number_at(const Chars& c, std::size_t h) {
  const std::size_t e = run_of(c, h, ascii_digit_cp);
  if (e - h < 1 || e - h > 2) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t k = h; k < e; ++k) v = v * 10 + (c.cp[k] - '0');
  if (v < 1 || v > 31) return std::nullopt;
  const std::size_t l = run_of(c, e, is_letter_cp);
  if (l == e) return e;
  const std::string suffix = lowered_run(c, e, l);
  if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") return l;
  return std::nullopt;
}

std::optional<std::size_t> year_at(const Chars& c, std::size_t h) {
  const std::size_t e = run_of(c, h, ascii_digit_cp);
  const auto value = [&](std::size_t from, std::size_t n) {
    std::int64_t v = 0;
    for (std::size_t k = from; k < from + n; ++k) v = v * 10 + (c.cp[k] - '0');
    return v;
  };
  if (e - h == 4 && year_in_range(value(h, 4))) return h + 4;
  if (e - h == 8 && year_in_range(value(h, 4)) && value(h + 4, 4) < 2400 && value(h + 6, 2) < 60) {
    return h + 4;
  }
  return std::nullopt;
}

std::optional<int> month_run(const Chars& c, std::size_t s, std::size_t e) {
  if (s == e) return std::nullopt;
  return month_from_name(lowered_run(c, s, e));
}

// A date found at character h by the textual finder; returns the character
// index after it.
std::optional<std::size_t> textual_date_at(const Chars& c, std::string_view t, std::size_t h) {
  const char32_t ch = c.cp[h];
  if (is_letter_cp(ch)) {
    const std::size_t v = run_of(c, h, is_letter_cp);
    if (!month_run(c, h, v)) return std::nullopt;
    const std::size_t j = run_of(c, v, long_sep);
    if (j == v) return std::nullopt;
    if (auto d = day_number_at(c, j)) {
      const std::size_t k = run_of(c, *d, long_sep);
      if (k > *d) {
        if (auto y = year_at(c, k)) return *y;
      }
    }
    if (auto y = year_at(c, j)) return *y;
    return std::nullopt;
  }
  if (!ascii_digit_cp(ch)) return std::nullopt;
  // Day first: 5 March 2020, 5th of March, 2020, 05-Mar-85 style with a year.
  if (auto d = day_number_at(c, h)) {
    std::size_t j = run_of(c, *d, long_sep);
    if (j > *d) {
      std::size_t v = run_of(c, j, is_letter_cp);
      // "5th of March" and the Spanish "5 de marzo de 2020".
      const bool spanish = v > j && lowered_run(c, j, v) == "de";
      if (v > j && (spanish || lowered_run(c, j, v) == "of")) {
        const std::size_t k = run_of(c, v, long_sep);
        if (k > v) {
          j = k;
          v = run_of(c, j, is_letter_cp);
        } else {
          v = j;
        }
      }
      if (month_run(c, j, v)) {
        std::size_t k = run_of(c, v, long_sep);
        if (spanish && k > v) {
          const std::size_t w = run_of(c, k, is_letter_cp);
          const std::size_t after = run_of(c, w, long_sep);
          if (w > k && lowered_run(c, k, w) == "de" && after > w) k = after;
        }
        if (k > v) {
          if (auto y = year_at(c, k)) return *y;
        }
      }
    }
  }
  // Dotted: three digit runs joined by '.'.
  {
    const std::size_t a = run_of(c, h, ascii_digit_cp);
    if (a - h <= 4 && c.at(a) == U'.') {
      const std::size_t b = run_of(c, a + 1, ascii_digit_cp);
      if (b - (a + 1) >= 1 && b - (a + 1) <= 2 && c.at(b) == U'.') {
        const std::size_t e = run_of(c, b + 1, ascii_digit_cp);
        const bool followed =
            ascii_digit_cp(c.at(e)) || (c.at(e) == U'.' && ascii_digit_cp(c.at(e + 1)));
        if (e - (b + 1) >= 1 && e - (b + 1) <= 4 && !followed &&
            dotted_date_parts(t.substr(c.offset[h], c.offset[e] - c.offset[h]))) {
          return e;
        }
      }
    }
  }
  // Year first: 2020 March 5, 2020 March.
  if (auto y = year_at(c, h)) {
    const std::size_t j = run_of(c, *y, short_sep);
    if (j == *y) return std::nullopt;
    const std::size_t v = run_of(c, j, is_letter_cp);
    if (v == j) return std::nullopt;
    const char32_t first = c.cp[j];
    const bool capital =
        first < 0x80 ? is_upper(static_cast<char>(first)) : qm_base::is_uppercase(first);
    if (!capital) return std::nullopt;
    const auto month_word = lowered_run(c, j, v);
    if (!month_from_name(month_word)) return std::nullopt;
    const std::size_t k = run_of(c, v, short_sep);
    if (k > v) {
      if (auto d = day_number_at(c, k)) {
        const char32_t after = c.at(*d);
        const bool blocked =
            after == U'/' || after == U':' || (after == U'.' && ascii_digit_cp(c.at(*d + 1)));
        if (!blocked) return *d;
      }
    }
    if (month_word == "may") return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// End of the run of letters (ASCII or alphabetic) starting at byte p.
std::size_t letter_run_end(std::string_view t, std::size_t p) {
  while (p < t.size()) {
    const auto d = decode_at(t, p);
    if (!is_letter_cp(d.code_point)) break;
    p += d.length;
  }
  return p;
}

bool english_month_word(std::string_view t, std::size_t p, std::size_t* end) {
  if (!is_upper(at(t, p))) return false;
  const std::size_t n = alpha_run(t, p);
  if (!one_of(ascii_lower_copy(t.substr(p, n)), kEnglishMonths)) return false;
  *end = p + n;
  return true;
}

std::optional<std::size_t> day_of_month_at(std::string_view t, std::size_t p) {
  const std::size_t n = digit_run(t, p);
  if (n < 1 || n > 2) return std::nullopt;
  const auto v = digits_value(t, p, n);
  if (v < 1 || v > 31) return std::nullopt;
  std::size_t e = p + n;
  const auto suffix = t.substr(e, std::min<std::size_t>(2, t.size() - e));
  if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") e += 2;
  if (word_at(t, e)) return std::nullopt;
  return e;
}

// Whether a year (long-set separators and four digits, or an apostrophe and
// two digits) follows a month or day ending at e.
bool year_follows(std::string_view t, std::size_t e) {
  std::size_t j = e;
  while (j < t.size() && long_sep(static_cast<unsigned char>(t[j]))) ++j;
  if (j > e && digit_run(t, j) == 4) return true;
  return at(t, j) == '\'' && digit_run(t, j + 1) == 2;
}

std::string word_after(std::string_view t, std::size_t e, std::size_t* word_end = nullptr) {
  const std::size_t s = skip_blanks(t, e);
  const std::size_t n = alpha_run(t, s);
  if (word_end) *word_end = s + n;
  return ascii_lower_copy(t.substr(s, n));
}

bool dose_word_after(std::string_view t, std::size_t e, bool with_to) {
  std::size_t end = 0;
  const std::string w = word_after(t, e, &end);
  if (one_of(w, kDoseWords)) return true;
  return with_to && w == "to" && digit_at(t, skip_blanks(t, end));
}

}  // namespace

std::optional<GluedDate> glued_date_at(std::string_view t, std::size_t p) {
  if (!digit_at(t, p) || !word_start(t, p)) return std::nullopt;
  const std::string before = word_before_number(t, p);
  if (before == "build" || before == "version" || before == "release") return std::nullopt;
  const auto small_pair_ok = [](std::int64_t a, std::int64_t b) {
    return a >= 1 && a <= 31 && b >= 1 && b <= 31 && (a <= 12 || b <= 12);
  };
  const std::size_t run = digit_run(t, p);
  if (run == 4) {
    const char sep = at(t, p + 4);
    if ((sep == '-' || sep == '/') && digit_run(t, p + 5) == 2 && at(t, p + 7) == sep) {
      const std::size_t tail = digit_run(t, p + 8);
      if (tail >= 3 && year_in_range(digits_value(t, p, 4)) &&
          small_pair_ok(digits_value(t, p + 5, 2), digits_value(t, p + 8, 2))) {
        return GluedDate{p + 10, tail - 2};
      }
    }
    return std::nullopt;
  }
  if (run == 1 || run == 2) {
    const char sep = at(t, p + run);
    if (sep != '.' && sep != '/') return std::nullopt;
    const std::size_t b = digit_run(t, p + run + 1);
    const std::size_t y = p + run + 1 + b + 1;
    if (b < 1 || b > 2 || at(t, y - 1) != sep) return std::nullopt;
    const std::size_t tail = digit_run(t, y);
    if (tail >= 5 && year_in_range(digits_value(t, y, 4)) &&
        small_pair_ok(digits_value(t, p, run), digits_value(t, p + run + 1, b))) {
      return GluedDate{y + 4, tail - 4};
    }
  }
  return std::nullopt;
}

bool time_hhmm_at(std::string_view t, std::size_t p) {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  if (digit_at(t, p) && digit_at(t, p + 1) && at(t, p + 2) == ':' && digit_run(t, p + 3) == 2) {
    hours = digits_value(t, p, 2);
    minutes = digits_value(t, p + 3, 2);
  } else if (digit_run(t, p) == 4) {
    hours = digits_value(t, p, 2);
    minutes = digits_value(t, p + 2, 2);
  } else {
    return false;
  }
  return hours <= 23 && minutes <= 59;
}

bool unit_after(std::string_view t, std::size_t e) {
  const std::size_t s = skip_blanks(t, e);
  if (at(t, s) == '%') return true;
  std::size_t i = s;
  while (i < t.size()) {
    const char c = t[i];
    // NOLINTNEXTLINE(bugprone-branch-clone): a dot joins a unit only between digits
    if (is_alnum(c) || c == '-' || c == '/' || c == '^') {
      ++i;
    } else if (c == '.' && i > s && is_digit(t[i - 1]) && digit_at(t, i + 1)) {
      ++i;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end > s && (t[end - 1] == '-' || t[end - 1] == '/' || t[end - 1] == '^')) --end;
  const std::string_view written = t.substr(s, end - s);
  const std::string token = ascii_lower_copy(written);
  if (token.empty()) return false;
  if (token == "x" || (token[0] == 'x' && token.size() > 1 && is_digit(token[1]))) return true;
  if (token.find('-') != std::string::npos) return false;
  if (token.size() == 1) return written == "g" || written == "l" || written == "u";
  if (one_of(token, kUnitWords)) return true;
  if (const auto slash = token.find('/'); slash != std::string::npos) {
    const std::string_view head = std::string_view(token).substr(0, slash);
    std::string_view tail = std::string_view(token).substr(slash + 1);
    tail = tail.substr(0, tail.find('/'));
    const bool head_ok = one_of(head, kUnitWords) || head.starts_with("10^");
    const bool tail_ok = one_of(tail, kPerUnits) || (!tail.empty() && is_digit(tail[0]));
    return head_ok && tail_ok;
  }
  if (token == "build" || token == "version" || token == "release") return true;
  return token == "to" && digit_at(t, skip_blanks(t, end));
}

std::optional<std::size_t> iso_time_part_end(std::string_view t, std::size_t p) {
  if (at(t, p) != 'T' && at(t, p) != 't') return std::nullopt;
  std::size_t i = p + 1;
  if (!digit_at(t, i) || !digit_at(t, i + 1) || digits_value(t, i, 2) > 23) return std::nullopt;
  i += 2;
  if (at(t, i) == ':' && digit_at(t, i + 1) && digit_at(t, i + 2)) {
    if (digits_value(t, i + 1, 2) > 59) return std::nullopt;
    i += 3;
    if (at(t, i) == ':' && digit_at(t, i + 1) && digit_at(t, i + 2)) {
      if (digits_value(t, i + 1, 2) > 60) return std::nullopt;
      i += 3;
      if ((at(t, i) == '.' || at(t, i) == ',') && digit_at(t, i + 1)) {
        const std::size_t n = digit_run(t, i + 1);
        if (n > 6) return std::nullopt;
        i += 1 + n;
      }
    }
  }
  if (at(t, i) == 'Z' || at(t, i) == 'z') {
    ++i;
  } else if ((at(t, i) == '+' || at(t, i) == '-') && digit_at(t, i + 1) && digit_at(t, i + 2) &&
             digits_value(t, i + 1, 2) < 15) {
    i += 3;
    if (at(t, i) == ':' && digit_at(t, i + 1) && digit_at(t, i + 2)) {
      i += 3;
    } else if (digit_at(t, i) && digit_at(t, i + 1)) {
      i += 2;
    }
  }
  if (digit_at(t, i)) return std::nullopt;
  return i;
}

void find_numeric_dates(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (auto e = numeric_date_at(t, p)) {
      push_span(spans, t, p, *e, IdentifierCategory::Date);
      p = *e;
    } else {
      ++p;
    }
  }
}

void find_textual_dates(std::string_view t, std::vector<DeidentSpan>& spans) {
  const Chars c = decode_chars(t);
  std::size_t h = 0;
  while (h < c.size()) {
    if (h > 0 && is_alnum_cp(c.cp[h - 1])) {
      ++h;
      continue;
    }
    if (auto after = textual_date_at(c, t, h)) {
      const std::size_t start = c.offset[h];
      const std::size_t end = with_time(t, c.offset[*after]);
      push_span(spans, t, start, end, IdentifierCategory::Date);
      // Resume at the first character at or after the end.
      h = *after;
      while (h < c.size() && c.offset[h] < end) ++h;
    } else {
      ++h;
    }
  }
}

std::vector<ByteRange> find_month_name_dates(std::string_view t) {
  std::vector<ByteRange> out;
  std::size_t p = 0;
  while (p < t.size()) {
    if (!word_start(t, p) || !is_alnum(t[p])) {
      ++p;
      continue;
    }
    if (is_digit(t[p])) {
      if (auto d = day_of_month_at(t, p)) {
        const std::size_t m = skip_blanks(t, *d);
        std::size_t month_end = 0;
        if (m > *d && english_month_word(t, m, &month_end) && !year_follows(t, month_end)) {
          out.emplace_back(p, month_end);
          p = month_end;
          continue;
        }
      }
      ++p;
      continue;
    }
    const std::size_t word_end = p + alpha_run(t, p);
    std::size_t month_end = 0;
    if (english_month_word(t, p, &month_end)) {
      const std::size_t d0 = skip_blanks(t, month_end);
      if (d0 > month_end) {
        if (auto d = day_of_month_at(t, d0);
            d && !year_follows(t, *d) && !dose_word_after(t, *d, false)) {
          out.emplace_back(p, *d);
          p = *d;
          continue;
        }
      }
    } else if (one_of(ascii_lower_copy(t.substr(p, word_end - p)), kVisitCues)) {
      const std::size_t s = skip_blanks(t, word_end);
      const std::size_t a = digit_run(t, s);
      if (s > word_end && (a == 1 || a == 2) && at(t, s + a) == '/') {
        const std::size_t b = digit_run(t, s + a + 1);
        const std::size_t e = s + a + 1 + b;
        const bool next_ok = e >= t.size() || !(is_alnum(t[e]) || t[e] == '/' || t[e] == '_');
        if ((b == 1 || b == 2) && next_ok) {
          const auto month = digits_value(t, s, a);
          const auto day = digits_value(t, s + a + 1, b);
          if (month_ok(month) && day >= 1 && day <= 31 && day != 5 && day != 10 &&
              !dose_word_after(t, e, true)) {
            out.emplace_back(s, e);
            p = e;
            continue;
          }
        }
      }
    }
    p = word_end;
  }
  return out;
}

std::vector<ByteRange> find_digit_dates(std::string_view t) {
  std::vector<ByteRange> out;
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    const std::size_t run = digit_run(t, p);
    const char before = p > 0 ? t[p - 1] : '\0';
    const bool skip = !word_start(t, p) || before == '-' || before == '.' || before == '/' ||
                      score_word_before(t, p) || identifier_mark_before(t, p) ||
                      partial_cue_before(t, p);
    if (!skip) {
      bool hit = false;
      if (run == 4 && at(t, p + 4) == '.' && digit_run(t, p + 5) == 2) {
        const auto y = digits_value(t, p, 4);
        hit = y >= 1900 && y <= 2100 && month_ok(digits_value(t, p + 5, 2));
      } else if (run == 2 && (at(t, p + 2) == '-' || at(t, p + 2) == '.') &&
                 digit_run(t, p + 3) == 4) {
        const auto y = digits_value(t, p + 3, 4);
        hit = y >= 1900 && y <= 2100 && month_ok(digits_value(t, p, 2));
      }
      if (hit && year_month_follow_ok(t, p + 7, false) && !unit_after(t, p + 7)) {
        out.emplace_back(p, p + 7);
        p += 7;
        continue;
      }
    }
    p += run;
  }
  return out;
}

std::vector<TwoDigitYearDate> find_two_digit_year_dates(std::string_view t) {
  std::vector<TwoDigitYearDate> out;
  std::size_t p = 0;
  while (p < t.size()) {
    if (!word_start(t, p)) {
      ++p;
      continue;
    }
    if (is_digit(t[p])) {
      const std::size_t a = digit_run(t, p);
      if (score_word_before(t, p) || a > 2) {
        p += a;
        continue;
      }
      const char sep = at(t, p + a);
      if (sep == '/' || sep == '.') {
        const std::size_t b = digit_run(t, p + a + 1);
        const std::size_t y = p + a + 1 + b + 1;
        if (b >= 1 && b <= 2 && at(t, y - 1) == sep && digit_run(t, y) == 2) {
          const std::size_t e = y + 2;
          const bool next_ok = e >= t.size() || !(is_alnum(t[e]) || t[e] == sep || t[e] == '_');
          const auto x = digits_value(t, p, a);
          const auto z = digits_value(t, p + a + 1, b);
          TwoDigitYearDate r{true, 0, p, e, 0, digits_value(t, y, 2), false};
          if (sep == '/') {
            r.month = x < 13 ? x : z;
            r.day = x < 13 ? z : x;
            r.swappable = x < 13 && z < 13;
          } else {
            r.day = x;
            r.month = z;
          }
          if (next_ok && month_ok(r.month) && r.day >= 1 && r.day <= 31) {
            out.push_back(r);
            p = e;
            continue;
          }
        }
      } else if (sep == '-' || sep == ' ') {
        const std::size_t word_end = letter_run_end(t, p + a + 1);
        if (word_end > p + a + 1 && word_end - (p + a + 1) <= 64) {
          const auto month =
              month_from_name(ascii_lower_copy(t.substr(p + a + 1, word_end - (p + a + 1))));
          if (month && at(t, word_end) == sep && digit_run(t, word_end + 1) == 2 &&
              !word_at(t, word_end + 3)) {
            out.push_back(TwoDigitYearDate{true, digits_value(t, p, a), p, word_end + 3, *month,
                                           digits_value(t, word_end + 1, 2), false});
            p = word_end + 3;
            continue;
          }
        }
      }
      p += a;
      continue;
    }
    if (is_alpha(t[p]) || static_cast<unsigned char>(t[p]) >= 0x80) {
      const std::size_t word_end = letter_run_end(t, p);
      if (word_end == p) {
        ++p;
        continue;
      }
      const auto month = word_end - p <= 64
                             ? month_from_name(ascii_lower_copy(t.substr(p, word_end - p)))
                             : std::nullopt;
      const std::size_t q = skip_blanks(t, word_end);
      if (month && q > word_end && at(t, q) == '\'' && digit_run(t, q + 1) == 2 &&
          !word_at(t, q + 3)) {
        out.push_back(
            TwoDigitYearDate{false, 0, p, q + 3, *month, digits_value(t, q + 1, 2), false});
        p = q + 3;
        continue;
      }
      p = word_end;
      continue;
    }
    ++p;
  }
  return out;
}

SpacedText space_glued_dates(std::string_view t) {
  std::vector<std::size_t> breaks;
  std::vector<DeidentSpan> spans;
  find_numeric_dates(t, spans);
  find_textual_dates(t, spans);
  for (const auto& s : spans) {
    const std::size_t e = s.end;
    if (letter_break_at(t, e) || time_hhmm_at(t, e)) breaks.push_back(e);
    if (auto te = iso_time_part_end(t, e); te && alpha_at(t, *te)) breaks.push_back(*te);
  }
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    const std::size_t run = digit_run(t, p);
    if (word_start(t, p)) {
      if (run == 4 && (at(t, p + 4) == '-' || at(t, p + 4) == '/') && digit_run(t, p + 5) == 2 &&
          letter_break_at(t, p + 7) && year_in_range(digits_value(t, p, 4)) &&
          month_ok(digits_value(t, p + 5, 2))) {
        breaks.push_back(p + 7);
      }
      if (run == 8 && letter_break_at(t, p + 8) &&
          is_valid_civil_date(digits_value(t, p, 4), digits_value(t, p + 4, 2),
                              digits_value(t, p + 6, 2))) {
        breaks.push_back(p + 8);
      }
      if (auto g = glued_date_at(t, p); g && time_hhmm_at(t, g->date_end)) {
        breaks.push_back(g->date_end);
      }
    }
    p += run;
  }
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  SpacedText out;
  out.text.reserve(t.size() + breaks.size());
  std::size_t last = 0;
  for (const auto b : breaks) {
    out.text.append(t.substr(last, b - last));
    out.text.push_back(' ');
    last = b;
  }
  out.text.append(t.substr(last));
  out.breaks = std::move(breaks);
  return out;
}

std::size_t unspaced_offset(const SpacedText& spaced, std::size_t x) {
  // Break j sits at breaks[j] + j in the copy, a strictly rising sequence.
  std::size_t lo = 0;
  std::size_t hi = spaced.breaks.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (spaced.breaks[mid] + mid < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return x - lo;
}

}  // namespace qm_deident
