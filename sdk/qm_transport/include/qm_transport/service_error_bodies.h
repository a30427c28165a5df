// The small JSON objects with which the vault service and the Health ID
// deletion service say why they refused a request, and the upload headers a
// presigned-upload answer asks for.
//
// A body that does not decode (empty, not JSON, another kind of value,
// trailing text, a member twice or of the wrong kind) counts exactly as no
// body; the decode error is not reported.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <qm_base/json.h>
#include <qm_base/record.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm_transport {

namespace snapshot_http {

// The vault service's refusal: its code word, description and, for a
// scheduled Health ID deletion, when it runs. All optional.
struct ErrorBody {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> executes_at;

  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// The record of `body`, or none when it does not decode.
std::optional<ErrorBody> decode_error_body(std::string_view body);

}  // namespace snapshot_http

namespace health_id_deletion_http {

struct ErrorBody {
  std::optional<std::string> error;
  std::optional<std::string> executes_at;

  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

std::optional<ErrorBody> decode_error_body(std::string_view body);

}  // namespace health_id_deletion_http

// The headers of a presigned upload: every member of `required_headers`
// whose value is a string, in member order; nothing when it is not an object.
std::vector<std::pair<std::string, std::string>> required_header_pairs(
    const qm_base::Json& required_headers);

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::snapshot_http::ErrorBody> {
  using R = qm_transport::snapshot_http::ErrorBody;
  static constexpr std::string_view name = "ErrorBody";
  static inline const auto fields = std::tuple{
      qm_base::optional("code", &R::code),
      qm_base::optional("error", &R::error),
      qm_base::optional("executes_at", &R::executes_at),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::health_id_deletion_http::ErrorBody> {
  using R = qm_transport::health_id_deletion_http::ErrorBody;
  static constexpr std::string_view name = "ErrorBody";
  static inline const auto fields = std::tuple{
      qm_base::optional("error", &R::error),
      qm_base::optional("executes_at", &R::executes_at),
  };
};
