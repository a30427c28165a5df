// The fixed-pattern passes of the detector and the cue-phrase values.
#include <algorithm>

#include "detector_steps.h"
#include "qm_deident/detector.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

struct CuePhrase {
  std::string_view phrase;
  IdentifierCategory category;
};
constexpr CuePhrase kCuePhrases[] = {
    {"medical record number", IdentifierCategory::Mrn},
    {"mrn", IdentifierCategory::Mrn},
    {"account number", IdentifierCategory::Account},
    {"account", IdentifierCategory::Account},
    {"record number", IdentifierCategory::Account},
    {"acct", IdentifierCategory::Account},
    {"health plan", IdentifierCategory::HealthPlan},
    {"member id", IdentifierCategory::HealthPlan},
    {"beneficiary", IdentifierCategory::HealthPlan},
    {"policy number", IdentifierCategory::HealthPlan},
    {"license number", IdentifierCategory::License},
    {"certificate number", IdentifierCategory::License},
    {"vin", IdentifierCategory::Vehicle},
    {"license plate", IdentifierCategory::Vehicle},
    {"device id", IdentifierCategory::Device},
    {"serial number", IdentifierCategory::Device},
    {"fax", IdentifierCategory::Fax},
    {"postal code", IdentifierCategory::Zip},
    {"postalcode", IdentifierCategory::Zip},
    {"zip code", IdentifierCategory::Zip},
    {"zip", IdentifierCategory::Zip},
};

constexpr std::string_view kCodeSystemWords[] = {"icd", "cpt",   "ndc",   "atc",    "cvx",
                                                 "dsm", "hcpcs", "loinc", "snomed", "rxnorm"};

bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

void find_cued_values(std::string_view text, std::vector<DeidentSpan>& spans) {
  const std::string lowered = ascii_lower_copy(text);
  const std::string_view l = lowered;
  for (const auto& cue : kCuePhrases) {
    std::size_t from = 0;
    while (true) {
      const std::size_t occ = l.find(cue.phrase, from);
      if (occ == std::string_view::npos) break;
      const std::size_t occ_end = occ + cue.phrase.size();
      if (word_before(l, occ) || word_at(l, occ_end)) {
        from = occ + 1;
        continue;
      }
      std::size_t v = occ_end;
      while (v < l.size() && (is_blank(l[v]) || l[v] == '#' || l[v] == '-' || l[v] == ':')) ++v;
      std::size_t e = v;
      bool has_digit = false;
      while (e < l.size() && (is_alnum(l[e]) || l[e] == '-')) {
        has_digit = has_digit || is_digit(l[e]);
        ++e;
      }
      if (has_digit) push_span(spans, text, v, e, cue.category);
      from = std::max(occ_end, e);
    }
  }
}

namespace detector {

void find_ssns(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (is_digit(t[p]) && !digit_before(t, p) && digit_run(t, p) == 3 && at(t, p + 3) == '-' &&
        digit_run(t, p + 4) == 2 && at(t, p + 6) == '-' && digit_run(t, p + 7) == 4) {
      push_span(spans, t, p, p + 11, IdentifierCategory::Ssn);
      p += 11;
    } else {
      ++p;
    }
  }
}

void find_phones(std::string_view t, std::vector<DeidentSpan>& spans) {
  const auto sep = [](char c) { return c == '-' || c == '.'; };
  std::size_t p = 0;
  while (p < t.size()) {
    if (t[p] == '(' && digit_run(t, p + 1) == 3 && at(t, p + 4) == ')') {
      const std::size_t q = skip_blanks(t, p + 5);
      const char s = at(t, q + 3);
      if (digit_run(t, q) == 3 && (s == ' ' || s == '-' || s == '.') && digit_run(t, q + 4) == 4) {
        push_span(spans, t, p, q + 8, IdentifierCategory::Phone);
        p = q + 8;
        continue;
      }
    }
    if (is_digit(t[p]) && !digit_before(t, p) && digit_run(t, p) == 3 && sep(at(t, p + 3)) &&
        digit_run(t, p + 4) == 3 && sep(at(t, p + 7)) && digit_run(t, p + 8) == 4) {
      push_span(spans, t, p, p + 12, IdentifierCategory::Phone);
      p += 12;
      continue;
    }
    ++p;
  }
}

void find_international_phones(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (t[p] != '+' || word_before(t, p) || !digit_at(t, p + 1)) {
      ++p;
      continue;
    }
    std::size_t i = p + 1;
    std::size_t digits = 0;
    std::size_t last = p;
    while (i < t.size()) {
      if (is_digit(t[i])) {
        ++digits;
        last = i;
        ++i;
      } else if ((t[i] == ' ' || t[i] == '-') && is_digit(t[i - 1]) && digit_at(t, i + 1)) {
        ++i;
      } else {
        break;
      }
    }
    if (digits >= 7 && digits <= 15) {
      push_span(spans, t, p, last + 1, IdentifierCategory::Phone);
      p = last + 1;
    } else {
      p = i;
    }
  }
}

void find_emails(std::string_view t, std::vector<DeidentSpan>& spans) {
  const auto local_char = [](char c) {
    return is_alnum(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
  };
  std::size_t from = 0;
  while (true) {
    const std::size_t at_pos = t.find('@', from);
    if (at_pos == std::string_view::npos) break;
    from = at_pos + 1;
    if (at_pos == 0 || !local_char(t[at_pos - 1])) continue;
    std::size_t s = at_pos;
    while (s > 0 && local_char(t[s - 1])) --s;
    std::size_t e = at_pos + 1;
    while (e < t.size() && (is_alnum(t[e]) || t[e] == '-' || t[e] == '.')) ++e;
    // The period that ends a sentence is not part of the address.
    while (e > at_pos + 1 && (t[e - 1] == '.' || t[e - 1] == '-')) --e;
    const std::string_view domain = t.substr(at_pos + 1, e - at_pos - 1);
    if (!domain.empty() && domain.find('.') != std::string_view::npos && is_alpha(domain.back())) {
      push_span(spans, t, s, e, IdentifierCategory::Email);
    }
  }
}

void find_postal_codes(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (is_digit(t[p]) && !digit_before(t, p) && digit_run(t, p) == 5 && at(t, p + 5) == '-' &&
        digit_run(t, p + 6) == 4) {
      push_span(spans, t, p, p + 10, IdentifierCategory::Zip);
      p += 10;
      continue;
    }
    if (is_upper(t[p]) && !word_before(t, p) && is_upper(at(t, p + 1)) && at(t, p + 2) == ' ' &&
        digit_run(t, p + 3) == 5) {
      push_span(spans, t, p + 3, p + 8, IdentifierCategory::Zip);
      p += 8;
      continue;
    }
    ++p;
  }
  const auto end_ok = [&](std::size_t e) { return !word_at(t, e); };
  const auto cap = [&](std::size_t i) { return i < t.size() && is_upper(t[i]); };
  p = 0;
  while (p < t.size()) {
    if (!is_upper(t[p]) || word_before(t, p)) {
      ++p;
      continue;
    }
    // Canadian: A1A 1A1.
    {
      std::size_t i = p;
      if (cap(i) && digit_at(t, i + 1) && cap(i + 2)) {
        i += 3;
        if (at(t, i) == ' ') ++i;
        if (digit_at(t, i) && cap(i + 1) && digit_at(t, i + 2) && end_ok(i + 3)) {
          push_span(spans, t, p, i + 3, IdentifierCategory::Zip);
          p = i + 3;
          continue;
        }
      }
    }
    // British: A[A]9[A9] 9AA.
    {
      std::size_t i = p + 1;
      if (cap(i)) ++i;
      if (digit_at(t, i)) {
        ++i;
        if (cap(i) || digit_at(t, i)) ++i;
        if (at(t, i) == ' ' && digit_at(t, i + 1) && cap(i + 2) && cap(i + 3) && end_ok(i + 4)) {
          push_span(spans, t, p, i + 4, IdentifierCategory::Zip);
          p = i + 4;
          continue;
        }
      }
    }
    ++p;
  }
}

void find_urls(std::string_view t, std::string_view lower, std::vector<DeidentSpan>& spans) {
  for (const std::string_view prefix : {"http://", "https://", "www."}) {
    if (t.size() < prefix.size()) continue;
    std::size_t from = 0;
    while (true) {
      const std::size_t occ = lower.find(prefix, from);
      if (occ == std::string_view::npos) break;
      std::size_t e = occ;
      while (e < t.size() && !is_ascii_ws(t[e])) ++e;
      push_span(spans, t, occ, e, IdentifierCategory::Url);
      from = e;
    }
  }
}

void find_ipv4(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p]) || word_before(t, p)) {
      ++p;
      continue;
    }
    std::size_t i = p;
    bool ok = true;
    for (int g = 0; g < 4 && ok; ++g) {
      const std::size_t n = digit_run(t, i);
      if (n < 1 || n > 3) ok = false;
      i += n;
      if (ok && g < 3) {
        if (at(t, i) == '.') {
          ++i;
        } else {
          ok = false;
        }
      }
    }
    if (ok && at(t, i) != '.' && !digit_at(t, i)) {
      push_span(spans, t, p, i, IdentifierCategory::Ip);
      p = i;
    } else {
      p += digit_run(t, p);
    }
  }
}

void find_identifier_words(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_alpha(t[p]) || word_before(t, p)) {
      ++p;
      continue;
    }
    std::size_t e = p;
    while (e < t.size() && is_alnum(t[e])) ++e;
    const std::string word = ascii_lower_copy(t.substr(p, e - p));
    const bool no_extension = word == "day" || e == t.size() ||
                              std::find(std::begin(kCodeSystemWords), std::end(kCodeSystemWords),
                                        word) != std::end(kCodeSystemWords);
    if (!no_extension && at(t, e) == '-') {
      std::size_t x = e + 1;
      bool digit = false;
      while (x < t.size() && is_alnum(t[x])) {
        digit = digit || is_digit(t[x]);
        ++x;
      }
      if (x > e + 1 && digit && at(t, x) != '-') e = x;
    }
    const std::string_view whole = t.substr(p, e - p);
    const auto digits = std::count_if(whole.begin(), whole.end(), is_digit);
    if (whole.size() >= 2 && is_alpha(whole[1]) && digits >= 4) {
      push_span(spans, t, p, e, IdentifierCategory::Mrn);
    }
    p = e;
  }
}

void find_long_digit_runs(std::string_view t, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    const std::size_t n = digit_run(t, p);
    const char before = p > 0 ? t[p - 1] : ' ';
    const char after = p + n < t.size() ? t[p + n] : ' ';
    const bool before_ok = p == 0 || !(is_word(before) || before == '+' || before == '-' ||
                                       before == '.' || before == '/');
    const bool after_ok =
        p + n == t.size() || !(is_word(after) || after == '-' || after == '.' || after == '/');
    if (n >= 7 && n <= 12 && before_ok && after_ok) {
      push_span(spans, t, p, p + n, IdentifierCategory::Mrn);
    }
    p += n;
  }
}

}  // namespace detector
}  // namespace qm_deident
