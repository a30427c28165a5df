// Pieces both export builders share: the bundle entry object and the
// nesting bound on the JSON they read.
#pragma once

#include <cstddef>
#include <string>

#include "qm_base/json.h"

namespace qm_fhir::vault_bundles {

// Inputs nested this many levels deep or more are refused: the output is
// built recursively from them, and no real envelope comes near.
inline constexpr std::size_t kRefusedNesting = 128;

// {"fullUrl": full_url, "resource": resource}.
qm_base::Json bundle_entry(std::string full_url, qm_base::Json resource);

}  // namespace qm_fhir::vault_bundles
