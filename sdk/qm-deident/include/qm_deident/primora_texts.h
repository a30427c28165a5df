// The operations of one Primora run on texts: de-identifying a document with
// the run state, the token that stands for the person's date of birth, the
// date tokens a text carries, whether a text carries any token, the run's date
// map (which lets the receiving side turn date tokens back into dates without
// the token key), and the re-identification of a text the service returns.
//
// Every function is pure. A run state comes from prepare_run,
// prepare_run_from_scans or run_state_from_json, which guarantee that its
// token key is 64 hex digits; a hand-made state with another key is a
// ProgrammingError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qm_deident/primora_run_state.h"
#include "qm_deident/records.h"

namespace qm_deident::primora {

// The relative-strict transform of the text with the run's anchor, reference
// day, birth year, median day and token key; dates as date tokens,
// token-shaped input escaped.
DeidentTransform deidentify(const RunState& state, std::string_view text,
                            const std::vector<std::string>& known_identifiers);

// "[REDACTED-DOB-" eight hex digits "]" for the date written YYYY-MM-DD under
// the run's key: the tag de-identification writes for that birth date.
// REQUIRES: birth_date within 10^9 days of 1970-01-01.
std::string dob_token(const RunState& state, std::int64_t birth_date);

// The date tokens of the text, in text order.
std::vector<std::string> doc_tokens(std::string_view text);

// Whether the text holds a date token, a redaction tag or a server token.
bool carries_tokens(std::string_view text);

// The date map: {"anchor_civil_day", "century_inferred", "run_id", "salt",
// "tokens", "v":1} in this order, compact. It never holds the token key.
std::string date_map_from_tokens(const RunState& state, std::string_view run_id,
                                 const std::vector<std::string>& tokens,
                                 const std::vector<std::string>& century_inferred);
// The date map of the run's transforms: the date tokens of every text and
// every century_inferred entry, transform after transform.
std::string date_map(const RunState& state, std::string_view run_id,
                     const std::vector<DeidentTransform>& transforms);

// Puts back the originals of the date tokens and keyed value tags of `text`
// that `spans` name. A date token takes the original of the last span that
// wrote it. Tags without a hex suffix ([REDACTED-DATEPARTIAL] and the like)
// stand for many dates and stay; so does a keyed tag that the spans give two
// different originals for, and anything of category age, token_escape or dob.
std::string reidentify(std::string_view text, const std::vector<TransformSpan>& spans);

}  // namespace qm_deident::primora
