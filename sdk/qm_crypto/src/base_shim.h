// Interim private stand-ins for qm_base facilities whose declarations are on
// main but whose implementations have not landed yet (encodings, Unicode case
// mapping and White_Space, RFC 3339 time text, strict JSON parsing, JSON
// number and string text). Names and behaviour follow the qm_base headers so
// that switching over is a rename from shim:: to qm_base::; this file then goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qm_base/result.h>

#include "qm_crypto/bytes.h"

namespace qm_crypto::shim {

std::string hex_encode(ByteView bytes);
std::optional<Bytes> hex_decode(std::string_view text);
std::string base64_encode(ByteView bytes);
std::optional<Bytes> base64_decode(std::string_view text);
std::string base58_encode(ByteView bytes);

std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
bool is_white_space(char32_t cp);
struct DecodedCodePoint {
  char32_t code_point = 0;
  std::size_t length = 0;
};
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes, std::size_t pos);
std::string_view trim_white_space(std::string_view utf8);

// The current UTC time, RFC 3339, "+00:00", fraction digits as needed (3/6/9).
std::string now_rfc3339_auto();
std::string format_rfc3339_auto(std::int64_t seconds, std::uint32_t nanos);

struct JsonError {
  std::string message;
};
// Nesting at most 128; repeated keys of the top-level object are listed in
// `repeated_top_level_keys` when given.
qm_base::Result<nlohmann::json, JsonError> parse_json(std::string_view text,
                                                      std::vector<std::string>* repeated_top_level_keys = nullptr);
std::string json_number_text(double x);
void write_json_string(std::string& out, std::string_view text);

}  // namespace qm_crypto::shim
