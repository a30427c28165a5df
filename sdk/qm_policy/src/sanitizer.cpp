// The PHI sanitiser: its two pattern tables, the control-character pass and
// the cut at a byte limit.
#include "qm_policy/sanitizer.h"

#include <array>
#include <string>
#include <utility>

#include "linear_patterns.h"
#include "pattern_pass.h"
#include "qm_base/regex.h"
#include "qm_base/unicode.h"

namespace qm_policy {
namespace {

struct PhiPattern {
  qm_base::Regex regex;
  std::string_view tag;
};

// In this order: an earlier entry may consume digits a later one would have
// matched (a lone nine-digit record number is an SSN9, a ten-digit one a
// PHONE). No tag contains digits that a later entry could match.
const std::array<PhiPattern, 8>& phi_patterns() {
  using qm_base::Regex;
  static const std::array<PhiPattern, 8> table = {{
      {Regex::compile_static(R"(\b\d{3}-\d{2}-\d{4}\b)"), "[PHI:SSN]"},
      {Regex::compile_static(R"(\b\d{9}\b)"), "[PHI:SSN9]"},
      {Regex::compile_static(R"(\b\d{16}\b)"), "[PHI:CARD]"},
      {Regex::compile_static(R"(\b\d{4}[\s-]?\d{4}[\s-]?\d{4}[\s-]?\d{4}\b)"), "[PHI:CARD]"},
      {Regex::compile_static(detail::kMessageEmailPattern), "[PHI:EMAIL]"},
      {Regex::compile_static(R"(\b\d{3}[-.]?\d{3}[-.]?\d{4}\b)"), "[PHI:PHONE]"},
      {Regex::compile_static(R"(\b\d{2}/\d{2}/\d{4}\b)"), "[PHI:DOB]"},
      {Regex::compile_static(R"((?i)\b(?:mrn|medical.record)[:\s#]*\d{4,10}\b)"), "[PHI:MRN]"},
  }};
  return table;
}

// One character outside ASCII letters, digits and "_-.:, ()/@#".
const qm_base::Regex& token_disallowed() {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"([^a-zA-Z0-9_\-.:, ()/@#])");
  return pattern;
}

// Outside text (a failed service body, say) may hold any bytes; the patterns
// and the cut work on characters, so ill-formed sequences become U+FFFD first.
std::string repaired(std::string_view text) {
  if (qm_base::is_valid_utf8(text)) return std::string(text);
  return qm_base::utf8_lossy(text);
}

// U+0000-U+001F except line feed, and U+007F-U+009F, each become one space.
// REQUIRES: text is valid UTF-8 (U+0080-U+009F are then the pairs C2 80-C2 9F).
std::string blank_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
      out.push_back(' ');
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string truncate_with_marker(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit > kTruncationMarker.size() ? limit - kTruncationMarker.size() : 0;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  std::string out(text.substr(0, end));
  out.append(kTruncationMarker);
  return out;
}

namespace {

// Blanks control characters, replaces PHI and cuts the text to `limit`. The
// patterns run after the blanking, which can join digits into a number they
// match, and run again while the cut text still holds a match: a cut can end
// a run of digits where the full text went on, and a replacement can open a
// word boundary another pattern needs. Every pattern needs a digit or an "@"
// and no tag holds either, so each round removes some and the loop ends.
std::string sanitize_to(std::string_view text, std::size_t limit) {
  std::string working = blank_control_chars(repaired(text));
  while (true) {
    for (const auto& entry : phi_patterns()) {
      auto replaced = detail::replace_all_literal(entry.regex, working, entry.tag);
      if (!replaced) return std::string(entry.tag);
      working = std::move(*replaced);
    }
    working = truncate_with_marker(working, limit);
    if (!contains_phi(working)) return working;
  }
}

}  // namespace

std::string sanitize(std::string_view text) { return sanitize_to(text, kMessageLimit); }

bool contains_phi(std::string_view text) {
  const std::string checked = repaired(text);
  for (const auto& entry : phi_patterns()) {
    if (detail::matches_or_assume(entry.regex, checked)) return true;
  }
  return false;
}

std::string sanitize_field(std::string_view text) { return sanitize_to(text, kFieldLimit); }

std::string sanitize_token(std::string_view text) {
  return truncate_with_marker(
      detail::replace_all_or_mark(token_disallowed(), repaired(text), kTokenReplacement),
      kFieldLimit);
}

SanitizedString::SanitizedString(std::string_view text) : text_(sanitize(text)) {}

SanitizedString::SanitizedString(std::string&& text)
    : text_(sanitize(std::exchange(text, std::string()))) {}

SanitizedString SanitizedString::from_static(std::string_view text) {
  return SanitizedString(Held{}, truncate_with_marker(repaired(text), kMessageLimit));
}

SanitizedString sanitize_error_message(std::string_view text) { return SanitizedString(text); }

}  // namespace qm_policy
