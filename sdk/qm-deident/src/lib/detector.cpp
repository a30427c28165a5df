// The detector's order of passes and the resolution of their findings.
#include "qm_deident/detector.h"

#include <algorithm>

#include "detector_steps.h"
#include "qm_deident/birth_dates.h"
#include "qm_deident/calendar.h"
#include "range_index.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

using Spans = std::vector<DeidentSpan>;

bool by_position(const DeidentSpan& a, const DeidentSpan& b) {
  return std::tie(a.start, a.end) < std::tie(b.start, b.end);
}

void set_span(DeidentSpan& s, std::string_view t, std::size_t start, std::size_t end) {
  s.start = start;
  s.end = end;
  s.matched.assign(t.substr(start, end - start));
}

// Whether a '-' or an apostrophe form follows position e.
bool joiner_after(std::string_view t, std::size_t e) {
  return at(t, e) == '-' || apostrophe_at(t, e).has_value();
}

// cut_name_before_dates over ranges sorted by (start, end): the first range
// starting after the name's start is found by a binary search.
std::optional<DeidentSpan> cut_name_before_sorted_dates(std::string_view t, const DeidentSpan& span,
                                                        const std::vector<ByteRange>& sorted) {
  if (span.category != IdentifierCategory::Name) return span;
  auto it = std::upper_bound(sorted.begin(), sorted.end(), ByteRange{span.start, SIZE_MAX});
  if (it == sorted.end() || it->first >= span.end) return span;
  std::size_t end = it->first;
  while (end > span.start && (is_blank(t[end - 1]) || t[end - 1] == ',')) --end;
  if (end <= span.start) return std::nullopt;
  DeidentSpan out = span;
  set_span(out, t, span.start, end);
  return out;
}

// Step 16: names from the main, element and known-identifier lists.
void merge_names(std::string_view t, Spans& m, Spans& x, Spans& k) {
  std::vector<ByteRange> k_sorted;
  for (const auto& s : k) k_sorted.emplace_back(s.start, s.end);
  std::sort(k_sorted.begin(), k_sorted.end());
  std::erase_if(m, [&](const DeidentSpan& s) {
    if (s.category != IdentifierCategory::Name) return false;
    auto it = std::lower_bound(k_sorted.begin(), k_sorted.end(), ByteRange{s.start, 0});
    for (; it != k_sorted.end() && it->first == s.start && it->second < s.end; ++it) {
      if (!joiner_after(t, it->second)) return true;
    }
    return false;
  });
  std::vector<ByteRange> m_names;
  for (const auto& s : m) {
    if (s.category == IdentifierCategory::Name) m_names.emplace_back(s.start, s.end);
  }
  std::sort(m_names.begin(), m_names.end());
  std::erase_if(k, [&](const DeidentSpan& s) {
    if (!joiner_after(t, s.end)) return false;
    auto it = std::upper_bound(m_names.begin(), m_names.end(), ByteRange{s.start, s.end});
    return it != m_names.end() && it->first == s.start;
  });
  std::vector<ByteRange> ranges;
  for (const auto& s : x) ranges.emplace_back(s.start, s.end);
  for (const auto& s : k) ranges.emplace_back(s.start, s.end);
  const RangeIndex index(std::move(ranges));
  m.insert(m.end(), std::make_move_iterator(x.begin()), std::make_move_iterator(x.end()));
  m.insert(m.end(), std::make_move_iterator(k.begin()), std::make_move_iterator(k.end()));
  if (index.empty()) return;
  std::erase_if(m, [&](const DeidentSpan& s) {
    return s.category == IdentifierCategory::Name && index.strictly_contains(s.start, s.end);
  });
}

// Step 18: names against dates.
void resolve_names_and_dates(std::string_view t, Spans& spans) {
  std::vector<ByteRange> dates;
  for (const auto& s : spans) {
    if (s.category == IdentifierCategory::Date) dates.emplace_back(s.start, s.end);
  }
  if (dates.empty()) return;
  const RangeIndex index(dates);
  const auto& r = index.ranges();
  Spans kept;
  kept.reserve(spans.size());
  for (auto& s : spans) {
    if (s.category == IdentifierCategory::Name) {
      auto cut = cut_name_before_sorted_dates(t, s, r);
      if (!cut) continue;
      s = std::move(*cut);
    }
    kept.push_back(std::move(s));
  }
  spans = std::move(kept);
  std::erase_if(spans, [&](const DeidentSpan& s) {
    if (s.category != IdentifierCategory::Name) return false;
    auto it = std::upper_bound(r.begin(), r.end(), ByteRange{s.start, s.end});
    for (; it != r.end() && it->first == s.start; ++it) {
      const std::size_t end = it->second;
      if (!shift_date_text(t.substr(s.start, end - s.start), 0)) continue;
      // No other date range may overlap [s.start, end).
      bool other = false;
      const std::size_t before = index.starting_before(s.start);
      for (std::size_t k = before; k-- > 0 && !other;) {
        if (index.max_end(k) <= s.start) break;
        other = r[k].second > s.start;
      }
      for (std::size_t k = before; k < r.size() && r[k].first < end && !other; ++k) {
        other = r[k] != *it;
      }
      if (!other) return true;
    }
    return false;
  });
}

// Step 19: date and name fragments next to redacted names.
void find_fragments(std::string_view t, Spans& spans) {
  if (t.find("[REDACTED-NAME") == std::string_view::npos) return;
  std::vector<ByteRange> regions;
  for (const auto& r : redaction_tag_regions(t)) {
    if (t.substr(r.first).starts_with("[REDACTED-NAME")) regions.push_back(r);
  }
  for (const auto& [rs, re] : regions) {
    std::size_t i = skip_blanks(t, re);
    if (at(t, i) == ',') ++i;
    i = skip_blanks(t, i);
    if (i == re) continue;
    const std::size_t d = digit_run(t, i);
    if (d < 1 || d > 2) continue;
    const auto day = digits_value(t, i, d);
    if (day < 1 || day > 31) continue;
    std::size_t j = i + d;
    const std::size_t gap = j;
    if (at(t, j) == ',') ++j;
    j = skip_blanks(t, j);
    if (j == gap || digit_run(t, j) != 4 || is_alnum(at(t, j + 4))) continue;
    const auto year = digits_value(t, j, 4);
    if (year < kMinDateYear || year > kMaxDateYear) continue;
    push_span(spans, t, i, j + 4, IdentifierCategory::Date);
  }
  const auto letters_from = [&](std::size_t i) {
    while (i < t.size()) {
      const auto d = decode_at(t, i);
      if (!is_letter_cp(d.code_point)) break;
      i += d.length;
    }
    return i;
  };
  for (const auto& [rs, re] : regions) {
    if (auto n = apostrophe_at(t, re); n && !possessive_s_at(t, re)) {
      const std::size_t s = re + *n;
      std::size_t e = s;
      while (e < t.size()) {
        const std::size_t next = letters_from(e);
        if (next > e) {
          e = next;
        } else if (t[e] == '-') {
          ++e;
        } else if (inner_apostrophe_at(t, e) && !possessive_s_at(t, e)) {
          e += *apostrophe_at(t, e);
        } else {
          break;
        }
      }
      if (e > s) push_span(spans, t, s, e, IdentifierCategory::Name);
    }
    std::optional<std::size_t> ap;
    if (rs >= 1 && t[rs - 1] == '\'') {
      ap = rs - 1;
    } else if (rs >= 3 && t.substr(rs - 3, 3) == "\u2019") {
      ap = rs - 3;
    } else if (rs >= 1 && t[rs - 1] == ';') {
      const std::size_t lo = rs >= 13 ? rs - 13 : 0;
      for (std::size_t s = rs - 1; s-- > lo;) {
        if (t[s] == '&') {
          if (auto n = apostrophe_at(t, s); n && s + *n == rs) ap = s;
          break;
        }
      }
    }
    if (ap) {
      std::size_t s = *ap;
      while (s > 0) {
        std::size_t prev = 0;
        if (!is_letter_cp(decode_before(t, s, &prev))) break;
        s = prev;
      }
      if (s < *ap) push_span(spans, t, s, *ap, IdentifierCategory::Name);
    }
  }
}

// Step 20: cut spans at markup and quotes.
void trim_at_markup(std::string_view t, Spans& spans) {
  for (auto& s : spans) {
    if (s.category == IdentifierCategory::Address) continue;
    for (std::size_t i = s.start; i < s.end; ++i) {
      const char c = t[i];
      if (c == '<' || c == '>' || c == '"' || (c == '\'' && !inner_apostrophe_at(t, i))) {
        set_span(s, t, s.start, i);
        break;
      }
    }
  }
  std::erase_if(spans, [](const DeidentSpan& s) { return s.end <= s.start; });
}

// Step 21: e-mail, web and street addresses win over what lies in them.
void contact_details_win(std::string_view t, Spans& spans) {
  std::vector<ByteRange> list;
  for (const auto& s : spans) {
    if (s.category == IdentifierCategory::Email || s.category == IdentifierCategory::Url ||
        s.category == IdentifierCategory::Address) {
      list.emplace_back(s.start, s.end);
    }
  }
  if (list.empty()) return;
  // Positions of each range in list order, for the name cuts below.
  std::vector<std::pair<ByteRange, std::size_t>> ordered;
  for (std::size_t i = 0; i < list.size(); ++i) ordered.emplace_back(list[i], i);
  std::sort(ordered.begin(), ordered.end());
  const RangeIndex index(list);
  std::erase_if(spans,
                [&](const DeidentSpan& s) { return index.strictly_contains(s.start, s.end); });
  const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '.'; };
  Spans kept;
  kept.reserve(spans.size());
  for (auto& s : spans) {
    if (s.category != IdentifierCategory::Name) {
      kept.push_back(std::move(s));
      continue;
    }
    // Ranges that overlap the name, taken in list order.
    std::vector<std::size_t> hits;
    const std::size_t upto = index.starting_before(s.end);
    for (std::size_t k = upto; k-- > 0;) {
      if (index.max_end(k) <= s.start) break;
      if (ordered[k].first.second > s.start) hits.push_back(ordered[k].second);
    }
    std::sort(hits.begin(), hits.end());
    std::size_t start = s.start;
    std::size_t end = s.end;
    for (const auto h : hits) {
      const auto [rs, re] = list[h];
      if (!(rs < end && start < re) || start >= end) continue;
      if (start < rs) {
        end = rs;
        while (end > start && separator(t[end - 1])) --end;
      } else {
        start = re;
        while (start < end && separator(t[start])) ++start;
      }
    }
    if (end <= start) continue;
    set_span(s, t, start, end);
    kept.push_back(std::move(s));
  }
  spans = std::move(kept);
}

void sort_and_dedupe(Spans& spans) {
  std::stable_sort(spans.begin(), spans.end(), by_position);
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const DeidentSpan& a, const DeidentSpan& b) {
                            return a.start == b.start && a.end == b.end && a.category == b.category;
                          }),
              spans.end());
}

}  // namespace

std::vector<ByteRange> redaction_tag_regions(std::string_view t) {
  static constexpr std::string_view kPrefix = "[REDACTED-";
  std::vector<ByteRange> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t s = t.find(kPrefix, from);
    if (s == std::string_view::npos) return out;
    std::size_t i = s + kPrefix.size();
    const std::size_t caps = i;
    while (i < t.size() && is_upper(t[i])) ++i;
    if (i > caps && i < t.size()) {
      if (t[i] == '-') {
        std::size_t h = i + 1;
        while (h < t.size() && h - (i + 1) < 8 && (is_digit(t[h]) || (t[h] >= 'a' && t[h] <= 'f')))
          ++h;
        if (h - (i + 1) == 8 && at(t, h) == ']') {
          out.emplace_back(s, h + 1);
          from = h + 1;
          continue;
        }
      } else if (t[i] == ']') {
        out.emplace_back(s, i + 1);
        from = i + 1;
        continue;
      }
    }
    from = s + kPrefix.size();
  }
}

std::optional<DeidentSpan> cut_name_before_dates(std::string_view t, const DeidentSpan& span,
                                                 const std::vector<ByteRange>& date_ranges) {
  if (std::is_sorted(date_ranges.begin(), date_ranges.end())) {
    return cut_name_before_sorted_dates(t, span, date_ranges);
  }
  std::vector<ByteRange> sorted = date_ranges;
  std::sort(sorted.begin(), sorted.end());
  return cut_name_before_sorted_dates(t, span, sorted);
}

std::vector<DeidentSpan> find_dates_outside(std::string_view text,
                                            const std::vector<DeidentSpan>& excluded) {
  Spans dates;
  find_numeric_dates(text, dates);
  find_textual_dates(text, dates);
  for (const auto& r : find_two_digit_year_dates(text)) {
    push_span(dates, text, r.start, r.end, IdentifierCategory::Date);
  }
  std::vector<ByteRange> ex;
  ex.reserve(excluded.size());
  for (const auto& s : excluded) ex.emplace_back(s.start, s.end);
  const RangeIndex index(std::move(ex));
  std::erase_if(dates, [&](const DeidentSpan& d) { return index.overlaps(d.start, d.end); });
  return dates;
}

std::vector<DeidentSpan> detect_identifiers(std::string_view text,
                                            const std::vector<std::string>& known_identifiers,
                                            bool include_dates) {
  Spans m;
  if (text.empty()) return m;
  const std::string lowered = ascii_lower_copy(text);
  const std::string_view t = text;
  const std::string_view l = lowered;
  detector::find_ssns(t, m);
  detector::find_phones(t, m);
  detector::find_international_phones(t, m);
  detector::find_emails(t, m);
  if (include_dates) {
    find_numeric_dates(t, m);
    for (const auto& [s, e] : find_digit_dates(t)) push_span(m, t, s, e, IdentifierCategory::Date);
    for (const auto& r : find_two_digit_year_dates(t)) {
      push_span(m, t, r.start, r.end, IdentifierCategory::Date);
    }
    for (const auto& [s, e] : find_month_name_dates(t)) {
      push_span(m, t, s, e, IdentifierCategory::Date);
    }
  }
  find_textual_dates(t, m);
  detector::find_postal_codes(t, m);
  detector::find_urls(t, l, m);
  detector::find_ipv4(t, m);
  find_cued_values(t, m);
  detector::find_identifier_words(t, m);
  detector::find_long_digit_runs(t, m);
  detector::find_cued_names(t, l, m);
  Spans x;
  detector::find_xml_elements(t, l, x);
  Spans k;
  detector::find_known_identifiers(t, known_identifiers, k);
  merge_names(t, m, x, k);
  find_old_ages(t, m);
  resolve_names_and_dates(t, m);
  find_fragments(t, m);
  trim_at_markup(t, m);
  contact_details_win(t, m);
  const RangeIndex tags(redaction_tag_regions(t));
  if (!tags.empty()) {
    std::erase_if(m, [&](const DeidentSpan& s) { return tags.contains(s.start, s.end); });
  }
  sort_and_dedupe(m);
  return m;
}

}  // namespace qm_deident
