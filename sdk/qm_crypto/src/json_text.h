// Parsing JSON text from outside with a nesting limit, so that hostile input
// never recurses without bound, and with the names of repeated members of the
// top-level object reported for the strict record readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qm_base/result.h>

namespace qm_crypto::detail {

inline constexpr int kMaxJsonDepth = 128;

// Parses one JSON text (white space around it allowed). Returns the value, or
// the parser's message. When `repeated_top_level_keys` is given, it receives
// each member name that appears more than once in the top-level object.
qm_base::Result<nlohmann::json, std::string> parse_json(std::string_view text,
                                                        std::vector<std::string>* repeated_top_level_keys = nullptr);

}  // namespace qm_crypto::detail
