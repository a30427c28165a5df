// The small vocabulary of document extraction: which entity types become
// claims (anchors), which describe one (attributes) or give context, and
// what each relation predicate means.
//
// Thread safety: pure lookups over constant tables. Texts compare exactly.
#pragma once

#include <cstdint>
#include <string_view>

#include "qm_protocol/schema_payload.h"

namespace qm_ingestion {

enum class EntityClass : std::uint8_t { Anchor, Attribute, Context, Unknown };
enum class PredicateRole : std::uint8_t { Attribute, Context, CrossClaim, Unknown };

EntityClass classify(std::string_view entity_type);
PredicateRole predicate_role(std::string_view predicate);
// True for the predicates an anchor may carry once: the seven attribute
// predicates and the context ones except "performed_by".
bool is_single_valued(std::string_view predicate);
// The claim kind of an anchor's entity type; `other` for any other type.
qm_protocol::ClaimKind entity_to_claim_kind(std::string_view entity_type);

}  // namespace qm_ingestion
