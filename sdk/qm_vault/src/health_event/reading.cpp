// Reading a Health Event card out of one statement: time, body place and
// side, intensity, kind, another person, and a short title made of what is
// left once the time phrases are blanked.
#include "qm_vault/health_event/reading.h"

#include <algorithm>
#include <array>

#include "health_event/patterns.h"
#include "qm_base/unicode.h"
#include "qm_domain/lab.h"
#include "qm_domain/placement.h"

namespace qm_vault::health_event {
namespace {

namespace pt = patterns;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 27> kFamilyWords = {
    "mother",      "mom",     "mum",       "father",     "dad",    "son",         "daughter",
    "wife",        "husband", "partner",   "brother",    "sister", "grandmother", "grandma",
    "grandfather", "grandpa", "aunt",      "uncle",      "cousin", "friend",      "baby",
    "child",       "kid",     "boyfriend", "girlfriend", "niece",  "nephew"};

constexpr std::array<std::string_view, 31> kClauseStopWords = {
    "and",    "but",  "while",     "when",  "because", "so",   "then", "after",
    "before", "was",  "were",      "is",    "are",     "got",  "felt", "feels",
    "hurts",  "hurt", "yesterday", "today", "this",    "last", "at",   "on",
    "in",     "from", "with",      "by",    "for",     "it",   "again"};

constexpr std::array<std::string_view, 20> kPlaceModifiers = {
    "my",    "of",    "at",     "in",     "on",     "the",      "mid",
    "left",  "both",  "near",   "right",  "upper",  "lower",    "front",
    "inner", "outer", "middle", "behind", "around", "bilateral"};

constexpr std::array<std::string_view, 58> kNeverNames = {
    "i",    "my",    "the",     "a",         "an",         "had",   "got",     "was",
    "fell", "felt",  "smoke",   "today",     "yesterday",  "last",  "this",    "on",
    "in",   "at",    "stung",   "bitten",    "fainted",    "broke", "cut",     "burned",
    "it",   "we",    "our",     "just",      "so",         "then",  "after",   "before",
    "when", "while", "slipped", "tripped",   "car",        "bike",  "bicycle", "dog",
    "cat",  "horse", "ball",    "door",      "ice",        "floor", "work",    "school",
    "that", "there", "nothing", "something", "everything", "food",  "heat",    "sun",
    "pain", "fever"};

constexpr std::array<std::string_view, 11> kTrailingWords = {
    "and", "on", "at", "in", "from", "since", "around", "about", "the", "of", "for"};

constexpr std::array<std::string_view, 6> kLeadWords = {"so",   "oh",    "um",
                                                        "well", "today", "yesterday"};

constexpr std::array<std::string_view, 6> kRelationsBeforeVerb = {"mom",    "dad",     "mother",
                                                                  "father", "grandma", "grandpa"};

constexpr std::array<std::string_view, 7> kWeekdays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

constexpr std::array<std::string_view, 24> kMonths = {
    "january",   "february", "march",    "april",    "may", "june", "july", "august",
    "september", "october",  "november", "december", "jan", "feb",  "mar",  "apr",
    "jun",       "jul",      "aug",      "sept",     "sep", "oct",  "nov",  "dec"};

constexpr std::size_t kTitleMaxChars = 60;

bool is_apostrophe(char32_t cp) { return cp == U'\'' || cp == U'\u2018' || cp == U'\u2019'; }

bool is_word_char(char32_t cp) {
  return qm_base::is_alphanumeric(cp) || is_apostrophe(cp) || cp == U'-';
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// The end of the clause that starts at `from`.
std::size_t clause_end(std::string_view text, std::size_t from, bool line_break_ends) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == '.' || c == '!' || c == ';' || c == '?') return i;
    if (line_break_ends && is_line_break(c)) return i;
  }
  return text.size();
}

bool has_ascii_digit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_family_word(std::string_view word) { return one_of(kFamilyWords, word); }

bool is_site(std::string_view phrase) { return !qm_domain::places_for_site(phrase).empty(); }

// Removes every trailing "'s" (any apostrophe) from a word.
std::string_view without_possessive(std::string_view word) {
  for (;;) {
    if (word.ends_with("'s")) {
      word.remove_suffix(2);
    } else if (word.ends_with("\u2019s") || word.ends_with("\u2018s")) {
      word.remove_suffix(4);
    } else {
      return word;
    }
  }
}

struct BodyPlace {
  std::string location;
  std::size_t title_start = 0;
};

std::optional<BodyPlace> find_body_place(std::string_view lowered) {
  for (const qm_base::Match& match : pt::find_all(pt::body_preposition_re(), lowered)) {
    const std::size_t end = clause_end(lowered, match.end, true);
    std::vector<WordSpan> words = word_spans(lowered.substr(match.end, end - match.end));
    for (WordSpan& w : words) w.start += match.end;
    if (words.empty() || is_family_word(words.front().word)) continue;
    std::size_t count = 1;
    while (count < words.size()) {
      const std::string_view w = words[count].word;
      if (has_ascii_digit(w) || w == "in" || w == "on" || w == "at") break;
      if (one_of(kClauseStopWords, w) && !is_place_modifier(w)) break;
      ++count;
    }
    std::size_t n = std::min<std::size_t>(count, 5);
    std::optional<std::string_view> phrase;
    while (n > 0) {
      while (n > 0 && is_place_modifier(words[n - 1].word)) --n;
      if (n == 0) break;
      const std::size_t first = words.front().start;
      const std::size_t last = words[n - 1].start + words[n - 1].word.size();
      const std::string_view candidate = lowered.substr(first, last - first);
      if (is_site(candidate)) {
        phrase = candidate;
        break;
      }
      --n;
    }
    if (!phrase) continue;
    BodyPlace place{std::string(*phrase), words.front().start};
    if (match.text.size() > 3 && match.text.starts_with("both") && !phrase->starts_with("both ")) {
      place.location = "both " + place.location;
    }
    if (match.text.size() == 5 && match.text.starts_with("both")) place.title_start = match.start;
    return place;
  }
  return std::nullopt;
}

std::optional<std::string> laterality_of(std::string_view location) {
  bool left = false;
  bool right = false;
  for (std::string_view word : qm_base::split_white_space(location)) {
    if (word == "both" || word == "bilateral") return "bilateral";
    left = left || word == "left";
    right = right || word == "right";
  }
  if (left && right) return "bilateral";
  if (left) return "left";
  if (right) return "right";
  return std::nullopt;
}

EventKind kind_of(std::string_view lowered) {
  for (const qm_base::Match& verb : pt::find_all(pt::fall_verb_re(), lowered)) {
    if (pt::matches(pt::fall_idiom_re(), lowered.substr(verb.end))) continue;
    if (pt::matches(pt::measurement_subject_re(), lowered.substr(0, verb.start))) continue;
    return EventKind::Injury;
  }
  if (pt::matches(pt::injury_re(), lowered)) return EventKind::Injury;
  if (pt::matches(pt::exposure_re(), lowered)) return EventKind::EnvironmentalExposure;
  if (mentions_symptom(lowered)) return EventKind::SymptomEpisode;
  return EventKind::Other;
}

bool starts_upper(std::string_view written) {
  auto first = qm_base::decode_utf8(written, 0);
  return first && qm_base::is_uppercase(first->code_point);
}

// "i'm", "i've", "i'd", "i'll": the speaker, never another person.
bool is_own_contraction(std::string_view word) {
  if (!word.starts_with("i")) return false;
  const std::string_view rest = word.substr(1);
  return rest.starts_with("'") || rest.starts_with("\u2018") || rest.starts_with("\u2019");
}

bool third_party_verb(const std::vector<WordSpan>& words, std::size_t next) {
  return next < words.size() && pt::matches(pt::third_party_verb_re(), words[next].word);
}

std::optional<std::string> someone_else_of(std::string_view text, std::string_view lowered) {
  const std::string_view clause = lowered.substr(0, clause_end(lowered, 0, false));
  const std::vector<WordSpan> words = word_spans(clause);
  std::size_t i = 0;
  while (i < words.size() && one_of(kLeadWords, words[i].word)) ++i;
  if (i == words.size()) return std::nullopt;
  const std::string_view word = words[i].word;
  if (word == "my" || word == "our") {
    if (i + 1 >= words.size()) return std::nullopt;
    const std::string_view relation = without_possessive(words[i + 1].word);
    if (is_family_word(relation)) return "your " + std::string(relation);
    return std::nullopt;
  }
  if (one_of(kRelationsBeforeVerb, word) && third_party_verb(words, i + 1)) {
    return "your " + std::string(word);
  }
  const std::string_view written = text.substr(words[i].start, word.size());
  if (!starts_upper(written)) return std::nullopt;
  if (one_of(kNeverNames, word) || is_own_contraction(word) || one_of(kWeekdays, word) ||
      one_of(kMonths, word) || mentions_symptom(word) || is_site(word)) {
    return std::nullopt;
  }
  if (third_party_verb(words, i + 1)) return std::string(written);
  return std::nullopt;
}

std::string upper_first(std::string_view title) {
  auto first = qm_base::decode_utf8(title, 0);
  if (!first) return std::string(title);
  return qm_base::to_upper(title.substr(0, first->length)) +
         std::string(title.substr(first->length));
}

std::string shorten(std::string title) {
  if (qm_base::count_code_points(title) <= kTitleMaxChars) return title;
  std::string out;
  std::size_t chars = 0;
  for (std::string_view word : qm_base::split_white_space(title)) {
    const std::size_t word_chars = qm_base::count_code_points(word);
    const std::size_t grown = out.empty() ? word_chars : chars + 1 + word_chars;
    if (grown > kTitleMaxChars) break;
    if (!out.empty()) out += ' ';
    out += word;
    chars = grown;
  }
  if (out.empty()) return std::string(qm_base::truncate_code_points(title, kTitleMaxChars));
  return out;
}

std::string title_of(std::string_view text, std::string_view lowered,
                     const std::vector<TextSpan>& spans, const std::optional<BodyPlace>& place) {
  std::vector<bool> kept(text.size(), true);
  for (const TextSpan& span : spans) {
    for (std::size_t i = span.start; i < span.end && i < kept.size(); ++i) kept[i] = false;
  }
  if (place && place->title_start >= 3 && lowered.substr(place->title_start - 3, 3) == "my ") {
    for (std::size_t i = place->title_start - 3; i < place->title_start; ++i) kept[i] = false;
  }

  std::string rebuilt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kept[i]) {
      rebuilt += text[i];
    } else if ((i == 0 || kept[i - 1]) && (rebuilt.empty() || rebuilt.back() != ' ')) {
      rebuilt += ' ';
    }
  }

  std::string title;
  for (std::string_view piece : qm_base::split_white_space(
           std::string_view(rebuilt).substr(0, clause_end(rebuilt, 0, true)))) {
    if (!title.empty()) title += ' ';
    title += piece;
  }

  if (auto lead = pt::find(pt::lead_in_re(), qm_base::ascii_lower(title))) {
    title = std::string(qm_base::trim_white_space(std::string_view(title).substr(lead->end)));
  } else {
    title = std::string(qm_base::trim_white_space(title));
  }

  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view word : kTrailingWords) {
      const std::string lower = qm_base::ascii_lower(title);
      if (lower.size() > word.size() && lower.ends_with(word) &&
          lower[lower.size() - word.size() - 1] == ' ') {
        title = std::string(qm_base::trim_white_space(
            std::string_view(title).substr(0, title.size() - word.size())));
        changed = true;
      } else if (lower == word) {
        title.clear();
        changed = true;
      }
    }
  }

  if (!title.empty()) title = upper_first(title);
  return shorten(std::move(title));
}

}  // namespace

std::string_view event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::Injury:
      return "injury";
    case EventKind::SymptomEpisode:
      return "symptom_episode";
    case EventKind::EnvironmentalExposure:
      return "environmental_exposure";
    case EventKind::Other:
      return "other";
  }
  return "other";
}

bool is_place_modifier(std::string_view word) { return one_of(kPlaceModifiers, word); }

std::vector<WordSpan> word_spans(std::string_view text) {
  std::vector<WordSpan> words;
  std::size_t pos = 0;
  std::optional<std::size_t> start;
  while (pos < text.size()) {
    auto cp = qm_base::decode_utf8(text, pos);
    const std::size_t length = cp ? cp->length : 1;
    if (cp && is_word_char(cp->code_point)) {
      if (!start) start = pos;
    } else if (start) {
      words.push_back(WordSpan{text.substr(*start, pos - *start), *start});
      start.reset();
    }
    pos += length;
  }
  if (start) words.push_back(WordSpan{text.substr(*start), *start});
  return words;
}

bool mentions_symptom(std::string_view text) {
  const std::string normalized = qm_domain::normalize_term(text);
  std::vector<std::string_view> words;
  std::string_view rest = normalized;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view piece = rest.substr(0, space);
    if (!piece.empty()) words.push_back(piece);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  for (std::size_t run = 4; run >= 1; --run) {
    for (std::size_t first = 0; first + run <= words.size(); ++first) {
      std::string phrase(words[first]);
      for (std::size_t k = 1; k < run; ++k) {
        phrase += ' ';
        phrase += words[first + k];
      }
      if (qm_domain::place_symptom_name(phrase).is_placed()) return true;
    }
  }
  return false;
}

EventReading read_event(std::string_view text, std::int64_t now_ms,
                        std::int32_t utc_offset_minutes) {
  // Text that is not UTF-8 is read with its bad bytes replaced, so that no
  // rule ever sees (or returns) a broken sequence.
  const std::string clean = qm_base::utf8_lossy(text);
  EventReading reading;
  reading.text = std::string(qm_base::trim_white_space(clean));
  const std::string lowered = qm_base::ascii_lower(reading.text);

  const TimeResolution resolution =
      resolve_event_time(lowered, now_ms, clamp_offset_minutes(utc_offset_minutes) * 60);
  reading.time = resolution.time;
  reading.vague_past = resolution.vague_past;

  const std::optional<BodyPlace> place = find_body_place(lowered);
  if (place) {
    reading.body_location = place->location;
    reading.laterality = laterality_of(place->location);
  }
  if (auto severity = pt::captures(pt::severity_re(), lowered)) {
    reading.intensity = std::string(severity->str(1));
  }
  reading.kind = kind_of(lowered);
  reading.someone_else = someone_else_of(reading.text, lowered);
  reading.title = title_of(reading.text, lowered, resolution.spans, place);
  return reading;
}

}  // namespace qm_vault::health_event
