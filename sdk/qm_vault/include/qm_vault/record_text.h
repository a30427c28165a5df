// Record text, name and date helpers of the printable documents.
//
// Small pure functions shared by the intake document, the health summary and
// the emergency card: a record's day and a person's demographics read from
// node payloads, the person's display name and labels, HTML escaping,
// sentence tidying, dates written for people and a few counters. None of them
// touches the vault or fails; a payload member of the wrong JSON type reads as
// missing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qm_vault_core/records.h"

namespace qm_vault {

using qm_vault_core::DecryptedNode;

// The record's day "YYYY-MM-DD": "time"."effective_start", "event_time",
// "recorded_time", "asserted_time" (strings of trimmed length >= 10), else
// "clinical_date" (same condition), else "/values/0/t"; the first ten bytes of
// the trimmed candidate must be a calendar date.
std::optional<std::string> record_date_ymd(const DecryptedNode& node);
std::string record_date_or_empty(const DecryptedNode& node);

// "date_of_birth", else "birth_date"; "sex_at_birth", else "gender"; as
// stored, empty when neither is a string.
std::string date_of_birth(const DecryptedNode& person);
std::string sex_at_birth(const DecryptedNode& person);

// "45 F", "45", "F" or "" from a birth date text and a sex text, the age taken
// at `today_days` (days since the Unix epoch, UTC).
std::string age_sex_label(std::string_view birth_date, std::string_view sex,
                          std::int64_t today_days);
// As above at the current UTC day.
std::string age_sex_label(std::string_view birth_date, std::string_view sex);
// "45F", "90+F" or "age withheld" from an age-and-sex label.
std::string deidentified_age_label(std::string_view label);

// "display_name", else "legal_name" (a blank one goes on to "name"), else the
// first "name" element's "text", else its "given" and "family" joined.
std::optional<std::string> person_display_name(const DecryptedNode& person);

// The label of the vault secret that keys patient codes
// (VaultCore::derive_labelled_secret).
inline constexpr std::string_view kPatientCodeLabel = "corvalis patient code v1";

// "PT-" and six upper-case hex digits that stand for the person in a
// de-identified document: the first three bytes of an HMAC-SHA256 of the
// normalised name (white space runs joined by one space, lower-cased) under
// `code_key`, the vault's secret for kPatientCodeLabel, so that nobody
// without the vault can test a list of names against a code. An empty name
// gives "PT-000000".
std::string patient_code(std::span<const std::uint8_t> code_key, std::string_view name);

// The banner label of a de-identified document: the patient code for
// `label_mode` 0, the initials for 1, else `fallback`.
std::string deidentified_label(std::uint8_t label_mode, std::span<const std::uint8_t> code_key,
                               std::string_view name, std::string_view fallback);

// "J.Q.D." from the first letters of the pieces between white space and
// commas; "[PATIENT]" when no piece begins with a letter.
std::string name_initials(std::string_view name);

// & < > " ' as &amp; &lt; &gt; &quot; &#x27;.
std::string escape_html(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// Em dashes turned into ". X" / ", x", white space before , . ; : removed,
// white space runs made one space, ends trimmed.
std::string tidy_prose(std::string_view text);

// "Mar 5, 2024" from a text whose first ten bytes are a "%Y-%m-%d" date;
// any other text unchanged.
std::string display_date(std::string_view text);
// The UTC day of a Unix time in milliseconds, or "" outside the calendar.
std::string ymd_from_ms(std::int64_t millis);

// <div class="nochart">escaped message</div>
std::string nochart_html(std::string_view message);

std::size_t count_claims_of_kind(std::span<const DecryptedNode> nodes, std::string_view kind);
std::size_t count_recorded_signals(std::span<const DecryptedNode> nodes);
std::string claim_kind_of(const DecryptedNode& node);
std::string statement_text_of(const DecryptedNode& node);
// The string at the end of the key path, or nothing.
std::optional<std::string> payload_str_at(const DecryptedNode& node,
                                          std::initializer_list<std::string_view> keys);

}  // namespace qm_vault
