// Extraction to claims: what the document-extraction model found in a
// document (typed spans and scored relations, or entities already typed as
// claims) becomes Claim nodes tied to the document node, with diagnostics on
// how clean the extraction was.
//
// Claim ids: the span path numbers its claims "<document>:claim:<span
// position>"; the entity path "<document>:claim:entity:<position>", so that
// claims of both paths for one document never share an id.
//
// Thread safety: pure functions (the clock aside).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/time.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

struct ExtractionSpan {
  std::string id;
  std::string text;
  std::string entity_type;
  double score = 0.0;
  std::uint64_t char_start = 0;
  std::uint64_t char_end = 0;

  friend bool operator==(const ExtractionSpan&, const ExtractionSpan&) = default;
};

struct ExtractionRelation {
  std::string subject_id;
  std::string predicate;
  std::string object_id;
  double score = 0.0;

  friend bool operator==(const ExtractionRelation&, const ExtractionRelation&) = default;
};

struct ExtractionEntity {
  std::string kind;
  std::string text;
  std::optional<double> value;
  std::optional<std::string> units;
  std::optional<std::string> date;
  std::vector<qm_base::Json> codings;
  double confidence = 0.0;

  friend bool operator==(const ExtractionEntity&, const ExtractionEntity&) = default;
};

struct ExtractionDiagnostics {
  std::uint32_t orphan_attribute_count = 0;
  std::uint32_t conflicting_relations_count = 0;
  std::uint32_t low_score_relations_dropped = 0;
  std::vector<std::string> unmapped_entity_types;

  friend bool operator==(const ExtractionDiagnostics&, const ExtractionDiagnostics&) = default;
};

struct DocumentEdge {
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;  // always "derived_from"
  std::optional<double> confidence;

  friend bool operator==(const DocumentEdge&, const DocumentEdge&) = default;
};

struct ExtractionResult {
  std::vector<CanonicalNode> claims;  // in span order
  std::vector<DocumentEdge> edges;    // one per claim, same order
  ExtractionDiagnostics diagnostics;
};

// Claims from raw spans and relations: one per anchor span, with the
// attribute and context spans its relations point to folded in. Relations
// scored below `min_relation_score` are dropped and counted. `extracted_text`
// is not used.
ExtractionResult create_claims_from_extraction(
    std::string_view document_node_id, std::string_view extracted_text,
    std::span<const ExtractionSpan> spans, std::span<const ExtractionRelation> relations,
    double min_relation_score, std::string_view issuer_id, std::string_view subject_ref,
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

// One claim per entity, in order.
std::vector<CanonicalNode> create_claim_nodes(
    std::string_view document_node_id, std::span<const ExtractionEntity> entities,
    std::string_view issuer_id, std::string_view subject_ref,
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

}  // namespace qm_ingestion

template <>
struct qm_base::RecordFields<qm_ingestion::ExtractionSpan> {
  using R = qm_ingestion::ExtractionSpan;
  static constexpr std::string_view name = "ExtractionSpan";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("text", &R::text),
      qm_base::required("entity_type", &R::entity_type),
      qm_base::required("score", &R::score),
      qm_base::required("char_start", &R::char_start),
      qm_base::required("char_end", &R::char_end),
  };
};

template <>
struct qm_base::RecordFields<qm_ingestion::ExtractionRelation> {
  using R = qm_ingestion::ExtractionRelation;
  static constexpr std::string_view name = "ExtractionRelation";
  static inline const auto fields = std::tuple{
      qm_base::required("subject_id", &R::subject_id),
      qm_base::required("predicate", &R::predicate),
      qm_base::required("object_id", &R::object_id),
      qm_base::required("score", &R::score),
  };
};

template <>
struct qm_base::RecordFields<qm_ingestion::ExtractionEntity> {
  using R = qm_ingestion::ExtractionEntity;
  static constexpr std::string_view name = "ExtractionEntity";
  static inline const auto fields = std::tuple{
      qm_base::required("kind", &R::kind),
      qm_base::required("text", &R::text),
      qm_base::optional("value", &R::value),
      qm_base::optional("units", &R::units),
      qm_base::optional("date", &R::date),
      qm_base::required("codings", &R::codings),
      qm_base::required("confidence", &R::confidence),
  };
};

template <>
struct qm_base::RecordFields<qm_ingestion::ExtractionDiagnostics> {
  using R = qm_ingestion::ExtractionDiagnostics;
  static constexpr std::string_view name = "ExtractionDiagnostics";
  static inline const auto fields = std::tuple{
      qm_base::required("orphan_attribute_count", &R::orphan_attribute_count),
      qm_base::required("conflicting_relations_count", &R::conflicting_relations_count),
      qm_base::required("low_score_relations_dropped", &R::low_score_relations_dropped),
      qm_base::required("unmapped_entity_types", &R::unmapped_entity_types),
  };
};
