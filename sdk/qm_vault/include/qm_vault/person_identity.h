// Which decentralised identifiers a Person record names: its identity
// bindings of kind "did" and its identifiers of system "did". Comparisons are
// exact bytes: no case folding, no trimming.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"

namespace qm_vault {

// True when a binding {"kind": "did", "did": identity} or an identifier
// {"system": "did", "value": identity} names the identity.
bool person_is_bound_to(const qm_base::Json& person_payload, std::string_view identity);

// The identities named, bindings first, then identifiers; repeats kept.
std::vector<std::string> person_identities(const qm_base::Json& person_payload);

}  // namespace qm_vault
