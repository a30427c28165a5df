// Decoding service error bodies and the upload headers of a presigned upload.
#include "qm_transport/service_error_bodies.h"

#include <qm_base/json_record.h>

namespace qm_transport {

namespace snapshot_http {

std::optional<ErrorBody> decode_error_body(std::string_view body) {
  auto read = qm_base::read_json_text<ErrorBody>(body);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace snapshot_http

namespace health_id_deletion_http {

std::optional<ErrorBody> decode_error_body(std::string_view body) {
  auto read = qm_base::read_json_text<ErrorBody>(body);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace health_id_deletion_http

std::vector<std::pair<std::string, std::string>> required_header_pairs(
    const qm_base::Json& required_headers) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!required_headers.is_object()) return out;
  for (auto it = required_headers.begin(); it != required_headers.end(); ++it) {
    if (it.value().is_string()) out.emplace_back(it.key(), it.value().get<std::string>());
  }
  return out;
}

}  // namespace qm_transport
