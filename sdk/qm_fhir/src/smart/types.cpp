// SMART authorisation records: the PKCE request constructor and the JSON
// form of secret text members.
#include "qm_fhir/smart/types.h"

#include <span>

namespace qm_fhir::smart {
namespace {

qm_base::Result<qm_base::SecretBytes, qm_base::JsonError> read_secret(
    const qm_base::JsonNode& node) {
  const auto text = qm_base::as_str(node.value());
  if (!text) return qm_base::make_unexpected(qm_base::json_invalid_type(node.value(), "a string"));
  return qm_base::SecretBytes::from_string(*text);
}

void write_secret(qm_base::JsonWriter& writer, const qm_base::SecretBytes& secret) {
  const std::span<const std::uint8_t> bytes = secret.span();
  writer.string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

qm_base::JsonCodec<qm_base::SecretBytes> secret_text_json() {
  return {&read_secret, &write_secret};
}

AuthorizeParams AuthorizeParams::new_pkce_s256(std::string_view client_id,
                                               std::string_view redirect_uri,
                                               std::string_view scope, std::string_view state,
                                               std::string_view aud,
                                               std::string_view code_challenge) {
  return AuthorizeParams{"code",
                         std::string(client_id),
                         std::string(redirect_uri),
                         std::string(scope),
                         std::string(state),
                         std::string(aud),
                         std::string(code_challenge),
                         "S256"};
}

}  // namespace qm_fhir::smart
