// Names: apostrophe forms, the capture of capitalised name words, names after
// cue words and labels, XML name elements and known identifiers.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "detector_steps.h"
#include "qm_deident/calendar.h"
#include "qm_deident/detector.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

constexpr std::string_view kNameCues[] = {
    "dr",      "mr",          "mrs",         "ms",      "miss",    "mx",      "prof",   "sir",
    "madam",   "dame",        "rev",         "fr",      "mother",  "father",  "mom",    "dad",
    "son",     "daughter",    "wife",        "husband", "spouse",  "brother", "sister", "sibling",
    "partner", "grandmother", "grandfather", "grandma", "grandpa", "aunt",    "uncle",  "niece",
    "nephew",  "cousin",      "guardian",    "fiance",  "fiancee"};
constexpr std::string_view kLabelWords[] = {
    "name",     "member",    "patient",   "surname",    "resident",   "forename",  "lastname",
    "fullname", "firstname", "givenname", "familyname", "middlename", "maidenname"};
constexpr std::string_view kPersonQualifiers[] = {
    "last",     "full",      "first",     "given",      "legal",     "family",  "maiden",
    "middle",   "member",    "client",    "person",     "patient",   "subject", "provider",
    "resident", "preferred", "guarantor", "subscriber", "individual"};
constexpr std::string_view kNonPersonQualifiers[] = {
    "lab",       "test",      "drug",      "plan",      "trade",    "brand",
    "panel",     "order",     "study",     "doctor",    "allergy",  "account",
    "product",   "generic",   "facility",  "employer",  "pharmacy", "specimen",
    "procedure", "physician", "insurance", "medication"};
constexpr std::string_view kHeadingWords[] = {
    "report", "results", "summary", "clinical", "laboratory", "information", "demographics"};
constexpr std::string_view kNextFieldLabels[] = {"dob",        "mrn",        "birthdate",
                                                 "birth date", "patient id", "date of birth"};
constexpr std::string_view kStopLabels[] = {"dob",        "mrn",           "birthdate",
                                            "birth date", "date of birth", "patient id"};

template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool letter_at(std::string_view t, std::size_t i) {
  return i < t.size() && is_letter_cp(decode_at(t, i).code_point);
}
bool letter_before(std::string_view t, std::size_t i) {
  return i > 0 && is_letter_cp(decode_before(t, i));
}

// An apostrophe form ending exactly at `end`: its start.
std::optional<std::size_t> apostrophe_ending_at(std::string_view t, std::size_t end) {
  if (end >= 1 && t[end - 1] == '\'') return end - 1;
  if (end >= 3 && t.substr(end - 3, 3) == "\u2019") return end - 3;
  if (end >= 1 && t[end - 1] == ';') {
    const std::size_t lo = end >= 13 ? end - 13 : 0;
    for (std::size_t s = end - 1; s-- > lo;) {
      if (t[s] == '&') {
        const auto n = apostrophe_at(t, s);
        if (n && s + *n == end) return s;
        break;
      }
    }
  }
  return std::nullopt;
}

bool ci_starts(std::string_view t, std::size_t i, std::string_view lower_word) {
  if (i + lower_word.size() > t.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k) {
    if (lower(t[i + k]) != lower_word[k]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> apostrophe_at(std::string_view t, std::size_t pos) {
  if (pos >= t.size()) return std::nullopt;
  if (t[pos] == '\'') return 1;
  if (t.substr(pos).starts_with("\u2019")) return 3;
  if (t[pos] != '&') return std::nullopt;
  const std::size_t semi = t.find(';', pos + 1);
  if (semi == std::string_view::npos || semi - pos > 11) return std::nullopt;
  const std::string body = ascii_lower_copy(t.substr(pos + 1, semi - pos - 1));
  const std::size_t len = semi - pos + 1;
  if (body == "apos") return len;
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  std::string_view digits = std::string_view(body).substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  } else if (digits[0] == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d = -1;
    if (is_digit(c)) d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (value == 39 || value == 8217) return len;
  return std::nullopt;
}

bool possessive_s_at(std::string_view t, std::size_t pos) {
  const auto n = apostrophe_at(t, pos);
  if (!n) return false;
  const std::size_t s = pos + *n;
  return (at(t, s) == 's' || at(t, s) == 'S') && !letter_at(t, s + 1);
}

bool inner_apostrophe_at(std::string_view t, std::size_t pos) {
  if (pos == 0) return false;
  const auto n = apostrophe_at(t, pos);
  return n && letter_before(t, pos) && letter_at(t, pos + *n);
}

std::optional<CapturedName> capture_name_words(std::string_view t, std::size_t start,
                                               std::size_t max_words, bool first_word_exempt,
                                               bool hyphen_before_digit) {
  std::size_t pos = start;
  std::size_t words = 0;
  std::size_t end = start;
  while (pos < t.size() && words < max_words) {
    // 1. A capital or a non-ASCII letter begins the word.
    const auto first = decode_at(t, pos);
    const bool starts =
        first.code_point < 0x80 ? is_upper(t[pos]) : qm_base::is_alphabetic(first.code_point);
    if (!starts) break;
    // 2. Letters, apostrophes and hyphens after the first character.
    std::size_t e = pos + first.length;
    while (e < t.size()) {
      if (possessive_s_at(t, e)) break;
      const auto d = decode_at(t, e);
      if (is_letter_cp(d.code_point) || t[e] == '\'' || t[e] == '-' || d.code_point == U'\u2019') {
        e += d.length;
      } else if (t[e] == '&' && inner_apostrophe_at(t, e)) {
        e += *apostrophe_at(t, e);
      } else {
        break;
      }
    }
    // 3. An initial takes its period.
    if (e == pos + first.length && at(t, e) == '.') ++e;
    const bool exempt = words == 0 && first_word_exempt;
    if (!exempt) {
      // 4a. A month followed by a number ends the name (Smith March 3).
      std::size_t m = pos;
      std::string month;
      while (m < t.size() && m - pos < 64) {
        const auto d = decode_at(t, m);
        if (!is_letter_cp(d.code_point)) break;
        qm_base::append_utf8(month, lower_first(d.code_point));
        m += d.length;
      }
      if (qm_base::count_code_points(month) <= 12 && month_from_name(month)) {
        std::size_t k = m;
        if (at(t, k) == '.') ++k;
        const std::size_t gap_start = k;
        k = skip_blanks(t, k);
        if (at(t, k) == ',') ++k;
        k = skip_blanks(t, k);
        if (k > gap_start && digit_at(t, k)) break;
      }
      // 4b. A field label from the second word on (John Smith DOB: 1/2/03).
      if (words > 0) {
        bool label = false;
        for (const auto l : kStopLabels) {
          if (!ci_starts(t, pos, l) || is_alnum(at(t, pos + l.size()))) continue;
          const std::size_t k = skip_blanks(t, pos + l.size());
          if (at(t, k) == '#' || at(t, k) == ':') label = true;
        }
        if (label) break;
      }
    }
    // 5. A digit right after the word.
    if (digit_at(t, e)) {
      if (words == 0 && hyphen_before_digit && e - pos >= 3 && t[e - 1] == '-') {
        return CapturedName{e - 1, 1};
      }
      break;
    }
    // 6. A trailing hyphen not before a digit.
    if (t[e - 1] == '-') break;
    // 7. Accept.
    ++words;
    end = e;
    if (e >= t.size() || !is_blank(t[e])) break;
    pos = skip_blanks(t, e);
  }
  if (words == 0) return std::nullopt;
  return CapturedName{end, words};
}

namespace detector {

namespace {

// The capture with the last-name-first rule (Smith, John A.).
std::optional<std::size_t> capture_with_last_name_first(std::string_view t, std::size_t start,
                                                        bool first_exempt) {
  const auto c = capture_name_words(t, start, 6, first_exempt, false);
  if (!c) return std::nullopt;
  if (c->words == 1 && at(t, c->end) == ',' && blank_at(t, c->end + 1)) {
    if (auto more = capture_name_words(t, skip_blanks(t, c->end + 1), 2, false, true)) {
      return more->end;
    }
  }
  return c->end;
}

bool all_capitals(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return is_upper(c); });
}

// Whether the rest of the line after the ':' at `colon` ends, before the next
// field separator, in a next-field label (Ann Lee DOB: ...).
bool next_field_label_follows(std::string_view l, std::size_t colon) {
  std::size_t i = colon + 1;
  while (i < l.size()) {
    const char c = l[i];
    if (c == '\n' || c == '\r') return false;
    if (c == '#') break;
    if (c == ':' && !digit_before(l, i) && at(l, i + 1) != '/') break;
    ++i;
  }
  if (i >= l.size()) return false;
  std::size_t e = i;
  while (e > colon + 1 && l[e - 1] == ' ') --e;
  // The last one, two or three words joined by single spaces.
  std::size_t s = e;
  for (int words = 1; words <= 3; ++words) {
    std::size_t ws = s;
    while (ws > colon + 1 && is_alpha(l[ws - 1])) --ws;
    if (ws == s) return false;
    const std::string_view candidate = l.substr(ws, e - ws);
    if (one_of(candidate, kNextFieldLabels)) return true;
    if (ws < colon + 2 || l[ws - 1] != ' ' || !is_alpha(l[ws - 2])) return false;
    s = ws - 1;
  }
  return false;
}

bool person_name_label(std::string_view t, std::string_view l, std::size_t w, std::size_t we) {
  const std::string_view word = l.substr(w, we - w);
  if (word != "name") return true;
  std::size_t b = w;
  while (b > 0 && is_blank(l[b - 1])) --b;
  if (b == 0 || !is_alpha(l[b - 1])) return true;
  std::size_t qs = b;
  while (qs > 0 && is_alpha(l[qs - 1])) --qs;
  const std::string_view q = l.substr(qs, b - qs);
  if (one_of(q, kPersonQualifiers)) return true;
  if (one_of(q, kNonPersonQualifiers)) return false;
  const std::size_t colon = skip_blanks(l, we);
  if (at(l, colon) == ':' && next_field_label_follows(l, colon)) return true;
  const std::string_view written = t.substr(w, we - w);
  const bool has_lower =
      std::any_of(written.begin(), written.end(), [](char c) { return is_lower(c); });
  if (!has_lower || !one_of(q, kHeadingWords) || !all_capitals(t.substr(qs, b - qs)) || qs == 0) {
    return false;
  }
  std::size_t gap = qs;
  while (gap > 0 && is_blank(t[gap - 1])) --gap;
  if (gap == qs) return false;
  std::size_t rs = gap;
  while (rs > 0 && is_alpha(t[rs - 1])) --rs;
  return all_capitals(t.substr(rs, gap - rs));
}

}  // namespace

void find_cued_names(std::string_view t, std::string_view l, std::vector<DeidentSpan>& spans) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_alpha(l[p]) || word_before(l, p)) {
      ++p;
      continue;
    }
    const std::size_t we = p + alpha_run(l, p);
    const std::string_view w = l.substr(p, we - p);
    std::size_t resume = we;
    if (one_of(w, kNameCues)) {
      std::size_t b = p;
      while (b > 0 && is_blank(l[b - 1])) --b;
      if (b == 0 || !is_digit(l[b - 1])) {
        std::size_t e = we;
        if (at(l, e) == '.') ++e;
        if (blank_at(l, e)) {
          const std::size_t s = skip_blanks(l, e);
          if (auto end = capture_with_last_name_first(t, s, true)) {
            push_span(spans, t, s, *end, IdentifierCategory::Name);
            resume = *end;
          }
        }
      }
    } else if (one_of(w, kLabelWords) && person_name_label(t, l, p, we)) {
      std::size_t label_end = we;
      const std::size_t second = skip_blanks(l, we);
      if (second > we && alpha_at(l, second)) {
        const std::size_t se = second + alpha_run(l, second);
        if (one_of(l.substr(second, se - second), kLabelWords)) label_end = se;
      }
      const std::size_t colon = skip_blanks(l, label_end);
      if (at(l, colon) == ':') {
        const std::size_t s = skip_blanks(l, colon + 1);
        if (auto end = capture_with_last_name_first(t, s, false)) {
          push_span(spans, t, s, *end, IdentifierCategory::Name);
          resume = *end;
        }
      }
    }
    p = std::max(resume, p + 1);
  }
}

void find_xml_elements(std::string_view t, std::string_view l, std::vector<DeidentSpan>& spans) {
  struct Element {
    std::string_view name;
    IdentifierCategory category;
  };
  static constexpr Element kElements[] = {
      {"family", IdentifierCategory::Name},
      {"given", IdentifierCategory::Name},
      {"prefix", IdentifierCategory::Name},
      {"suffix", IdentifierCategory::Name},
      {"streetaddressline", IdentifierCategory::Address},
      {"postalcode", IdentifierCategory::Zip},
  };
  const auto name_char = [](char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; };
  std::size_t from = 0;
  while (true) {
    const std::size_t lt = l.find('<', from);
    if (lt == std::string_view::npos) return;
    from = lt + 1;
    const char next = at(l, lt + 1);
    if (next == '!' || next == '/' || next == '?') continue;
    std::size_t n = lt + 1;
    while (n < l.size() && name_char(l[n])) ++n;
    std::size_t local = lt + 1;
    if (at(l, n) == ':') {
      local = n + 1;
      n = local;
      while (n < l.size() && name_char(l[n])) ++n;
    }
    const std::string_view name = l.substr(local, n - local);
    const auto element = std::find_if(std::begin(kElements), std::end(kElements),
                                      [&](const Element& e) { return e.name == name; });
    if (element == std::end(kElements)) continue;
    // Read on to the closing '>', over quoted attribute values.
    std::size_t i = n;
    while (i < l.size() && l[i] != '>') {
      if (l[i] == '"' || l[i] == '\'') {
        const std::size_t close = l.find(l[i], i + 1);
        if (close == std::string_view::npos) return;
        i = close + 1;
      } else {
        ++i;
      }
    }
    if (i >= l.size()) return;  // never closed: the element pass ends
    if (l[i - 1] == '/') {
      from = i + 1;
      continue;
    }
    const std::size_t content = i + 1;
    std::size_t end = l.find('<', content);
    if (end == std::string_view::npos) end = l.size();
    std::size_t s = content;
    std::size_t e = end;
    const auto ws = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    };
    while (s < e && ws(t[s])) ++s;
    while (e > s && ws(t[e - 1])) --e;
    if (e > s) push_span(spans, t, s, e, element->category);
    from = end;
  }
}

namespace {

// The text as (offset, folded character) pairs: apostrophe forms become one
// "'", every other character the first character of its lower-case mapping.
struct Folded {
  std::vector<std::size_t> offset;  // plus the text length at the end
  std::vector<char32_t> cp;
};

Folded fold_chars(std::string_view t) {
  Folded f;
  f.offset.reserve(t.size() + 1);
  f.cp.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    f.offset.push_back(i);
    if (auto n = apostrophe_at(t, i)) {
      f.cp.push_back(U'\'');
      i += *n;
      continue;
    }
    const auto d = decode_at(t, i);
    f.cp.push_back(lower_first(d.code_point));
    i += d.length;
  }
  f.offset.push_back(t.size());
  return f;
}

bool boundary_char(char32_t c) { return !(is_alnum_cp(c) || c == U'_'); }

std::string normalized(std::string_view s, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || n == nullptr) return std::string(s);
  const auto src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  const icu::UnicodeString out = n->normalize(src, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// The words of a known name written in one of the forms records use
// ("Smith, John", "DOE^JOHN"): only for identifiers without digits, words of
// at least two letters.
std::vector<std::string> name_words(std::string_view id) {
  std::vector<std::string> words;
  if (std::any_of(id.begin(), id.end(), [](char c) { return is_digit(c); })) return words;
  std::string current;
  const auto flush = [&] {
    const auto trimmed = qm_base::trim_white_space(current);
    std::size_t letters = 0;
    for (char32_t c : qm_base::code_points(trimmed)) letters += is_letter_cp(c) ? 1 : 0;
    if (letters >= 2 && trimmed.size() < id.size()) words.emplace_back(trimmed);
    current.clear();
  };
  std::size_t i = 0;
  while (i < id.size()) {
    const auto d = decode_at(id, i);
    if (d.code_point == U',' || d.code_point == U'^' || d.code_point == U';' ||
        qm_base::is_white_space(d.code_point)) {
      flush();
    } else {
      current.append(id.substr(i, d.length));
    }
    i += d.length;
  }
  flush();
  return words;
}

void match_known(std::string_view t, const Folded& f, const std::vector<char32_t>& id,
                 std::vector<DeidentSpan>& spans) {
  const std::size_t n = f.cp.size();
  if (id.empty() || id.size() > n) return;
  std::size_t i = 0;
  while (i + id.size() <= n) {
    if (f.cp[i] != id[0] || (i > 0 && !boundary_char(f.cp[i - 1])) ||
        !std::equal(id.begin(), id.end(), f.cp.begin() + static_cast<std::ptrdiff_t>(i)) ||
        (i + id.size() < n && !boundary_char(f.cp[i + id.size()]))) {
      ++i;
      continue;
    }
    std::size_t start = f.offset[i];
    std::size_t end = f.offset[i + id.size()];
    // O'Brien from Brien: back over an inner apostrophe and the letters before it.
    while (true) {
      const auto ap = apostrophe_ending_at(t, start);
      if (!ap || !inner_apostrophe_at(t, *ap)) break;
      start = *ap;
      while (start > 0) {
        std::size_t s = 0;
        if (!is_letter_cp(decode_before(t, start, &s))) break;
        start = s;
      }
    }
    while (inner_apostrophe_at(t, end) && !possessive_s_at(t, end)) {
      end += *apostrophe_at(t, end);
      while (end < t.size()) {
        const auto d = decode_at(t, end);
        if (!is_letter_cp(d.code_point)) break;
        end += d.length;
      }
    }
    push_span(spans, t, start, end, IdentifierCategory::Name);
    i += id.size();
  }
}

std::vector<char32_t> fold_identifier(std::string_view id) { return fold_chars(id).cp; }

}  // namespace

void find_known_identifiers(std::string_view t, const std::vector<std::string>& known,
                            std::vector<DeidentSpan>& spans) {
  if (known.empty()) return;
  const Folded f = fold_chars(t);
  std::vector<std::vector<char32_t>> forms;
  const auto add_forms = [&](std::string_view s) {
    for (const bool compose : {true, false}) {
      auto folded = fold_identifier(normalized(s, compose));
      if (!folded.empty() && std::find(forms.begin(), forms.end(), folded) == forms.end()) {
        forms.push_back(std::move(folded));
      }
    }
  };
  for (const auto& raw : known) {
    const auto id = qm_base::trim_white_space(raw);
    if (id.empty()) continue;
    forms.clear();
    add_forms(id);
    for (const auto& word : name_words(id)) add_forms(word);
    for (const auto& form : forms) match_known(t, f, form, spans);
  }
}

}  // namespace detector
}  // namespace qm_deident
