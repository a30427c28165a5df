// The gate, the verifications, the profile dispatch, the relative-strict
// entry points and the run statistics.
#include "qm_deident/entry_points.h"

#include <algorithm>

#include "qm_deident/birth_dates.h"
#include "qm_deident/calendar.h"
#include "qm_deident/date_finders.h"
#include "qm_deident/detector.h"
#include "qm_deident/relative_dates.h"
#include "range_index.h"

namespace qm_deident {

namespace {

DeidentResult result_of(std::vector<DeidentSpan> findings) {
  DeidentResult r;
  r.passed = findings.empty();
  r.findings = std::move(findings);
  return r;
}

void sort_spans(std::vector<DeidentSpan>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const DeidentSpan& a, const DeidentSpan& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
}

}  // namespace

DeidentResult deident_gate(std::string_view text, const std::vector<std::string>& known) {
  return result_of(detect_identifiers(text, known, true));
}

DeidentResult verify_transformed(std::string_view text, const std::vector<std::string>& known) {
  std::vector<DeidentSpan> findings = detect_identifiers(text, known, false);
  // Tier-2 writes every date it shifts in a form it can read again; a date it
  // cannot read is one that left unshifted.
  for (auto& span : detect_identifiers(text, known, true)) {
    if (span.category == IdentifierCategory::Date && !shift_date_text(span.matched, -1)) {
      findings.push_back(std::move(span));
    }
  }
  sort_spans(findings);
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  return result_of(std::move(findings));
}

DeidentResult verify_redacted(std::string_view text, const std::vector<std::string>& known) {
  std::vector<DeidentSpan> cued;
  find_cued_values(text, cued);
  const auto dates = find_dates_outside(text, cued);
  std::vector<ByteRange> ranges;
  ranges.reserve(dates.size());
  for (const auto& d : dates) ranges.emplace_back(d.start, d.end);
  std::sort(ranges.begin(), ranges.end());
  const RangeIndex date_index(ranges);
  std::vector<DeidentSpan> findings;
  for (const auto& span : detect_identifiers(text, known, false)) {
    auto cut = cut_name_before_dates(text, span, ranges);
    if (cut && cut->category != IdentifierCategory::Date &&
        !date_index.overlaps(cut->start, cut->end)) {
      findings.push_back(std::move(*cut));
    }
  }
  const BirthContext context(text);
  for (const auto& d : dates) {
    if (context.in_birth_context(d.start, d.end)) findings.push_back(d);
  }
  for (const auto& b : find_birth_mmddyyyy(text, context)) {
    push_span(findings, text, b.start, b.end, IdentifierCategory::Date);
  }
  sort_spans(findings);
  return result_of(std::move(findings));
}

DeidentResult verify_relative_strict(std::string_view text, const std::vector<std::string>& known) {
  const SpacedText spaced = space_glued_dates(text);
  std::vector<DeidentSpan> findings = detect_identifiers(spaced.text, known, true);
  if (!spaced.breaks.empty()) {
    for (auto& f : findings) {
      f.start = unspaced_offset(spaced, f.start);
      f.end = unspaced_offset(spaced, f.end);
      f.matched = std::string(text.substr(f.start, f.end - f.start));
    }
  }
  return result_of(std::move(findings));
}

qm_base::Result<DeidentTransform, OptionsError> transform_tier2_profiled(
    std::string_view text, std::span<const std::uint8_t> seed,
    const std::vector<std::string>& known, bool relative_strict) {
  if (!relative_strict) return transform_tier2(text, seed, known);
  if (seed.empty()) return qm_base::make_unexpected(OptionsError(OptionsErrorKind::MissingTagKey));
  RelativeStrictOptions options;
  const auto key = value_tag_key(seed);
  options.token_key = qm_base::SecretBytes(key.span());
  return relative_strict_transform(text, known, options);
}

qm_base::Result<DeidentTransform, OptionsError> transform_relative_strict_with(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options) {
  return relative_strict_transform(text, known, options);
}

qm_base::Result<DeidentTransform, OptionsError> transform_relative_strict_anchored(
    std::string_view text, const std::vector<std::string>& known,
    std::optional<std::int64_t> anchor, std::span<const std::uint8_t> key) {
  RelativeStrictOptions options;
  options.anchor_civil_day = anchor;
  options.token_key = qm_base::SecretBytes(key);
  return relative_strict_transform(text, known, options);
}

std::optional<std::int64_t> birth_year_in(std::string_view text) {
  const SpacedText spaced = space_glued_dates(text);
  const BirthContext context(spaced.text);
  std::vector<DeidentSpan> spans;
  find_numeric_dates(spaced.text, spans);
  find_textual_dates(spaced.text, spans);
  for (const auto& s : spans) {
    if (!context.in_birth_context(s.start, s.end)) continue;
    if (auto parsed = parse_date_civil_day(s.matched, false)) {
      if (auto date = civil_from_days(parsed->civil_day)) return date->year;
    }
  }
  const auto years = find_birth_years(spaced.text, context);
  if (!years.empty()) return years.front().value;
  return std::nullopt;
}

std::vector<std::int64_t> document_date_days(std::string_view text) {
  const SpacedText spaced = space_glued_dates(text);
  const BirthContext context(spaced.text);
  const RelativeDatePlan plan = plan_relative_dates(spaced.text, RelativeStrictOptions{});
  std::vector<std::size_t> century_starts = plan.century_starts;
  std::sort(century_starts.begin(), century_starts.end());
  std::vector<std::int64_t> days;
  for (const auto& r : plan.resolved) {
    if (r.precision != DatePrecision::Day) continue;
    if (std::binary_search(century_starts.begin(), century_starts.end(), r.start)) continue;
    if (context.in_birth_context(r.start, r.end)) continue;
    days.push_back(r.civil_day);
  }
  return days;
}

std::optional<std::int64_t> run_median_day(const std::vector<std::string>& texts) {
  std::vector<std::int64_t> days;
  for (const auto& t : texts) {
    const auto d = document_date_days(t);
    days.insert(days.end(), d.begin(), d.end());
  }
  return upper_median(days);
}

}  // namespace qm_deident
