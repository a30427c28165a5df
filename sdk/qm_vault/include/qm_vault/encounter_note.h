// The encounter note of one clinical visit as a printable page, and the
// note's JSON with the person's names removed before it leaves the vault.
//
// A note is a JSON envelope: "note_body" (subjective, objective with vitals,
// assessment, plan, encounter_meta), "atoms" (coded diagnoses and medication
// changes; "note_body"."atoms" wins over the envelope's own) and
// "attestation" (finalized_at, note_checksum). Every free text of the note
// reaches the page scrubbed by the document's redactor, tidied and escaped;
// the kind heading, the finalised date and the checksum are escaped only.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_vault_core/errors.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::encounter_note {

struct EncounterNoteOptions {
  // The footer's "generated" stamp; blank means the current UTC time as
  // "YYYY-MM-DD HH:MM UTC".
  std::string generated_at_label;
  // The person's names, removed from every free text when `deidentify` is on.
  std::vector<std::string> scrub_names;
  bool deidentify = false;
};

// The text of a JSON value: null "", booleans "true"/"false", a number its
// JSON form, a string its contents, an array or object its compact JSON.
std::string value_text(const qm_base::Json& value);

// The redactor's scrub, then tidy_prose, then escape_html.
std::string clean_note_text(std::string_view text, const qm_policy::Redactor& redactor);

// The whole HTML page of the note. Fails with Serialization when the text is
// not JSON, with InvalidInput "encounter note envelope missing note_body"
// when "note_body" is missing or null. Neither error text quotes the note.
qm_base::Result<std::string, qm_vault_core::VaultError> render_encounter_note_html(
    std::string_view note_json, const EncounterNoteOptions& options);

// The note's JSON with every string value scrubbed (keys holding a name
// renamed), as compact JSON. Fails with Serialization when the text is not
// JSON.
qm_base::Result<std::string, qm_vault_core::VaultError> scrub_note_json(
    std::string_view note_json, bool deidentify, const std::vector<std::string>& scrub_names);

}  // namespace qm_vault::encounter_note
