// The rewriting modes: each turns what the finders report into replacements,
// which apply_replacements assembles into the transform.
#include "qm_deident/transforms.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/error.h"
#include "qm_base/unicode.h"
#include "qm_deident/birth_dates.h"
#include "qm_deident/calendar.h"
#include "qm_deident/detector.h"
#include "qm_deident/relative_dates.h"
#include "range_index.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

constexpr std::string_view kSeasons[] = {"fall", "spring", "summer", "autumn", "winter"};

std::span<const std::uint8_t> bytes_of(std::string_view s) { return qm_base::as_bytes(s); }

std::optional<std::int64_t> year_of(std::int64_t civil_day) {
  if (auto d = civil_from_days(civil_day)) return d->year;
  return std::nullopt;
}

RangeIndex index_of(const std::vector<DeidentSpan>& spans) {
  std::vector<ByteRange> r;
  r.reserve(spans.size());
  for (const auto& s : spans) r.emplace_back(s.start, s.end);
  return RangeIndex(std::move(r));
}

DeidentTransform to_transform(AppliedReplacements applied, std::int64_t offset) {
  DeidentTransform t;
  t.text = std::move(applied.text);
  t.spans = std::move(applied.spans);
  t.dates_shifted = applied.dates_shifted;
  t.ages_generalized = applied.ages_generalized;
  t.identifiers_redacted = applied.identifiers_redacted;
  t.offset_days = offset;
  t.date_offset_days = offset;
  return t;
}

std::string two_digits(std::string_view t, std::size_t i) { return std::string(t.substr(i, 2)); }
std::int64_t number(std::string_view two) { return digits_value(two, 0, two.size()); }

// The rewrite of what follows a date at e, as a replacement of [e, end).
// None when nothing changes.
std::optional<Replacement> follow_edit(std::string_view t, std::size_t e) {
  const auto edit = [&](std::size_t end, std::string text) -> std::optional<Replacement> {
    if (t.substr(e, end - e) == text) return std::nullopt;
    return Replacement{std::move(text), e, end, ReplacementKind::Adjusted,
                       IdentifierCategory::TokenEscape};
  };
  if (e >= t.size()) return std::nullopt;
  const char c = t[e];
  if ((c == 'T' || c == 't') && digit_at(t, e + 1)) {
    // An ISO time part: written in its normal form when valid, removed when not.
    std::size_t i = e + 1;
    const std::size_t run = digit_run(t, i);
    bool valid = run == 2 || run == 4 || run == 6;
    std::string hh;
    std::string mm = "00";
    std::optional<std::string> ss;
    std::string fraction;
    std::string zone;
    if (valid) {
      hh = two_digits(t, i);
      if (run >= 4) mm = two_digits(t, i + 2);
      if (run == 6) ss = two_digits(t, i + 4);
      i += run;
      if (run == 2 && at(t, i) == ':' && digit_run(t, i + 1) == 2) {
        mm = two_digits(t, i + 1);
        i += 3;
        if (at(t, i) == ':' && digit_run(t, i + 1) == 2) {
          ss = two_digits(t, i + 1);
          i += 3;
        }
      }
      if (ss && (at(t, i) == '.' || at(t, i) == ',') && digit_at(t, i + 1)) {
        const std::size_t n = digit_run(t, i + 1);
        if (n > 6) valid = false;
        fraction = "." + std::string(t.substr(i + 1, n));
        i += 1 + n;
      }
      if (at(t, i) == 'Z' || at(t, i) == 'z') {
        zone = "Z";
        ++i;
      } else if ((at(t, i) == '+' || at(t, i) == '-') && digit_at(t, i + 1) && digit_at(t, i + 2)) {
        const std::string zh = two_digits(t, i + 1);
        std::string zm = "00";
        const char sign = t[i];
        i += 3;
        if (at(t, i) == ':' && digit_at(t, i + 1) && digit_at(t, i + 2)) {
          zm = two_digits(t, i + 1);
          i += 3;
        } else if (digit_at(t, i) && digit_at(t, i + 1)) {
          zm = two_digits(t, i);
          i += 2;
        }
        if (number(zh) >= 15 || number(zm) > 59) valid = false;
        zone = std::string(1, sign) + zh + ":" + zm;
      }
      if (number(hh) > 23 || number(mm) > 59 || (ss && number(*ss) > 60)) valid = false;
      if (digit_at(t, i) || at(t, i) == 'Z' || at(t, i) == 'z') valid = false;
    }
    if (valid) {
      std::string normal = "T" + hh + ":" + mm;
      if (ss) normal += ":" + *ss;
      normal += fraction + zone;
      return edit(i, std::move(normal));
    }
    std::size_t end = e + 1;
    while (end < t.size() && (is_alnum(t[end]) || t[end] == '+' || t[end] == '-' || t[end] == '.' ||
                              t[end] == ':' || t[end] == ',')) {
      ++end;
    }
    if (end > e + 1 && t[end - 1] == '.') --end;  // a full stop that ends the sentence stays
    return edit(end, "");
  }
  if (is_digit(c)) return edit(e + digit_run(t, e), "");
  if ((c == 'T' || c == 't') && !alpha_at(t, e + 1)) return edit(e + 1, "");
  if (is_alpha(c)) return edit(e, " ");
  return std::nullopt;
}

// Season years (summer of 2019, Fall 2020): from the season word to the end
// of the year.
std::vector<std::pair<ByteRange, std::string>> find_season_years(std::string_view t) {
  std::vector<std::pair<ByteRange, std::string>> out;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t n = alpha_run(t, i);
    if (n == 0) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    i += n;
    if (word_before(t, start) || n > 6) continue;
    const std::string word = ascii_lower_copy(t.substr(start, n));
    if (std::find(std::begin(kSeasons), std::end(kSeasons), word) == std::end(kSeasons)) continue;
    std::size_t p = skip_blanks(t, i);
    if (p == i) continue;
    const std::size_t next = alpha_run(t, p);
    if (next == 2 && ascii_lower_copy(t.substr(p, 2)) == "of") p = skip_blanks(t, p + 2);
    if (digit_run(t, p) != 4 || word_at(t, p + 4)) continue;
    const std::int64_t year = digits_value(t, p, 4);
    if (year < kMinDateYear || year > kMaxDateYear) continue;
    out.push_back({{start, p + 4}, std::string(t.substr(p, 4))});
  }
  return out;
}

struct Age {
  std::size_t start;
  std::size_t end;
  std::int64_t value;
};

std::vector<Age> find_ages(std::string_view text) {
  const std::string lower = ascii_lower_copy(text);
  std::vector<Age> ages;
  std::size_t i = 0;
  while (i < lower.size()) {
    if (!is_digit(lower[i])) {
      ++i;
      continue;
    }
    const std::size_t n = digit_run(lower, i);
    if (n <= 3 && !word_before(lower, i)) {
      const std::int64_t value = digits_value(lower, i, n);
      if (value <= 130 && (age_cue_after(lower, i + n) || age_word_before(lower, i))) {
        ages.push_back({i, i + n, value});
      }
    }
    i += n;
  }
  for (const auto& w : find_worded_ages(text)) ages.push_back({w.start, w.end, w.value});
  std::stable_sort(ages.begin(), ages.end(), [](const Age& a, const Age& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  ages.erase(
      std::unique(ages.begin(), ages.end(),
                  [](const Age& a, const Age& b) { return a.start == b.start && a.end == b.end; }),
      ages.end());
  return ages;
}

std::string age_form(std::int64_t value) {
  if (value > 89) return "90+";
  const std::int64_t low = value - value % 10;
  return fmt::format("{}-{}", low, low + 9);
}

bool usable_key(const std::optional<qm_base::SecretBytes>& key) { return key && !key->empty(); }

}  // namespace

qm_base::SecretArray<kValueTagKeyBytes> value_tag_key(std::span<const std::uint8_t> seed) {
  static constexpr std::uint8_t kSeparator = 0x1F;
  auto digest = qm_base::sha256({bytes_of(kValueTagKeyLabel), {&kSeparator, 1}, seed});
  qm_base::SecretArray<kValueTagKeyBytes> key{std::span<const std::uint8_t, 32>(digest)};
  qm_base::wipe(digest);
  return key;
}

std::string value_tag(IdentifierCategory category, std::string_view value,
                      std::span<const std::uint8_t> key) {
  if (key.empty()) throw qm_base::ProgrammingError("value tag without a key");
  static constexpr std::uint8_t kSeparator = 0x1F;
  const std::string_view name = tag_name(category);
  auto digest = qm_base::hmac_sha256(key, {bytes_of(name), {&kSeparator, 1}, bytes_of(value)});
  std::string tag = fmt::format("[REDACTED-{}-{:02x}{:02x}{:02x}{:02x}]", name, digest[0],
                                digest[1], digest[2], digest[3]);
  qm_base::wipe(digest);
  return tag;
}

std::string birth_year_text(std::int64_t year, bool keep, std::int64_t reference_year) {
  if (!keep) return std::string(kDatePartialTag);
  if (reference_year - year < 90) return std::to_string(year);
  return "90+";
}

qm_base::Result<DeidentTransform, OptionsError> transform_tier2(
    std::string_view text, std::span<const std::uint8_t> seed,
    const std::vector<std::string>& known) {
  if (seed.empty()) return qm_base::make_unexpected(OptionsError(OptionsErrorKind::MissingTagKey));
  const std::int64_t offset = per_run_date_offset(seed);
  const auto key = value_tag_key(seed);
  std::vector<ByteRange> two_digit_ranges;
  for (const auto& d : find_two_digit_year_dates(text))
    two_digit_ranges.emplace_back(d.start, d.end);
  const RangeIndex two_digit_years(std::move(two_digit_ranges));
  std::vector<Replacement> reps;
  for (const auto& span : detect_identifiers(text, known, true)) {
    if (span.category == IdentifierCategory::Date) {
      if (auto shifted = shift_date_text(span.matched, offset)) {
        reps.push_back({std::move(*shifted), span.start, span.end, ReplacementKind::DateShifted,
                        IdentifierCategory::Date});
      } else {
        // A date the shifter cannot write back (a two-digit year, say) must
        // not leave as written: it becomes a keyed tag, widened to the whole
        // two-digit-year date where the finder saw only part of it
        // ("March '85").
        std::size_t start = span.start;
        std::size_t end = span.end;
        two_digit_years.for_each_overlapping(start, end, [&](std::size_t, const ByteRange& r) {
          start = std::min(start, r.first);
          end = std::max(end, r.second);
        });
        reps.push_back(
            {value_tag(IdentifierCategory::Date, text.substr(start, end - start), key.span()),
             start, end, ReplacementKind::IdentifierRedacted, IdentifierCategory::Date});
      }
    } else if (span.category == IdentifierCategory::Age) {
      reps.push_back({"ninety-plus", span.start, span.end, ReplacementKind::AgeGeneralized,
                      IdentifierCategory::Age});
    } else {
      reps.push_back({value_tag(span.category, span.matched, key.span()), span.start, span.end,
                      ReplacementKind::IdentifierRedacted, span.category});
    }
  }
  return to_transform(apply_replacements(text, std::move(reps)), offset);
}

qm_base::Result<DeidentTransform, OptionsError> redact_identifiers(
    std::string_view text, const std::vector<std::string>& known, std::span<const std::uint8_t> key,
    std::int64_t reference_day) {
  if (key.empty()) return qm_base::make_unexpected(OptionsError(OptionsErrorKind::MissingTagKey));
  const auto ref_year = year_of(reference_day);
  const auto year_text = [&](std::int64_t year) {
    return birth_year_text(year, ref_year.has_value(), ref_year.value_or(0));
  };
  std::vector<DeidentSpan> cued;
  find_cued_values(text, cued);
  const auto dates = find_dates_outside(text, cued);
  const RangeIndex date_index = index_of(dates);
  const BirthContext context(text);
  std::vector<Replacement> reps;
  for (const auto& d : dates) {
    if (!context.in_birth_context(d.start, d.end)) continue;
    if (auto parsed = parse_date_civil_day(d.matched, false)) {
      if (auto y = year_of(parsed->civil_day)) {
        reps.push_back({year_text(*y), d.start, d.end, ReplacementKind::DateShifted,
                        IdentifierCategory::Date});
      }
    }
  }
  for (const auto& b : find_birth_mmddyyyy(text, context)) {
    if (date_index.overlaps(b.start, b.end)) continue;
    if (auto y = year_of(b.value)) {
      reps.push_back(
          {year_text(*y), b.start, b.end, ReplacementKind::DateShifted, IdentifierCategory::Date});
    }
  }
  for (const auto& b : find_birth_years(text, context)) {
    if (date_index.overlaps(b.start, b.end)) continue;
    std::string yt = year_text(b.value);
    if (yt != text.substr(b.start, b.end - b.start)) {
      reps.push_back({std::move(yt), b.start, b.end, ReplacementKind::AgeGeneralized,
                      IdentifierCategory::Age});
    }
  }
  std::vector<DeidentSpan> old_ages;
  find_old_ages(text, old_ages);
  for (const auto& a : old_ages) {
    reps.push_back(
        {"90+", a.start, a.end, ReplacementKind::AgeGeneralized, IdentifierCategory::Age});
  }
  const std::vector<ByteRange>& date_ranges = date_index.ranges();
  for (const auto& span : detect_identifiers(text, known, false)) {
    const auto cut = cut_name_before_dates(text, span, date_ranges);
    if (!cut || cut->category == IdentifierCategory::Date ||
        cut->category == IdentifierCategory::Age || date_index.overlaps(cut->start, cut->end)) {
      continue;
    }
    reps.push_back({value_tag(cut->category, cut->matched, key), cut->start, cut->end,
                    ReplacementKind::IdentifierRedacted, cut->category});
  }
  return to_transform(apply_replacements(text, std::move(reps)), 0);
}

qm_base::Result<DeidentTransform, OptionsError> relative_strict_pass(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options) {
  if (!usable_key(options.token_key)) {
    return qm_base::make_unexpected(OptionsError(OptionsErrorKind::MissingTokenKey));
  }
  const std::span<const std::uint8_t> key = options.token_key->span();
  const RelativeDatePlan plan = plan_relative_dates(text, options);
  const BirthContext context(text);
  const std::optional<std::int64_t> ref_year =
      options.reference_day ? year_of(*options.reference_day) : std::nullopt;
  const bool keep = ref_year.has_value();
  std::optional<std::int64_t> anchor = options.anchor_civil_day;
  if (!anchor) {
    for (const auto& r : plan.resolved) {
      if (context.in_birth_context(r.start, r.end)) continue;
      anchor = anchor ? std::min(*anchor, r.civil_day) : r.civil_day;
    }
  }
  std::unordered_map<std::string, std::vector<std::string>> stems;
  std::vector<Replacement> reps;

  // 1. Resolved dates.
  std::vector<ByteRange> resolved_ranges;
  for (const auto& r : plan.resolved) {
    resolved_ranges.emplace_back(r.start, r.end);
    const std::string_view date_text = text.substr(r.start, r.end - r.start);
    if (context.in_birth_context(r.start, r.end)) {
      const auto cd = civil_from_days(r.civil_day);
      if (!cd) continue;
      std::string rep = birth_year_text(cd->year, keep, ref_year.value_or(0));
      if (r.precision == DatePrecision::Day) {
        rep += " ";
        rep += value_tag(IdentifierCategory::Dob,
                         fmt::format("{:04}-{:02}-{:02}", cd->year, cd->month, cd->day), key);
      }
      reps.push_back(
          {std::move(rep), r.start, r.end, ReplacementKind::DateShifted, IdentifierCategory::Date});
      continue;
    }
    if (!anchor) continue;
    if (auto edit = follow_edit(text, r.end)) reps.push_back(std::move(*edit));
    const std::int64_t diff = r.civil_day - *anchor;
    const std::string number = fmt::format("{}{}{}", diff >= 0 ? "+" : "", diff,
                                           r.precision == DatePrecision::Month ? "~m" : "");
    std::string rep;
    if (!options.server_tokens) {
      rep = "day" + number;
    } else {
      const std::string stem = "[SD" + number;
      auto& texts = stems[stem];
      auto found = std::find(texts.begin(), texts.end(), date_text);
      const auto k = static_cast<std::size_t>(found - texts.begin());
      if (found == texts.end()) texts.emplace_back(date_text);
      rep = k == 0 ? stem + "]" : fmt::format("{}#{}]", stem, k + 1);
    }
    reps.push_back(
        {std::move(rep), r.start, r.end, ReplacementKind::DateShifted, IdentifierCategory::Date});
  }
  const RangeIndex resolved_index(resolved_ranges);

  // 2. Stand-alone birth years.
  for (const auto& b : find_birth_years(text, context)) {
    if (resolved_index.overlaps(b.start, b.end)) continue;
    std::string yt = birth_year_text(b.value, keep, ref_year.value_or(0));
    if (yt != text.substr(b.start, b.end - b.start)) {
      reps.push_back({std::move(yt), b.start, b.end, ReplacementKind::AgeGeneralized,
                      IdentifierCategory::Age});
    }
  }

  // 3. Date tags.
  std::vector<ByteRange> tag_ranges;
  for (const auto& tag : plan.tags) {
    tag_ranges.emplace_back(tag.start, tag.end);
    if (resolved_index.overlaps(tag.start, tag.end)) continue;
    reps.push_back({std::string(tag.tag), tag.start, tag.end, ReplacementKind::IdentifierRedacted,
                    IdentifierCategory::Date});
  }
  const auto month_name_dates = find_month_name_dates(text);
  for (const auto& [s, e] : month_name_dates) {
    if (resolved_index.overlaps(s, e)) continue;
    reps.push_back({std::string(kDatePartialTag), s, e, ReplacementKind::IdentifierRedacted,
                    IdentifierCategory::Date});
  }

  // 4. Seasons.
  for (auto& [range, year] : find_season_years(text)) {
    if (resolved_index.overlaps(range.first, range.second)) continue;
    reps.push_back({std::move(year), range.first, range.second, ReplacementKind::DateShifted,
                    IdentifierCategory::Date});
  }

  // 5. Token look-alikes already in the input.
  if (!options.keep_existing_tokens) {
    for (const auto& [s, e] : server_token_regions(text)) {
      reps.push_back({"[SD " + std::string(text.substr(s + 3, e - s - 3)), s, e,
                      ReplacementKind::Adjusted, IdentifierCategory::TokenEscape});
    }
    for (const auto& [s, e] : date_token_regions(text)) {
      reps.push_back({"day " + std::string(text.substr(s + 3, e - s - 3)), s, e,
                      ReplacementKind::Adjusted, IdentifierCategory::TokenEscape});
    }
  }

  // 6. Ages.
  const auto ages = find_ages(text);
  for (const auto& a : ages) {
    std::string form = age_form(a.value);
    const char next = at(text, a.end);
    if ((next == 'F' || next == 'M' || next == 'f' || next == 'm') && !word_at(text, a.end + 1)) {
      form += " ";
    }
    reps.push_back({std::move(form), a.start, a.end, ReplacementKind::AgeGeneralized,
                    IdentifierCategory::Age});
  }

  // 7. Identifiers.
  const auto spans = detect_identifiers(text, known, false);
  const auto swallowing = [](IdentifierCategory c) {
    return c == IdentifierCategory::Email || c == IdentifierCategory::Url ||
           c == IdentifierCategory::Address;
  };
  std::vector<ByteRange> swallow_ranges;
  for (const auto& s : spans) {
    if (swallowing(s.category)) swallow_ranges.emplace_back(s.start, s.end);
  }
  if (!swallow_ranges.empty()) {
    const RangeIndex swallow(std::move(swallow_ranges));
    std::erase_if(reps, [&](const Replacement& r) { return swallow.contains(r.start, r.end); });
  }
  std::vector<ByteRange> protected_ranges = resolved_ranges;
  protected_ranges.insert(protected_ranges.end(), tag_ranges.begin(), tag_ranges.end());
  protected_ranges.insert(protected_ranges.end(), month_name_dates.begin(), month_name_dates.end());
  for (const auto& a : ages) protected_ranges.emplace_back(a.start, a.end);
  std::sort(protected_ranges.begin(), protected_ranges.end());
  std::vector<ByteRange> date_and_tag_ranges = resolved_ranges;
  date_and_tag_ranges.insert(date_and_tag_ranges.end(), tag_ranges.begin(), tag_ranges.end());
  const RangeIndex date_and_tags(std::move(date_and_tag_ranges));
  for (const auto& span : spans) {
    if (span.category == IdentifierCategory::Date || span.category == IdentifierCategory::Age) {
      continue;
    }
    const auto cut = cut_name_before_dates(text, span, protected_ranges);
    if (!cut) continue;
    bool dropped = false;
    if (swallowing(cut->category)) {
      // A date inside a web address does not stop the address's tag; one
      // that reaches out of it does.
      date_and_tags.for_each_overlapping(cut->start, cut->end, [&](std::size_t, const auto& r) {
        if (r.first < cut->start || r.second > cut->end) dropped = true;
      });
    } else {
      dropped = date_and_tags.overlaps(cut->start, cut->end);
    }
    if (dropped) continue;
    reps.push_back({value_tag(cut->category, cut->matched, key), cut->start, cut->end,
                    ReplacementKind::IdentifierRedacted, cut->category});
  }

  // 8. Assembly.
  DeidentTransform out = to_transform(apply_replacements(text, std::move(reps)), 0);

  // 9. Tokens whose century was inferred from a two-digit year.
  std::vector<std::size_t> century_starts = plan.century_starts;
  std::sort(century_starts.begin(), century_starts.end());
  for (const auto& s : out.spans) {
    if (s.category != IdentifierCategory::Date) continue;
    if (!std::binary_search(century_starts.begin(), century_starts.end(), s.start)) continue;
    const auto regions = date_token_regions(s.replacement);
    if (regions.size() == 1 && regions[0] == ByteRange{0, s.replacement.size()}) {
      out.century_inferred.push_back(s.replacement);
    }
  }
  std::sort(out.century_inferred.begin(), out.century_inferred.end());
  out.century_inferred.erase(std::unique(out.century_inferred.begin(), out.century_inferred.end()),
                             out.century_inferred.end());
  return out;
}

qm_base::Result<DeidentTransform, OptionsError> relative_strict_transform(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options) {
  const SpacedText spaced = space_glued_dates(text);
  if (spaced.breaks.empty()) return relative_strict_pass(text, known, options);
  QM_TRY_ASSIGN(DeidentTransform out, relative_strict_pass(spaced.text, known, options));
  const auto& breaks = spaced.breaks;
  for (auto& s : out.spans) {
    s.start = unspaced_offset(spaced, s.start);
    s.end = unspaced_offset(spaced, s.end);
    s.original = std::string(text.substr(s.start, s.end - s.start));
  }
  std::vector<ByteRange> mapped;
  mapped.reserve(out.spans.size());
  for (const auto& s : out.spans) mapped.emplace_back(s.start, s.end);
  const RangeIndex mapped_index(std::move(mapped));
  for (const std::size_t p : breaks) {
    bool inside = false;
    mapped_index.for_each_overlapping(p, p + 1, [&](std::size_t, const auto& r) {
      if (r.first < p && p < r.second) inside = true;
    });
    if (!inside) out.spans.push_back({p, p, IdentifierCategory::TokenEscape, "", " "});
  }
  std::stable_sort(out.spans.begin(), out.spans.end(),
                   [](const TransformSpan& a, const TransformSpan& b) {
                     return std::tie(a.start, a.end) < std::tie(b.start, b.end);
                   });
  return out;
}

std::vector<ByteRange> server_token_regions(std::string_view t) {
  std::vector<ByteRange> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t a = t.find("[SD", from);
    if (a == std::string_view::npos) return out;
    std::size_t i = a + 3;
    bool ok = (at(t, i) == '+' || at(t, i) == '-') && digit_at(t, i + 1);
    if (ok) {
      i += 1 + digit_run(t, i + 1);
      if (i + 2 <= t.size() && t.substr(i, 2) == "~m") i += 2;
      if (at(t, i) == '#' && digit_at(t, i + 1)) i += 1 + digit_run(t, i + 1);
      ok = at(t, i) == ']';
    }
    if (ok) {
      out.emplace_back(a, i + 1);
      from = i + 1;
    } else {
      from = a + 3;
    }
  }
}

std::string reverse_server_tokens(std::string_view text, const std::vector<TransformSpan>& spans) {
  std::unordered_map<std::string_view, std::string_view> originals;
  for (const auto& s : spans) {
    if (s.category == IdentifierCategory::Date && s.replacement.size() > 2 &&
        s.replacement.starts_with("[SD")) {
      originals[s.replacement] = s.original;
    }
  }
  std::string out(text);
  const auto regions = server_token_regions(text);
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    const auto found = originals.find(text.substr(it->first, it->second - it->first));
    if (found != originals.end()) {
      out.replace(it->first, it->second - it->first, found->second);
    }
  }
  return out;
}

}  // namespace qm_deident
