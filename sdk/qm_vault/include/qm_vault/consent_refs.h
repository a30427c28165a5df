// The two small consent texts of records that the snapshot rules
// (consent_snapshots.h) leave out: reading the consent reference a record's
// payload carries, and the dedup key of a Terms acceptance snapshot.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qm_base/json.h"

namespace qm_vault {

// The payload's top-level "consent_snapshot_ref" when it is a non-empty JSON
// string (a view into the payload), else nothing.
std::optional<std::string_view> node_consent_ref(const qm_base::Json& payload);

// "consent_snapshot:terms:<subject>:<version>:<sha256>", the three texts as
// given, unescaped.
std::string terms_acceptance_dedup_key(std::string_view subject, std::string_view terms_version,
                                       std::string_view terms_text_sha256);

}  // namespace qm_vault
