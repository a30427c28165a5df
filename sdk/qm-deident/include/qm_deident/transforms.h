// The three rewriting modes of the engine and the tokens they write: keyed
// value tags ([REDACTED-NAME-0a1b2c3d]), birth-year texts, date tokens
// (day+12) and server-side date tokens ([SD+12], [SD+12#2]), with the search
// and reversal of the server-side tokens.
//
// Every value tag is an HMAC-SHA256 under a secret key: an unkeyed digest of
// an SSN or a name could be reversed by trying every value, so each mode
// refuses to run without a key (an empty key counts as none). Keys are held
// in wiped buffers. Every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_deident/date_finders.h"
#include "qm_deident/records.h"

namespace qm_deident {

inline constexpr std::string_view kValueTagKeyLabel = "qm-deident/value-tag/v1";
inline constexpr std::string_view kDatePartialTag = "[REDACTED-DATEPARTIAL]";
inline constexpr std::size_t kValueTagKeyBytes = 32;

// The value-tag key of a seed: SHA-256(label, 0x1F, seed). The seed is the
// caller's secret (a run's seed); the result is key material.
qm_base::SecretArray<kValueTagKeyBytes> value_tag_key(std::span<const std::uint8_t> seed);

// "[REDACTED-" tag name "-" eight hex digits "]": the first four bytes of
// HMAC-SHA256(key, tag name, 0x1F, value). Equal values of one category under
// one key give equal tags.
// REQUIRES: key is not empty (a ProgrammingError otherwise: no entry point
// lets an unkeyed tag through).
std::string value_tag(IdentifierCategory category, std::string_view value,
                      std::span<const std::uint8_t> key);

// Another name of value_tag, used by the Primora run.
inline std::string identifier_token(IdentifierCategory category, std::string_view value,
                                    std::span<const std::uint8_t> key) {
  return value_tag(category, value, key);
}

// A birth year as it may be shown: with keep off "[REDACTED-DATEPARTIAL]";
// with keep on the year, or "90+" when the reference year is 90 or more
// years later.
std::string birth_year_text(std::int64_t year, bool keep, std::int64_t reference_year);

// Tier-2: dates shifted by the seed's run offset, ages over 89 written
// "ninety-plus", identifiers replaced by value tags keyed by value_tag_key of
// the seed. A date the shifter cannot rewrite (a two-digit year, say) becomes
// a DATE value tag instead of staying as written. Fails with MissingTagKey for
// an empty seed.
qm_base::Result<DeidentTransform, OptionsError> transform_tier2(
    std::string_view text, std::span<const std::uint8_t> seed,
    const std::vector<std::string>& known);

// Identifier redaction: ordinary dates stay, birth dates keep only their year
// text (years of `reference_day`'s year minus 90 and earlier become "90+"),
// ages over 89 become "90+", identifiers become value tags under `key` (the
// install's value-tag key, which the caller keeps with the install's
// secrets). Fails with MissingTagKey for an empty key.
qm_base::Result<DeidentTransform, OptionsError> redact_identifiers(
    std::string_view text, const std::vector<std::string>& known, std::span<const std::uint8_t> key,
    std::int64_t reference_day);

// Relative-strict: every date becomes a date token counted from the anchor
// (or a server-side date token), birth dates their year text and DOB tag,
// ages their decade, identifiers value tags. Dates glued to the next word are
// spaced first; each inserted blank is a zero-width token_escape span. Fails
// with MissingTokenKey when the options carry no (or an empty) token key.
qm_base::Result<DeidentTransform, OptionsError> relative_strict_transform(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options);
// One relative-strict pass over a text that is already spaced.
qm_base::Result<DeidentTransform, OptionsError> relative_strict_pass(
    std::string_view text, const std::vector<std::string>& known,
    const RelativeStrictOptions& options);

// The server-side date tokens of a text ([SD+12], [SD-3~m], [SD+0#2]), in
// text order, never overlapping.
std::vector<ByteRange> server_token_regions(std::string_view text);

// Puts the input's date texts back in place of the server-side date tokens
// that `spans` name (category date, replacement starting "[SD"; a later span
// wins). Tokens no span names stay.
std::string reverse_server_tokens(std::string_view text, const std::vector<TransformSpan>& spans);

}  // namespace qm_deident
