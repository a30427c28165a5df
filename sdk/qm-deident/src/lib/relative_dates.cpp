// The relative date plan, earliest dates and date tokens.
#include "qm_deident/relative_dates.h"

#include <algorithm>
#include <limits>

#include "qm_deident/birth_dates.h"
#include "qm_deident/detector.h"
#include "range_index.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

constexpr std::string_view kWeekdays[] = {
    "mon",   "tue",    "wed",     "thu",       "fri",      "sat",    "sun",      "tues",  "thur",
    "thurs", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
constexpr std::string_view kForeignDateWords[] = {
    "fh",         "lot",         "mom",         "dad",         "son",     "wife",
    "aunt",       "uncle",       "mother",      "father",      "sister",  "family",
    "device",     "spouse",      "brother",     "implant",     "husband", "daughter",
    "historical", "grandmother", "grandfather", "manufactured"};
constexpr std::int64_t kFutureBoundDays = 1830;

template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

bool reads_day_first(std::string_view span) {
  const std::string_view t = without_time_of_day(span);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == '-' || t[i] == '/') {
      pieces.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 3 || pieces[2].size() != 4) return false;
  const auto small = [](std::string_view p) -> std::optional<std::int64_t> {
    if (p.empty() || p.size() > 2 || !all_ascii_digits(p)) return std::nullopt;
    return digits_value(p, 0, p.size());
  };
  const auto a = small(pieces[0]);
  const auto b = small(pieces[1]);
  return a && b && *a >= 13 && *b < 13;
}

bool sentence_has_foreign_word(std::string_view sentence) {
  std::size_t i = 0;
  while (i < sentence.size()) {
    const std::size_t n = alpha_run(sentence, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (n <= 12 && one_of(ascii_lower_copy(sentence.substr(i, n)), kForeignDateWords)) return true;
    i += n;
  }
  return false;
}

// Cued values (record and account numbers) and the dates they swallow: a date
// inside a longer value is part of the identifier, and so is an all-digit
// date that touches one.
class CuedValues {
 public:
  explicit CuedValues(std::string_view text) : values_(values_of(text)) {}
  bool swallows(std::string_view text, std::size_t start, std::size_t end) const {
    if (all_ascii_digits(text.substr(start, end - start))) return values_.overlaps(start, end);
    return values_.strictly_contains(start, end);
  }

 private:
  static std::vector<ByteRange> values_of(std::string_view text) {
    std::vector<DeidentSpan> spans;
    find_cued_values(text, spans);
    std::vector<ByteRange> out;
    out.reserve(spans.size());
    for (const auto& s : spans) out.emplace_back(s.start, s.end);
    return out;
  }
  RangeIndex values_;
};

}  // namespace

std::size_t weekday_start(std::string_view t, std::size_t start) {
  std::size_t e = std::min(start, t.size());
  while (e > 0 && (t[e - 1] == ',' || t[e - 1] == ' ')) --e;
  std::size_t s = e;
  while (s > 0 && is_alpha(t[s - 1])) --s;
  if (s == e || digit_before(t, s)) return start;
  if (one_of(ascii_lower_copy(t.substr(s, e - s)), kWeekdays)) return s;
  return start;
}

RelativeDatePlan plan_relative_dates(std::string_view text, const RelativeStrictOptions& options) {
  RelativeDatePlan plan;
  const BirthContext context(text);
  // 1. Date spans.
  std::vector<DeidentSpan> spans;
  find_numeric_dates(text, spans);
  find_textual_dates(text, spans);
  std::stable_sort(spans.begin(), spans.end(), [](const DeidentSpan& a, const DeidentSpan& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const DeidentSpan& a, const DeidentSpan& b) {
                            return a.start == b.start && a.end == b.end;
                          }),
              spans.end());
  // 2. Day-first order.
  const bool day_first = std::any_of(
      spans.begin(), spans.end(), [](const DeidentSpan& s) { return reads_day_first(s.matched); });
  // 3. Identifier numbers.
  const CuedValues cued(text);
  std::erase_if(spans, [&](const DeidentSpan& s) { return cued.swallows(text, s.start, s.end); });
  // 4. Compact numbers with a year too far ahead.
  if (options.reference_day) {
    if (const auto ref = civil_from_days(*options.reference_day)) {
      const std::int64_t bound = ref->year + 5;
      std::erase_if(spans, [&](const DeidentSpan& s) {
        return s.matched.size() >= 8 &&
               all_ascii_digits(std::string_view(s.matched).substr(0, 8)) &&
               digits_value(s.matched, 0, 4) > bound;
      });
    }
  }
  std::vector<ByteRange> span_ranges;
  span_ranges.reserve(spans.size());
  for (const auto& s : spans) span_ranges.emplace_back(s.start, s.end);
  const RangeIndex span_index(std::move(span_ranges));
  const auto overlaps_span = [&](std::size_t start, std::size_t end) {
    return span_index.overlaps(start, end);
  };
  // 5. Birth dates in eight digits.
  for (const auto& b : find_birth_mmddyyyy(text, context)) {
    if (!overlaps_span(b.start, b.end) && !cued.swallows(text, b.start, b.end)) {
      plan.resolved.push_back({b.start, b.end, b.value, DatePrecision::Day});
    }
  }
  // 6. Ordinary dates.
  for (const auto& s : spans) {
    const std::size_t start = weekday_start(text, s.start);
    if (auto parsed = parse_date_civil_day(s.matched, day_first)) {
      plan.resolved.push_back({start, s.end, parsed->civil_day, parsed->precision});
    } else {
      plan.tags.push_back({start, s.end, kDateInvalidTag});
    }
  }
  // 7. Loose year-month numbers.
  for (const auto& [s, e] : find_digit_dates(text)) {
    if (!overlaps_span(s, e) && !cued.swallows(text, s, e)) {
      plan.tags.push_back({s, e, kDateAmbiguousTag});
    }
  }
  // 8. The median.
  std::optional<std::int64_t> median = options.median_day;
  if (!median) {
    std::vector<std::int64_t> days;
    for (const auto& r : plan.resolved) {
      if (r.precision == DatePrecision::Day && !context.in_birth_context(r.start, r.end)) {
        days.push_back(r.civil_day);
      }
    }
    median = upper_median(days);
  }
  // 9. Two-digit years. The records come in text order and never overlap
  // one another, so only the dates resolved before this step can take one.
  std::vector<ByteRange> resolved_ranges;
  for (const auto& r : plan.resolved) resolved_ranges.emplace_back(r.start, r.end);
  const RangeIndex resolved_index(std::move(resolved_ranges));
  for (auto record : find_two_digit_year_dates(text)) {
    const bool taken = resolved_index.overlaps(record.start, record.end);
    if (taken || cued.swallows(text, record.start, record.end)) continue;
    if (day_first && record.swappable) std::swap(record.day, record.month);
    const bool foreign = sentence_has_foreign_word(context.sentence_around(record.start));
    const bool use_birth_year = !foreign && options.birth_year.has_value();
    const std::int64_t birth_year = options.birth_year.value_or(0);
    const bool use_median = !foreign && median.has_value();
    const std::int64_t median_day = median.value_or(0);
    const std::size_t start = weekday_start(text, record.start);
    std::vector<std::int64_t> candidates;
    for (const std::int64_t century : {1900, 2000}) {
      const std::int64_t year = century + record.year;
      const std::int64_t day = record.has_day ? record.day : 1;
      if (use_birth_year && year < birth_year) continue;
      if (!is_valid_civil_date(year, record.month, day)) continue;
      const auto civil = days_from_civil(year, record.month, day);
      if (!civil) continue;
      if (options.reference_day && *civil - *options.reference_day > kFutureBoundDays) continue;
      candidates.push_back(*civil);
    }
    std::optional<std::int64_t> chosen;
    if (candidates.size() == 1) {
      chosen = candidates[0];
    } else if (candidates.size() == 2 && use_median) {
      const auto distance = [&](std::int64_t d) {
        return d > median_day ? d - median_day : median_day - d;
      };
      if (distance(candidates[0]) != distance(candidates[1])) {
        chosen = distance(candidates[0]) < distance(candidates[1]) ? candidates[0] : candidates[1];
      }
    }
    if (chosen) {
      plan.resolved.push_back(
          {start, record.end, *chosen, record.has_day ? DatePrecision::Day : DatePrecision::Month});
      plan.century_starts.push_back(start);
    } else {
      plan.tags.push_back({start, record.end, kDateAmbiguousTag});
    }
  }
  // 10. Order.
  std::stable_sort(plan.resolved.begin(), plan.resolved.end(),
                   [](const ResolvedDate& a, const ResolvedDate& b) { return a.start < b.start; });
  return plan;
}

std::optional<std::int64_t> earliest_date_civil_day(std::string_view text) {
  const SpacedText spaced = space_glued_dates(text);
  const BirthContext context(spaced.text);
  std::vector<DeidentSpan> spans;
  find_numeric_dates(spaced.text, spans);
  find_textual_dates(spaced.text, spans);
  std::optional<std::int64_t> earliest;
  for (const auto& s : spans) {
    if (context.in_birth_context(s.start, s.end)) continue;
    if (auto parsed = parse_date_civil_day(s.matched, false)) {
      earliest = earliest ? std::min(*earliest, parsed->civil_day) : parsed->civil_day;
    }
  }
  return earliest;
}

std::optional<std::int64_t> earliest_date_civil_day_with(std::string_view text,
                                                         const RelativeStrictOptions& options) {
  const SpacedText spaced = space_glued_dates(text);
  const BirthContext context(spaced.text);
  std::optional<std::int64_t> earliest;
  for (const auto& r : plan_relative_dates(spaced.text, options).resolved) {
    if (context.in_birth_context(r.start, r.end)) continue;
    earliest = earliest ? std::min(*earliest, r.civil_day) : r.civil_day;
  }
  return earliest;
}

std::vector<ByteRange> date_token_regions(std::string_view t) {
  std::vector<ByteRange> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t d = t.find("day", from);
    if (d == std::string_view::npos) return out;
    std::size_t e = d + 3;
    const bool token = (d == 0 || !is_alnum(t[d - 1])) && (at(t, e) == '+' || at(t, e) == '-') &&
                       digit_at(t, e + 1);
    if (token) {
      e += 1 + digit_run(t, e + 1);
      if (e + 2 <= t.size() && t.substr(e, 2) == "~m") e += 2;
      const bool end_ok =
          e >= t.size() || !is_alnum(t[e]) || ((t[e] == 'T' || t[e] == 't') && digit_at(t, e + 1));
      if (end_ok) {
        out.emplace_back(d, e);
        from = e;
        continue;
      }
    }
    from = d + 3;
  }
}

std::string escape_date_tokens(std::string_view text) {
  const auto regions = date_token_regions(text);
  std::string out;
  out.reserve(text.size() + regions.size());
  std::size_t last = 0;
  for (const auto& [start, end] : regions) {
    out.append(text.substr(last, start + 3 - last));
    out.push_back(' ');
    last = start + 3;
  }
  out.append(text.substr(last));
  return out;
}

}  // namespace qm_deident
