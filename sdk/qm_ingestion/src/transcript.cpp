// Visit transcripts into Document, Claim and Encounter nodes.
#include "qm_ingestion/transcript.h"

#include "qm_base/digest.h"
#include "qm_protocol/schema_payload_builders.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";

const Json& null_json() {
  static const Json kNull;
  return kNull;
}

// The member `key` of `object`, or null when absent (or `object` is no object).
const Json& member_or_null(const Json& object, std::string_view key) {
  const Json* m = qm_base::get_member(object, key);
  return m == nullptr ? null_json() : *m;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  if (auto text = qm_base::get_str(object, key)) return std::string(*text);
  return std::nullopt;
}

// The URI of inline notes: the content lives in the payload's extensions.
std::string placeholder_uri(std::string_view mime) {
  return "data:" + std::string(mime) + ";base64,...";
}

qm_protocol::StoragePointer note_storage(std::string_view mime, std::size_t length) {
  qm_protocol::StoragePointer storage;
  storage.kind = qm_protocol::StorageKind::inline_bytes;
  storage.uri = placeholder_uri(mime);
  storage.media_type = std::string(mime);
  storage.byte_length = length;
  return storage;
}

CanonicalNode base_node(std::string id, std::string_view issuer_id, std::string_view subject_ref,
                        const std::string& captured) {
  CanonicalNode node;
  node.id = std::move(id);
  node.subject_ref = std::string(subject_ref);
  node.issuer_id = std::string(issuer_id);
  node.ring = "R3";
  node.time = CanonicalTime{captured, captured};
  return node;
}

CanonicalNode previsit_node(std::string_view issuer_id, std::string_view subject_ref,
                            const Json& transcript, const std::string& captured) {
  const Json& synthesis = member_or_null(transcript, "synthesis");
  const Json note_body{{"captured_answers", member_or_null(transcript, "captured_answers")},
                       {"summary", member_or_null(synthesis, "summary")}};
  const std::string text = qm_base::json_text(note_body);
  const std::string hex = qm_base::sha256_hex(text);

  qm_protocol::DocumentPayloadInput input;
  input.document_kind = qm_protocol::DocumentKind::text;
  input.mime_type = std::string(kPrevisitSummaryMime);
  input.title = "Pre-visit interview summary";
  input.storage = note_storage(kPrevisitSummaryMime, text.size());
  input.checksum = "sha256:" + hex;
  input.byte_length = text.size();
  input.source = qm_protocol::DocumentSource{qm_protocol::DocumentSourceKind::system_generated,
                                             std::string(issuer_id)};
  input.subject_ref = std::string(subject_ref);
  input.extensions =
      Json{{"note_body", note_body},
           {"attestation_chain", Json::array({Json{{"signer_did", subject_ref},
                                                   {"signer_role", "patient_self_attested"},
                                                   {"signed_at", captured},
                                                   {"note_checksum", hex}}})}};

  CanonicalNode node = base_node(std::string(issuer_id) + ":PreVisitDocument:" + hex, issuer_id,
                                 subject_ref, captured);
  node.node_type = "Document";
  node.node_class = "Artifact";
  node.source_resource_type = "PreVisitInterview";
  node.source_resource_id = hex;
  node.subtype = "previsit_summary";
  node.payload = qm_protocol::build_document_payload(std::move(input));
  node.provenance_level = ProvenanceLevel::Structured;
  return node;
}

CanonicalNode atom_claim(std::string id, std::string_view issuer_id, std::string_view subject_ref,
                         const std::string& captured, qm_protocol::ClaimKind kind, std::string text,
                         Json extensions) {
  qm_protocol::ClaimPayloadInput input;
  input.subject_ref = std::string(subject_ref);
  input.claim_kind = kind;
  input.source_kind = qm_protocol::AuthoritySourceKind::clinician;
  input.times.asserted_time = captured;
  input.times.effective_start = captured;
  input.text = std::move(text);
  if (!extensions.empty()) input.extensions = std::move(extensions);

  CanonicalNode node = base_node(id, issuer_id, subject_ref, captured);
  node.node_type = "Claim";
  node.node_class = "Claim";
  node.source_resource_type = "EncounterAtom";
  node.source_resource_id = std::move(id);
  node.subtype = std::string(qm_protocol::as_str(kind));
  node.payload = qm_protocol::build_claim_payload(std::move(input));
  node.provenance_level = ProvenanceLevel::Clinical;
  return node;
}

// Copies the text members named in `keys` from `from` into a new object.
Json text_members(const Json& from, std::initializer_list<std::string_view> keys) {
  Json out = Json::object();
  for (std::string_view key : keys) {
    if (auto text = qm_base::get_str(from, key)) out[std::string(key)] = std::string(*text);
  }
  return out;
}

std::vector<CanonicalNode> encounter_nodes(std::string_view issuer_id, std::string_view subject_ref,
                                           const Json& transcript, const std::string& captured) {
  const Json& synthesis = member_or_null(transcript, "synthesis");
  const Json& note_body = member_or_null(synthesis, "note_body");
  const Json& atoms = member_or_null(synthesis, "atoms");
  const Json& meta = member_or_null(synthesis, "encounter_meta");
  const Json& attestation = member_or_null(synthesis, "attestation");
  const std::string note_text = qm_base::json_text(note_body);

  // A note with neither checksum is keyed by its own content, so different
  // notes never share ids.
  std::string checksum =
      text_member(attestation, "note_checksum")
          .value_or(text_member(transcript, "transcript_hash").value_or(std::string()));
  if (!qm_base::get_str(attestation, "note_checksum") &&
      !qm_base::get_str(transcript, "transcript_hash")) {
    checksum = qm_base::sha256_hex(note_text);
  }

  std::vector<CanonicalNode> nodes;
  const std::string doc_id = std::string(issuer_id) + ":EncounterDocument:" + checksum;
  {
    qm_protocol::DocumentPayloadInput input;
    input.document_kind = qm_protocol::DocumentKind::text;
    input.mime_type = std::string(kEncounterNoteMime);
    const auto finalized = text_member(attestation, "finalized_at");
    input.title = finalized ? "Encounter note \u00B7 " + *finalized : std::string("Encounter note");
    input.storage = note_storage(kEncounterNoteMime, note_text.size());
    input.checksum = "sha256:" + checksum;
    input.byte_length = note_text.size();
    input.source = qm_protocol::DocumentSource{qm_protocol::DocumentSourceKind::system_generated,
                                               std::string(issuer_id)};
    input.subject_ref = std::string(subject_ref);
    Json extensions{{"note_body", note_body}, {"note_checksum", checksum}};
    if (!attestation.is_null()) extensions["attestation_chain"] = Json::array({attestation});
    input.extensions = std::move(extensions);

    CanonicalNode node = base_node(doc_id, issuer_id, subject_ref, captured);
    node.node_type = "Document";
    node.node_class = "Artifact";
    node.source_resource_type = "EncounterDocument";
    node.source_resource_id = checksum;
    node.subtype = "encounter_note";
    node.payload = qm_protocol::build_document_payload(std::move(input));
    node.provenance_level = ProvenanceLevel::Clinical;
    nodes.push_back(std::move(node));
  }

  std::vector<std::string> claim_ids;
  if (const Json::array_t* diagnoses = qm_base::get_array(atoms, "diagnoses")) {
    for (std::size_t i = 0; i < diagnoses->size(); ++i) {
      const Json& dx = (*diagnoses)[i];
      std::string text = "(unspecified diagnosis)";
      if (auto display = qm_base::get_str(dx, "display")) {
        text = std::string(*display);
      } else if (auto bare = qm_base::as_str(dx)) {
        text = std::string(*bare);
      }
      std::string id =
          std::string(issuer_id) + ":EncounterClaim:Dx:" + checksum + ":" + std::to_string(i);
      claim_ids.push_back(id);
      nodes.push_back(atom_claim(std::move(id), issuer_id, subject_ref, captured,
                                 qm_protocol::ClaimKind::diagnosis_claim, std::move(text),
                                 text_members(dx, {"icd10", "snomed"})));
    }
  }
  if (const Json::array_t* changes = qm_base::get_array(atoms, "rx_changes")) {
    for (std::size_t i = 0; i < changes->size(); ++i) {
      const Json& rx = (*changes)[i];
      std::string text = text_member(rx, "drug").value_or("(rx)");
      if (auto dose = qm_base::get_str(rx, "new_dose")) text += " " + std::string(*dose);
      std::string id =
          std::string(issuer_id) + ":EncounterClaim:Rx:" + checksum + ":" + std::to_string(i);
      claim_ids.push_back(id);
      nodes.push_back(atom_claim(std::move(id), issuer_id, subject_ref, captured,
                                 qm_protocol::ClaimKind::medication_claim, std::move(text),
                                 text_members(rx, {"prior_dose", "rxnorm", "action"})));
    }
  }

  qm_protocol::EncounterPayloadInput input;
  input.event_time = captured;
  input.recorded_time = captured;
  input.subject_ref = std::string(subject_ref);
  if (auto kind = qm_base::get_str(meta, "encounter_kind")) {
    using K = qm_protocol::EncounterKind;
    K parsed = K::other;
    for (K known : {K::outpatient, K::inpatient, K::emergency, K::urgent_care, K::telehealth,
                    K::home_visit}) {
      if (qm_protocol::as_str(known) == *kind) parsed = known;
    }
    input.encounter_kind = parsed;
  }
  input.service_type = text_member(meta, "service_type");
  input.claims_refs = claim_ids;
  input.artifacts_refs = {doc_id};
  Json extensions = text_members(meta, {"modality"});
  if (const Json* participants = qm_base::get_member(meta, "participants"))
    extensions["participants"] = *participants;
  if (!extensions.empty()) input.extensions = std::move(extensions);

  CanonicalNode node = base_node(std::string(issuer_id) + ":Encounter:" + checksum, issuer_id,
                                 subject_ref, captured);
  node.node_type = "Encounter";
  node.node_class = "Event";
  node.source_resource_type = "EncounterETS";
  node.source_resource_id = doc_id;
  node.subtype = "clinical_encounter";
  node.payload = qm_protocol::build_encounter_payload(std::move(input));
  node.provenance_level = ProvenanceLevel::Clinical;
  nodes.push_back(std::move(node));
  return nodes;
}

}  // namespace

std::vector<CanonicalNode> normalize_transcript(std::string_view issuer_id,
                                                std::string_view subject_ref,
                                                const Json& transcript) {
  const auto kind = qm_base::get_str(transcript, "kind");
  if (!kind) return {};
  const std::string captured = text_member(transcript, "captured_at").value_or(std::string(kEpoch));
  if (*kind == "previsit_interview")
    return {previsit_node(issuer_id, subject_ref, transcript, captured)};
  if (*kind == "encounter_complete")
    return encounter_nodes(issuer_id, subject_ref, transcript, captured);
  return {};
}

}  // namespace qm_ingestion
