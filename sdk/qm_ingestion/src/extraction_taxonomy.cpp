// Entity classes, predicate roles and claim kinds of document extraction.
#include "qm_ingestion/extraction_taxonomy.h"

#include <algorithm>
#include <array>

namespace qm_ingestion {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

constexpr std::array<std::string_view, 9> kAnchors = {"ALLERGY",    "SYMPTOM",     "CONDITION",
                                                      "DIAGNOSIS",  "PROCEDURE",   "MEDICATION",
                                                      "VITAL_SIGN", "LAB_ANALYTE", "IMMUNIZATION"};
constexpr std::array<std::string_view, 7> kAttributes = {
    "ROUTE", "DOSAGE", "LAB_UNIT", "LAB_VALUE", "REF_RANGE", "FREQUENCY", "ABNORMAL_FLAG"};
constexpr std::array<std::string_view, 6> kContexts = {
    "NPI", "DATE", "SPECIMEN", "PROVIDER", "REPORT_TIME", "COLLECTION_TIME"};

constexpr std::array<std::string_view, 7> kAttributePredicates = {
    "has_unit",   "has_flag",      "has_value",    "has_route",
    "has_dosage", "has_ref_range", "has_frequency"};
constexpr std::array<std::string_view, 5> kContextPredicates = {
    "ordered_by", "occurred_on", "specimen_of", "collected_on", "performed_by"};
constexpr std::array<std::string_view, 6> kCrossClaimPredicates = {
    "treats", "caused_by", "resolved_by", "evidence_for", "prescribed_for", "diagnosed_with"};

}  // namespace

EntityClass classify(std::string_view entity_type) {
  if (contains(kAnchors, entity_type)) return EntityClass::Anchor;
  if (contains(kAttributes, entity_type)) return EntityClass::Attribute;
  if (contains(kContexts, entity_type)) return EntityClass::Context;
  return EntityClass::Unknown;
}

PredicateRole predicate_role(std::string_view predicate) {
  if (contains(kAttributePredicates, predicate)) return PredicateRole::Attribute;
  if (contains(kContextPredicates, predicate)) return PredicateRole::Context;
  if (contains(kCrossClaimPredicates, predicate)) return PredicateRole::CrossClaim;
  return PredicateRole::Unknown;
}

bool is_single_valued(std::string_view predicate) {
  if (predicate == "performed_by") return false;
  return contains(kAttributePredicates, predicate) || contains(kContextPredicates, predicate);
}

qm_protocol::ClaimKind entity_to_claim_kind(std::string_view entity_type) {
  using K = qm_protocol::ClaimKind;
  if (entity_type == "SYMPTOM") return K::symptom_claim;
  if (entity_type == "CONDITION") return K::condition_claim;
  if (entity_type == "DIAGNOSIS") return K::diagnosis_claim;
  if (entity_type == "ALLERGY") return K::allergy_claim;
  if (entity_type == "MEDICATION") return K::medication_claim;
  if (entity_type == "PROCEDURE") return K::procedure_claim;
  if (entity_type == "LAB_ANALYTE") return K::lab_result_claim;
  if (entity_type == "VITAL_SIGN") return K::vital_claim;
  if (entity_type == "IMMUNIZATION") return K::immunization_claim;
  return K::other;
}

}  // namespace qm_ingestion
