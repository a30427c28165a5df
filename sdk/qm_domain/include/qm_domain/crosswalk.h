// Code crosswalks: maps from the codes of one outside coding system (ICD-10-CM,
// SNOMED CT, LOINC, RxNorm) onto health domains and body places.
//
// Four crosswalks are embedded as JSON documents and parsed once, when the
// shared vocabulary is first built (vocabulary.h keeps them in the order
// ICD-10-CM, SNOMED CT, LOINC, RxNorm). A crosswalk answers three questions:
// does it accept a coding-system text (`accepts`), which row does a code match
// (`lookup`), and does it know the code at all, placed or not (`knows`).
// This header also holds the coding-system texts the core recognises, so that
// each is written in exactly one place.
//
// Thread safety: a parsed Crosswalk is immutable; any number of threads may
// ask it questions at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_domain/health_domain.h"

namespace qm_domain {

// The FHIR system URIs of the coding systems the core knows.
namespace fhir_system {
inline constexpr std::string_view kIcd10Cm = "http://hl7.org/fhir/sid/icd-10-cm";
inline constexpr std::string_view kSnomedCt = "http://snomed.info/sct";
inline constexpr std::string_view kLoinc = "http://loinc.org";
inline constexpr std::string_view kRxNorm = "http://www.nlm.nih.gov/research/umls/rxnorm";
inline constexpr std::string_view kIcd10 = "http://hl7.org/fhir/sid/icd-10";
inline constexpr std::string_view kCvx = "http://hl7.org/fhir/sid/cvx";
}  // namespace fhir_system

// The ids of the four embedded health-domain crosswalks.
inline constexpr std::string_view kIcd10CmCrosswalkId = "QM_Crosswalk_ICD10CM_HealthDomain";
inline constexpr std::string_view kSnomedCtCrosswalkId = "QM_Crosswalk_SNOMEDCT_HealthDomain";
inline constexpr std::string_view kLoincCrosswalkId = "QM_Crosswalk_LOINC_HealthDomain";
inline constexpr std::string_view kRxNormCrosswalkId = "QM_Crosswalk_RxNorm_HealthDomain";

// One placed row of a crosswalk document. `code`, `prefix`, `low` and `high`
// are present when the row has that key as text, copied as written.
struct CrosswalkEntry {
  std::optional<std::string> code;
  std::optional<std::string> prefix;
  std::optional<std::string> low;
  std::optional<std::string> high;
  HealthDomain primary = HealthDomain::Unplaced;
  std::vector<HealthDomain> secondary;  // document order
  std::vector<BodyPlace> places;        // document order
};

// A parsed crosswalk document.
struct Crosswalk {
  std::string crosswalk_id;
  std::string source_system;    // empty when absent
  std::string mapping_version;  // empty when absent
  // Every accepted written form of the coding system, ASCII-lower-cased, in
  // document order.
  std::vector<std::string> source_system_uris;
  // Rows with a "primary", in document order (most specific first).
  std::vector<CrosswalkEntry> entries;
  // Codes that the mapping examined and placed nowhere, in document order.
  std::vector<std::string> known_unplaced;
  // True when rows match by ICD prefix and category range instead of by code.
  bool icd_category = false;

  // Parses a built-in crosswalk document. Returns the crosswalk; throws
  // qm_base::ProgrammingError with a fixed message ("crosswalk parses: ...",
  // "entries", "crosswalk_id", "primary", "crosswalk names unknown domain
  // \"x\"", "unknown place x") when the document breaks a rule. Never given
  // outside input.
  static Crosswalk parse(std::string_view text);

  // True when the system, trimmed of Unicode white space and ASCII-lower-cased,
  // equals one of `source_system_uris`.
  bool accepts(std::string_view system) const;

  // The entry that the code matches, or nullptr when the system is not
  // accepted or no row matches. The pointer borrows from this crosswalk.
  // Exact mode compares the trimmed code byte for byte; ICD category mode
  // upper-cases it, removes dots and tests prefixes and category ranges in
  // document order.
  const CrosswalkEntry* lookup(std::string_view system, std::string_view code) const;

  // True when the system is accepted and the code either matches a row or is
  // listed as known but unplaced (trimmed, exact).
  bool knows(std::string_view system, std::string_view code) const;
};

}  // namespace qm_domain
