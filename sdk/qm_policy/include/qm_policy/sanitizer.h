// The PHI sanitiser: strips protected health information and control
// characters from texts that leave the core as messages (error texts, the
// bodies of failed service responses) and cuts them to a fixed length.
//
// `sanitize` replaces eight kinds of identifier (social security, card,
// e-mail, telephone, date of birth and record numbers) by tags such as
// "[PHI:SSN]", turns control characters into spaces and cuts the result to
// 512 bytes. `contains_phi` asks the same patterns whether anything is there.
// `sanitize_field` and `sanitize_token` are the shorter forms for one field
// value and one identifier-like token (128 bytes). `SanitizedString` is text
// that has been through `sanitize`; the free text of the core's errors is
// always one.
//
// Outside text may be anything: bytes that are not UTF-8 are first replaced by
// U+FFFD, and a pattern that cannot finish matching (a match limit) replaces
// the whole text by that pattern's tag instead of letting it through. Every
// result is valid UTF-8. Nothing here reports an error.
//
// Thread safety: every function may be called from any thread; the compiled
// patterns are built once per process on first use and then only read.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace qm_policy {

// Byte limit of `sanitize` and `SanitizedString`.
inline constexpr std::size_t kMessageLimit = 512;
// Byte limit of `sanitize_field` and `sanitize_token`.
inline constexpr std::size_t kFieldLimit = 128;
// Appended where a text is cut.
inline constexpr std::string_view kTruncationMarker = "...[truncated]";
// Replaces each character of a token outside the token set.
inline constexpr std::string_view kTokenReplacement = "_";

// Returns the text with control characters U+0000-U+001F other than line
// feed and U+007F-U+009F turned into spaces, its PHI replaced by tags
// (patterns in table order, each on the output of the one before), then cut
// to kMessageLimit bytes by `truncate_with_marker`. While the cut text still
// holds PHI (a cut can end a number where the text went on), the patterns
// and the cut run again: `contains_phi` finds nothing in a result.
std::string sanitize(std::string_view text);

// Returns true when any PHI pattern matches somewhere in the text (or could
// not finish matching). Control characters and length play no part.
bool contains_phi(std::string_view text);

// `sanitize` with kFieldLimit in place of kMessageLimit.
std::string sanitize_field(std::string_view text);

// Every character outside ASCII letters and digits and "_-.:, ()/@#" becomes
// one "_" (whatever its byte length), then the text is cut to kFieldLimit
// bytes. The PHI patterns are not applied.
std::string sanitize_token(std::string_view text);

// Returns `text` unchanged when it is at most `limit` bytes long; otherwise
// its first `limit` - 14 bytes, backed off to the start of a character (never
// below the start of the text), followed by kTruncationMarker. The result is
// at most `limit` bytes. REQUIRES: limit >= kTruncationMarker.size().
std::string truncate_with_marker(std::string_view text, std::size_t limit);

// Text that has passed the sanitiser. Holds one valid UTF-8 string.
class SanitizedString {
 public:
  // The empty text.
  SanitizedString() = default;
  // Holds `sanitize(text)`.
  explicit SanitizedString(std::string_view text);
  explicit SanitizedString(const char* text) : SanitizedString(std::string_view(text)) {}
  // Holds `sanitize` of the string's text; the given string is released.
  explicit SanitizedString(std::string&& text);

  // For fixed literals of the program known to hold no PHI: the text cut to
  // kMessageLimit bytes, with no pattern replacement and no control-character
  // pass.
  static SanitizedString from_static(std::string_view text);

  // The held text.
  const std::string& as_str() const noexcept { return text_; }
  std::string_view view() const noexcept { return text_; }

  friend bool operator==(const SanitizedString&, const SanitizedString&) = default;
  // Writes the held text unchanged.
  friend std::ostream& operator<<(std::ostream& out, const SanitizedString& s) {
    return out << s.text_;
  }

 private:
  struct Held {};
  SanitizedString(Held, std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The same as `SanitizedString(text)`.
SanitizedString sanitize_error_message(std::string_view text);

}  // namespace qm_policy
