// The canonical JSON writer of the cryptography core.
//
// One text per JSON value, so that a value can be signed, hashed or bound into
// associated data and checked again after it has passed through other JSON
// writers: no white space, object members in ascending bytewise key order,
// keys written unescaped, strings with the short escapes, doubles in their
// shortest round-trip form ("1.0", "1e+16", "1e-6"), non-finite doubles as
// null. Pure and thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace qm_crypto {

// Returns the canonical text of the value. Cannot fail.
std::string canonical_json(const nlohmann::json& value);

}  // namespace qm_crypto
