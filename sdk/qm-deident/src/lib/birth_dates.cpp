// Birth-date cues and ages of 90 and over.
#include "qm_deident/birth_dates.h"

#include <algorithm>
#include <string>

#include "qm_deident/calendar.h"
#include "text_scan.h"

namespace qm_deident {

using namespace scan;

namespace {

constexpr std::string_view kBeforeCues[] = {
    "\"birthdate", "dob",     "d.o.b.", "d.o.b",      "date of birth", "birth date",
    "birthdate",   "born on", "born",   "birth year", "year of birth", "yob"};
constexpr std::string_view kAfterCues[] = {"d.o.b.", "d.o.b", "dob", "date of birth", "birth date"};
constexpr std::string_view kCancelWords[] = {
    "baby",      "infant",   "newborn",   "neonate",       "twin",    "twins",
    "delivered", "delivery", "gestation", "gestational",   "weeks",   "son",
    "daughter",  "child",    "children",  "mother",        "father",  "sister",
    "brother",   "mom",      "dad",       "wife",          "husband", "spouse",
    "aunt",      "uncle",    "grandson",  "granddaughter", "sibling"};
constexpr std::string_view kAgeCues[] = {"years old", "year old", "year-old", "years",
                                         "year",      "yrs old",  "yr old",   "yr-old",
                                         "y.o.",      "y.o",      "y/o",      "yo"};
constexpr std::string_view kUnits[] = {"zero", "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight", "nine"};
constexpr std::string_view kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::string_view kTens[] = {"twenty", "thirty",  "forty",  "fifty",
                                      "sixty",  "seventy", "eighty", "ninety"};

template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), w) != std::end(list);
}

bool is_sentence_bound(std::string_view t, std::size_t i) {
  const char c = t[i];
  if (c == '\n' || c == '\r' || c == '!' || c == '?') return true;
  return c == '.' && at(t, i + 1) == ' ' && is_upper(at(t, i + 2));
}

// Number of sorted offsets in [from, to).
std::size_t count_in(const std::vector<std::size_t>& v, std::size_t from, std::size_t to) {
  if (to <= from) return 0;
  return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), to) -
                                  std::lower_bound(v.begin(), v.end(), from));
}

bool cue_terminated(std::string_view t, std::size_t i) {
  i = skip_blanks(t, i);
  if (i >= t.size()) return true;
  const char c = t[i];
  return c == '\n' || c == '\r' || c == ')' || c == ',' || c == '.' || c == ';' || c == ']';
}

bool starts_with_ci(std::string_view t, std::size_t i, std::string_view lower_word) {
  if (i + lower_word.size() > t.size()) return false;
  for (std::size_t k = 0; k < lower_word.size(); ++k) {
    if (lower(t[i + k]) != lower_word[k]) return false;
  }
  return true;
}

}  // namespace

BirthContext::BirthContext(std::string_view text) : text_(text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') line_breaks_.push_back(i);
    if (c == '|') bars_.push_back(i);
    if (c == '<') tag_opens_.push_back(i);
    if (c == '>') tag_closes_.push_back(i);
    if ((c == '\n' || c == '\r' || c == '!' || c == '?' || c == '.') &&
        is_sentence_bound(text, i)) {
      sentence_bounds_.push_back(i);
    }
    if (is_alpha(c) && (i == 0 || !is_alpha(text[i - 1]))) {
      const std::size_t n = alpha_run(text, i);
      if (n <= 13 && one_of(ascii_lower_copy(text.substr(i, n)), kCancelWords)) {
        cancel_words_.push_back(i);
      }
    }
  }
}

std::size_t BirthContext::line_start(std::size_t pos) const {
  auto it = std::lower_bound(line_breaks_.begin(), line_breaks_.end(), pos);
  if (it == line_breaks_.begin()) return 0;
  return *std::prev(it) + 1;
}

std::string_view BirthContext::sentence_around(std::size_t pos) const {
  pos = std::min(pos, text_.size());
  auto it = std::lower_bound(sentence_bounds_.begin(), sentence_bounds_.end(), pos);
  const std::size_t end = it == sentence_bounds_.end() ? text_.size() : *it;
  const std::size_t start = it == sentence_bounds_.begin() ? 0 : *std::prev(it) + 1;
  return text_.substr(start, end - start);
}

bool BirthContext::cancelled_in_sentence(std::size_t pos) const {
  const auto sentence = sentence_around(pos);
  const std::size_t s = static_cast<std::size_t>(sentence.data() - text_.data());
  const std::size_t e = s + sentence.size();
  // A cancelling word counts only as a whole letter run inside the window.
  auto it = std::lower_bound(cancel_words_.begin(), cancel_words_.end(), s);
  for (; it != cancel_words_.end() && *it < e; ++it) {
    if (*it + alpha_run(text_, *it) <= e) return true;
  }
  return false;
}

bool BirthContext::in_birth_context(std::size_t start, std::size_t end) const {
  const std::string_view t = text_;
  if (start > end || end > t.size()) return false;
  // 1. A cue after the date: 1980-04-02 (DOB).
  std::size_t i = skip_blanks(t, end);
  if (i < t.size() && (t[i] == '(' || t[i] == ',' || t[i] == '[' || t[i] == '-')) ++i;
  i = skip_blanks(t, i);
  for (const auto cue : kAfterCues) {
    if (starts_with_ci(t, i, cue) && cue_terminated(t, i + cue.size())) return true;
  }
  const std::size_t line = line_start(start);
  // 2. Field 7 of an HL7 PID segment.
  if (t.substr(line).starts_with("PID|") && count_in(bars_, line, start) == 7) return true;
  // 3. Inside an open birthTime tag.
  {
    auto it = std::lower_bound(tag_opens_.begin(), tag_opens_.end(), start);
    if (it != tag_opens_.begin() && *std::prev(it) >= line) {
      const std::size_t lt = *std::prev(it);
      if (count_in(tag_closes_, lt, start) == 0) {
        // A tag name is short; reading at most 256 bytes of it keeps a long
        // run of text after a stray '<' from being read once per date.
        std::size_t e = lt + 1;
        bool ended = false;
        while (e < start && e - lt <= 256) {
          const auto d = decode_at(t, e);
          if (qm_base::is_white_space(d.code_point)) {
            ended = true;
            break;
          }
          e += d.length;
        }
        if (ended || e >= start) {
          const std::string name = qm_base::to_lower(t.substr(lt + 1, e - lt - 1));
          if (name == "birthtime" || name.ends_with(":birthtime")) return true;
        }
      }
    }
  }
  // 4. A cue before the date, at the end of its line.
  std::size_t tail = start;
  while (tail > line) {
    const char c = t[tail - 1];
    if (c == '\t' || c == ' ' || c == '"' || c == '\'' || c == '-' || c == ':' || c == '=') {
      --tail;
    } else {
      break;
    }
  }
  for (const auto cue : kBeforeCues) {
    if (tail - line < cue.size() || !starts_with_ci(t, tail - cue.size(), cue)) continue;
    const std::size_t cue_start = tail - cue.size();
    if (cue_start > line && is_alnum_cp(decode_before(t, cue_start))) continue;
    if (cue != "born on" && cue != "born") return true;
    if (!cancelled_in_sentence(start)) return true;
  }
  return false;
}

bool in_birth_context(std::string_view text, std::size_t start, std::size_t end) {
  return BirthContext(text).in_birth_context(start, end);
}

std::string_view sentence_around(std::string_view text, std::size_t pos) {
  return BirthContext(text).sentence_around(pos);
}

namespace {

// Digit runs of exactly n digits that start after a non-word character and
// are not followed by one.
template <class F>
void for_each_digit_run(std::string_view t, std::size_t n, F&& f) {
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    const std::size_t run = digit_run(t, p);
    if (run == n && !word_before(t, p) && !word_at(t, p + run)) f(p);
    p += run;
  }
}

}  // namespace

std::vector<FoundNumber> find_birth_years(std::string_view text, const BirthContext& context) {
  std::vector<FoundNumber> out;
  for_each_digit_run(text, 4, [&](std::size_t p) {
    const auto year = digits_value(text, p, 4);
    if (year >= kMinDateYear && year <= kMaxDateYear && context.in_birth_context(p, p + 4)) {
      out.push_back({p, p + 4, year});
    }
  });
  return out;
}

std::vector<FoundNumber> find_birth_years(std::string_view text) {
  return find_birth_years(text, BirthContext(text));
}

std::vector<FoundNumber> find_birth_mmddyyyy(std::string_view text, const BirthContext& context) {
  std::vector<FoundNumber> out;
  for_each_digit_run(text, 8, [&](std::size_t p) {
    if (!context.in_birth_context(p, p + 8)) return;
    const auto m = digits_value(text, p, 2);
    const auto d = digits_value(text, p + 2, 2);
    const auto y = digits_value(text, p + 4, 4);
    if (!is_valid_civil_date(y, m, d)) return;
    if (is_valid_civil_date(digits_value(text, p, 4), digits_value(text, p + 4, 2),
                            digits_value(text, p + 6, 2))) {
      return;
    }
    if (const auto day = days_from_civil(y, m, d)) out.push_back({p, p + 8, *day});
  });
  return out;
}

std::vector<FoundNumber> find_birth_mmddyyyy(std::string_view text) {
  return find_birth_mmddyyyy(text, BirthContext(text));
}

std::optional<std::pair<std::size_t, std::int64_t>> number_words_at(std::string_view t,
                                                                    std::size_t pos) {
  const std::size_t n = alpha_run(t, pos);
  const std::string_view w = t.substr(pos, n);
  for (std::size_t k = 0; k < std::size(kUnits); ++k) {
    if (w == kUnits[k]) return std::pair{pos + n, static_cast<std::int64_t>(k)};
  }
  for (std::size_t k = 0; k < std::size(kTeens); ++k) {
    if (w == kTeens[k]) return std::pair{pos + n, static_cast<std::int64_t>(10 + k)};
  }
  for (std::size_t k = 0; k < std::size(kTens); ++k) {
    if (w != kTens[k]) continue;
    const auto tens = static_cast<std::int64_t>(20 + 10 * k);
    std::size_t j = pos + n;
    while (j < t.size() && (t[j] == ' ' || t[j] == '-')) ++j;
    if (j > pos + n) {
      const std::size_t u = alpha_run(t, j);
      const std::string_view unit = t.substr(j, u);
      for (std::size_t v = 1; v < std::size(kUnits); ++v) {
        if (unit == kUnits[v]) return std::pair{j + u, tens + static_cast<std::int64_t>(v)};
      }
    }
    return std::pair{pos + n, tens};
  }
  return std::nullopt;
}

bool age_cue_after(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '-')) ++i;
  for (const auto cue : kAgeCues) {
    if (!starts_with_at(t, i, cue)) continue;
    if (cue == "y.o." || cue == "y.o" || cue == "y/o") return true;
    if (!word_at(t, i + cue.size())) return true;
  }
  return false;
}

bool age_word_before(std::string_view t, std::size_t pos) {
  std::size_t e = std::min(pos, t.size());
  while (e > 0 && !is_word(t[e - 1])) --e;
  std::size_t s = e;
  while (s > 0 && is_word(t[s - 1])) --s;
  const auto w = t.substr(s, e - s);
  return w == "age" || w == "aged";
}

std::vector<FoundNumber> find_worded_ages(std::string_view text) {
  const std::string lowered = ascii_lower_copy(text);
  const std::string_view t = lowered;
  std::vector<FoundNumber> out;
  std::size_t p = 0;
  while (p < t.size()) {
    if (word_before(t, p) || !is_alnum(t[p])) {
      ++p;
      continue;
    }
    if (is_digit(t[p])) {
      const std::size_t run = digit_run(t, p);
      if ((run == 2 || run == 3) && (at(t, p + run) == 'm' || at(t, p + run) == 'f') &&
          !word_at(t, p + run + 1)) {
        const auto v = digits_value(t, p, run);
        if (v >= 90 && v <= 130) out.push_back({p, p + run, v});
      }
      p += run;
      continue;
    }
    const std::size_t n = alpha_run(t, p);
    const std::string_view w = t.substr(p, n);
    if (w == "centenarian" || w == "centenarians") {
      out.push_back({p, p + n, 100});
    } else if (w == "nonagenarian" || w == "nonagenarians") {
      out.push_back({p, p + n, 90});
    } else if (w == "a" || w == "one") {
      std::size_t j = p + n;
      while (j < t.size() && (t[j] == ' ' || t[j] == '-')) ++j;
      if (j > p + n && alpha_run(t, j) == 7 && t.substr(j, 7) == "hundred") {
        std::size_t end = j + 7;
        std::int64_t value = 100;
        std::size_t k = end;
        while (k < t.size() && (t[k] == ' ' || t[k] == '-')) ++k;
        if (alpha_run(t, k) == 3 && t.substr(k, 3) == "and") {
          std::size_t after = k + 3;
          while (after < t.size() && (t[after] == ' ' || t[after] == '-')) ++after;
          if (after > k + 3) k = after;
        }
        bool too_old = false;
        if (auto num = number_words_at(t, k)) {
          value = 100 + num->second;
          end = num->first;
          too_old = value > 130;
        }
        if (!too_old && age_cue_after(t, end)) out.push_back({p, end, value});
        p = end;
        continue;
      }
      if (auto num = number_words_at(t, p); num && age_cue_after(t, num->first)) {
        out.push_back({p, num->first, num->second});
        p = num->first;
        continue;
      }
    } else if (auto num = number_words_at(t, p);
               num && num->second <= 130 && age_cue_after(t, num->first)) {
      out.push_back({p, num->first, num->second});
      p = num->first;
      continue;
    }
    p += n;
  }
  return out;
}

void find_old_ages(std::string_view text, std::vector<DeidentSpan>& spans) {
  const std::string lowered = ascii_lower_copy(text);
  const std::string_view t = lowered;
  std::size_t p = 0;
  while (p < t.size()) {
    if (!is_digit(t[p])) {
      ++p;
      continue;
    }
    const std::size_t run = digit_run(t, p);
    if ((run == 2 || run == 3) && !word_before(t, p) && at(t, p + run) != '+') {
      const auto v = digits_value(t, p, run);
      if (v >= 90 && v <= 130) {
        if (age_cue_after(t, p + run)) push_span(spans, text, p, p + run, IdentifierCategory::Age);
        if (age_word_before(t, p)) push_span(spans, text, p, p + run, IdentifierCategory::Age);
      }
    }
    p += run;
  }
  for (const auto& a : find_worded_ages(text)) {
    if (a.value > 89) push_span(spans, text, a.start, a.end, IdentifierCategory::Age);
  }
  std::stable_sort(spans.begin(), spans.end(), [](const DeidentSpan& a, const DeidentSpan& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const DeidentSpan& a, const DeidentSpan& b) {
                            return a.start == b.start && a.end == b.end && a.category == b.category;
                          }),
              spans.end());
}

}  // namespace qm_deident
