// Claims from extraction output: anchors gather the spans their relations
// point to; entities already typed as claims map one to one.
#include "qm_ingestion/extraction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "qm_base/numbers.h"
#include "qm_base/unicode.h"
#include "qm_ingestion/extraction_taxonomy.h"
#include "qm_protocol/schema_payload_builders.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

Json finite_or_null(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// A "has_value" text: a number when the whole text reads as one, else the text.
Json statement_value(const std::string& text) {
  if (const auto number = qm_base::parse_f64(text)) return finite_or_null(*number);
  return Json(text);
}

// What one anchor gathers from its relations.
struct Gathered {
  std::optional<std::string> value;
  std::optional<std::string> unit;
  std::optional<std::string> date;
  std::map<std::string, std::string> extension_texts;  // ref_range, dosage, ...
  std::optional<std::string> npi;
  std::optional<std::string> provider_name;
  Json cross_claims = Json::array();
};

void gather(Gathered& g, const std::string& predicate, const ExtractionSpan& object) {
  static const std::map<std::string_view, std::string_view> kExtensionOf = {
      {"has_ref_range", "ref_range"}, {"has_flag", "abnormal_flag"}, {"has_dosage", "dosage"},
      {"has_frequency", "frequency"}, {"has_route", "route"},        {"specimen_of", "specimen"}};
  if (predicate == "has_value") {
    g.value = object.text;
  } else if (predicate == "has_unit") {
    g.unit = object.text;
  } else if (predicate == "occurred_on" || predicate == "collected_on") {
    // One slot for both; the later-kept relation in group order wins.
    g.date = object.text;
  } else if (predicate == "ordered_by" || predicate == "performed_by") {
    if (object.entity_type == "NPI") g.npi = object.text;
    if (object.entity_type == "PROVIDER") g.provider_name = object.text;
  } else if (const auto it = kExtensionOf.find(predicate); it != kExtensionOf.end()) {
    g.extension_texts[std::string(it->second)] = object.text;
  }
}

CanonicalNode claim_node(std::string id, std::string_view document_node_id,
                         std::string_view issuer_id, std::string_view subject_ref,
                         std::string subtype, const std::optional<std::string>& date,
                         const std::string& now, Json payload) {
  CanonicalNode node;
  node.id = std::move(id);
  node.node_type = "Claim";
  node.node_class = "Claim";
  node.subject_ref = std::string(subject_ref);
  node.source_resource_type = "DocumentExtraction";
  node.source_resource_id = std::string(document_node_id);
  node.issuer_id = std::string(issuer_id);
  node.ring = "R3";
  node.subtype = std::move(subtype);
  node.time = CanonicalTime{date.value_or(now), date};
  node.payload = std::move(payload);
  node.provenance_level = ProvenanceLevel::Structured;
  return node;
}

}  // namespace

ExtractionResult create_claims_from_extraction(
    std::string_view document_node_id, std::string_view /*extracted_text*/,
    std::span<const ExtractionSpan> spans, std::span<const ExtractionRelation> relations,
    double min_relation_score, std::string_view issuer_id, std::string_view subject_ref,
    const qm_base::Clock& clock) {
  const std::string now = rfc3339_utc(clock.now());
  ExtractionResult result;
  ExtractionDiagnostics& diagnostics = result.diagnostics;

  for (const ExtractionSpan& span : spans) {
    if (classify(span.entity_type) != EntityClass::Unknown) continue;
    auto& unmapped = diagnostics.unmapped_entity_types;
    if (std::find(unmapped.begin(), unmapped.end(), span.entity_type) == unmapped.end()) {
      unmapped.push_back(span.entity_type);
    }
  }

  std::unordered_map<std::string_view, const ExtractionSpan*> span_by_id;
  for (const ExtractionSpan& span : spans) span_by_id[span.id] = &span;
  auto find_span = [&](const std::string& id) -> const ExtractionSpan* {
    const auto it = span_by_id.find(id);
    return it == span_by_id.end() ? nullptr : it->second;
  };

  std::unordered_map<std::string_view, std::vector<const ExtractionRelation*>> groups;
  for (const ExtractionRelation& relation : relations) {
    if (relation.score < min_relation_score) {
      ++diagnostics.low_score_relations_dropped;
      continue;
    }
    if (predicate_role(relation.predicate) == PredicateRole::Unknown) continue;
    groups[relation.subject_id].push_back(&relation);
  }

  std::set<std::string_view> taken_up;
  for (std::size_t position = 0; position < spans.size(); ++position) {
    const ExtractionSpan& anchor = spans[position];
    if (classify(anchor.entity_type) != EntityClass::Anchor) continue;
    static const std::vector<const ExtractionRelation*> kNone;
    const auto group_it = groups.find(anchor.id);
    const auto& group = group_it == groups.end() ? kNone : group_it->second;

    // One relation per single-valued predicate; a better score replaces.
    std::vector<const ExtractionRelation*> kept;
    for (const ExtractionRelation* relation : group) {
      if (!is_single_valued(relation->predicate)) continue;
      const auto it = std::find_if(kept.begin(), kept.end(), [&](const ExtractionRelation* k) {
        return k->predicate == relation->predicate;
      });
      if (it == kept.end()) {
        kept.push_back(relation);
        continue;
      }
      ++diagnostics.conflicting_relations_count;
      if (!(relation->score <= (*it)->score)) *it = relation;
    }

    Gathered g;
    for (const ExtractionRelation* relation : kept) {
      const ExtractionSpan* object = find_span(relation->object_id);
      if (object == nullptr) continue;
      taken_up.insert(object->id);
      gather(g, relation->predicate, *object);
    }
    for (const ExtractionRelation* relation : group) {
      const ExtractionSpan* object = find_span(relation->object_id);
      if (object == nullptr) continue;
      if (relation->predicate == "performed_by") {
        if (object->entity_type == "NPI" && !g.npi) g.npi = object->text;
        if (object->entity_type == "PROVIDER" && !g.provider_name) g.provider_name = object->text;
      } else if (predicate_role(relation->predicate) == PredicateRole::CrossClaim &&
                 classify(object->entity_type) == EntityClass::Anchor) {
        g.cross_claims.push_back(Json{{"predicate", relation->predicate},
                                      {"target_span_id", relation->object_id},
                                      {"score", relation->score}});
      }
    }

    Json extensions{
        {"derived_from", document_node_id},
        {"extraction", Json{{"model_ner", "gliner-relex"}, {"ner_score", anchor.score}}}};
    for (const auto& [key, text] : g.extension_texts) extensions[key] = text;
    if (g.provider_name) extensions["asserted_by_name"] = *g.provider_name;
    if (g.npi) extensions["asserted_by_npi"] = *g.npi;
    if (!g.cross_claims.empty()) extensions["cross_claim_relations"] = g.cross_claims;

    qm_protocol::ClaimPayloadInput input;
    input.status = qm_protocol::PayloadStatus::active;
    input.subject_ref = std::string(subject_ref);
    input.claim_kind = entity_to_claim_kind(anchor.entity_type);
    input.source_kind = (g.npi || g.provider_name) ? qm_protocol::AuthoritySourceKind::clinician
                                                   : qm_protocol::AuthoritySourceKind::patient;
    input.times.effective_start = g.date;
    input.text = anchor.text;
    if (g.value) input.value = statement_value(*g.value);
    input.units = g.unit;
    input.confidence = anchor.score;
    input.evidence_refs = {std::string(document_node_id)};
    input.extensions = std::move(extensions);

    std::string id = std::string(document_node_id) + ":claim:" + std::to_string(position);
    result.edges.push_back(
        DocumentEdge{std::string(document_node_id), id, "derived_from", std::nullopt});
    result.claims.push_back(claim_node(std::move(id), document_node_id, issuer_id, subject_ref,
                                       qm_base::to_lower(anchor.entity_type), g.date, now,
                                       qm_protocol::build_claim_payload(std::move(input))));
  }

  for (const ExtractionSpan& span : spans) {
    if (classify(span.entity_type) == EntityClass::Attribute && !taken_up.contains(span.id)) {
      ++diagnostics.orphan_attribute_count;
    }
  }
  return result;
}

std::vector<CanonicalNode> create_claim_nodes(std::string_view document_node_id,
                                              std::span<const ExtractionEntity> entities,
                                              std::string_view issuer_id,
                                              std::string_view subject_ref,
                                              const qm_base::Clock& clock) {
  const std::string now = rfc3339_utc(clock.now());
  std::vector<CanonicalNode> nodes;
  nodes.reserve(entities.size());
  for (std::size_t position = 0; position < entities.size(); ++position) {
    const ExtractionEntity& entity = entities[position];
    qm_protocol::ClaimPayloadInput input;
    input.status = qm_protocol::PayloadStatus::active;
    input.subject_ref = std::string(subject_ref);
    input.claim_kind = qm_protocol::try_from_str<qm_protocol::ClaimKind>(entity.kind)
                           .value_or(qm_protocol::ClaimKind::other);
    input.source_kind = qm_protocol::AuthoritySourceKind::ai;
    input.asserted_by_ref = std::string(document_node_id);
    input.times.effective_start = entity.date;
    input.text = entity.text;
    for (const Json& coding : entity.codings) {
      const auto system = qm_base::get_str(coding, "system");
      const auto code = qm_base::get_str(coding, "code");
      if (!coding.is_object() || !system || !code) continue;
      std::optional<std::string> display;
      if (const auto d = qm_base::get_str(coding, "display")) display = std::string(*d);
      input.codings.push_back(
          qm_protocol::PayloadCoding{std::string(*system), std::string(*code), std::move(display)});
    }
    if (entity.value) input.value = finite_or_null(*entity.value);
    input.units = entity.units;
    input.confidence = entity.confidence;
    input.evidence_refs = {std::string(document_node_id)};
    input.extensions =
        Json{{"derived_from", document_node_id}, {"source_document", document_node_id}};
    // The span path numbers its claims by span position under the same
    // document; "entity:" keeps the two paths' ids apart.
    nodes.push_back(
        claim_node(std::string(document_node_id) + ":claim:entity:" + std::to_string(position),
                   document_node_id, issuer_id, subject_ref, entity.kind, entity.date, now,
                   qm_protocol::build_claim_payload(std::move(input))));
  }
  return nodes;
}

}  // namespace qm_ingestion
