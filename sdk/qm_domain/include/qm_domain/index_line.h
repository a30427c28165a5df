// History index lines from vault nodes.
//
// `index_line_from_node` turns one vault node (the facts of its row and its
// JSON payload) into its `IndexLine` (declared in qm_domain/slice.h, its JSON
// form in qm_domain/line_record.h); the small classifiers it is built from
// (`entry_kind`, `entry_label`, `derive_claim_kind`, `claim_family`,
// `own_status_field`, `statement_key`, `statement_digest_key`,
// `line_placement`) are offered too, so other components classify and key
// records the same way. None of them fails: a missing member or one of the
// wrong JSON type only leaves the field that needs it absent.
//
// Thread safety: every function is pure; any number of threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_domain/line_record.h"
#include "qm_domain/placement.h"
#include "qm_domain/slice.h"

namespace qm_domain {

// ---------------------------------------------------------------------------
// Lines from vault nodes
// ---------------------------------------------------------------------------

// The facts of a vault node's row that its line starts from. The texts are
// borrowed from the caller for the call.
struct LineNode {
  std::string_view node_id;
  std::string_view node_type;  // "Claim", "Signal", "Encounter" ...
  std::string_view node_class;
  std::string_view payload_hash;
  std::optional<std::string_view> dedup_key;
  // The claim's statement digest as the caller computed it
  // (`statement_digest_key`); becomes the claim's `statement_digest`.
  std::optional<std::string_view> statement_digest;
};

// The history index line of a node. `placement`, when not null, is copied
// into the line; `with_values` adds the value, unit and flag of labs and
// measurements. Never fails; the line owns all its texts.
IndexLine index_line_from_node(const LineNode& node, const qm_base::Json& payload,
                               const LinePlacement* placement, bool with_values);

// What kind of history entry a node of this type and payload is.
EntryKind entry_kind(std::string_view node_type, const qm_base::Json& payload);

// The entry's title: the first title-like member of the payload (else
// `fallback`), white-space runs collapsed to one blank, cut to 120 characters.
std::string entry_label(std::string_view fallback, const qm_base::Json& payload);

// A claim kind guessed from the payload's "category", "subtype" or
// "node_subtype" (the first that is a string, even empty), else from
// `fallback`: one of "medication_claim", "allergy_claim", "lab_result_claim",
// "vital_claim", "procedure_claim", "condition_claim"; none when nothing fits.
std::optional<std::string_view> derive_claim_kind(const qm_base::Json& payload,
                                                  std::string_view fallback);

// "medication" for exactly "medication_claim", "condition" for a condition
// claim kind (trimmed, any letter case); none otherwise.
std::optional<std::string_view> claim_family(std::string_view kind);

// The member of "extensions" that holds a claim's own status: "fhir_status"
// for exactly "medication_claim", "clinical_status" for a condition claim
// kind; none otherwise.
std::optional<std::string_view> own_status_field(std::string_view kind);

// A statement normalised so the same statement made twice gives the same key:
// lower-cased words (full stops kept inside words), and for the family
// "medication" without dose numbers and dose words. May be empty.
// "Metformin 500 mg tablet, oral." with "medication" gives "metformin".
std::string statement_key(std::string_view text, std::string_view family);

// "stmt2:<family>:<statement_key>" of a medicine or condition claim payload;
// none for other claims, a statement that is not a string, or an empty key.
std::optional<std::string> statement_digest_key(const qm_base::Json& payload);

// The line's placement record of a declared placement: the domain id, the
// body-place id when there is one, and the secondary domain ids in order.
LinePlacement line_placement(const NqmPlacement& placement);

}  // namespace qm_domain
