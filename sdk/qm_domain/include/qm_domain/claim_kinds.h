// Claim kinds, node-type labels and coding systems: the small questions many
// parts of the core ask about the kind of a record.
//
// Which coding-system family a coding's system text names (`code_system`);
// the singular and plural display labels of a claim kind or node type; the
// canonical claim kind, where "diagnosis_claim" and "problem_claim" stand for
// "condition_claim"; whether a claim or moment kind counts as a health entry;
// and the full entry lists. The tables are read once per process from the
// embedded health-domain vocabulary by their own loader; `code_system` also
// walks the crosswalks of `vocab()`.
//
// Thread safety: each table is built once (concurrent first callers wait) and
// never changed; the references and lists handed out live for the process.
// No operation fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm_domain {

// The coding-system family of a system text. The order is part of the
// interface: a family before `Loinc` marks a condition coding.
enum class CodeSystem : std::uint8_t { Icd10Cm, SnomedCt, Loinc, RxNorm, Other };

// Display labels; `one` and `many` may be equal ("Insurance").
struct KindLabel {
  std::string one;
  std::string many;
  bool operator==(const KindLabel&) const = default;
};

struct ClaimKindEntry {
  std::string kind;
  std::string one;
  std::string many;
  bool health_entry = false;
  bool operator==(const ClaimKindEntry&) const = default;
};

struct MomentKindEntry {
  std::string kind;
  bool health_entry = false;
  bool operator==(const MomentKindEntry&) const = default;
};

// The family of a coding's system text: first by the crosswalks' accepted
// system texts (any ASCII case, trimmed), then by a fixed table of ICD-10,
// SNOMED CT and OID texts (with or without "urn:oid:"); `Other` otherwise.
CodeSystem code_system(std::string_view system);

// The labels of a node type ("Signal"), matched exactly; nullptr when none.
const KindLabel* node_type_label(std::string_view node_type);

// The labels of a claim kind, trimmed, canonicalised and ASCII-lower-cased
// first; nullptr when none.
const KindLabel* claim_kind_label(std::string_view kind);

// Every claim kind with labels and health-entry flag, sorted by kind.
const std::vector<ClaimKindEntry>& claim_kind_entries();

// Every moment kind with its health-entry flag, sorted by kind.
const std::vector<MomentKindEntry>& moment_kind_entries();

// "condition_claim" when the trimmed kind is one of the three condition
// names in any ASCII case; otherwise the argument exactly as passed.
std::string canonical_claim_kind(std::string_view kind);

// True when the trimmed kind is one of the three condition names in any ASCII
// case.
bool is_condition_claim_kind(std::string_view kind);

// The health-entry flag of a claim kind (trimmed, canonicalised, lower-cased);
// false when no entry lists it.
bool is_health_entry_claim_kind(std::string_view kind);

// The health-entry flag of a moment kind (trimmed only, exact); false when no
// entry lists it.
bool is_health_entry_moment_kind(std::string_view kind);

}  // namespace qm_domain
