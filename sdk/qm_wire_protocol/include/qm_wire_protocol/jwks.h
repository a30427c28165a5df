// Published verification keys of capability tokens, as a JSON Web Key Set
// (RFC 7517) of Ed25519 keys (RFC 8037): {"keys":[{"kty":"OKP",
// "crv":"Ed25519","kid":...,"x":...}, ...]}.
//
// Loading a set refuses keys of small order: under such a key the ordinary
// Ed25519 check accepts signatures that nobody made.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/error.h>
#include <qm_base/record.h>
#include <qm_base/result.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_wire_protocol {

enum class JwkDecodeErrorKind : std::uint8_t { InvalidBase64, WrongKeyLength };
enum class JwkSetErrorKind : std::uint8_t { Unreadable, SmallOrderKey };

}  // namespace qm_wire_protocol

template <>
struct qm_base::ErrorCases<qm_wire_protocol::JwkDecodeErrorKind> {
  using K = qm_wire_protocol::JwkDecodeErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidBase64, "invalid_base64", "x field is not valid base64url"},
      {K::WrongKeyLength, "wrong_key_length", "decoded key is not 32 bytes"},
  };
};

template <>
struct qm_base::ErrorCases<qm_wire_protocol::JwkSetErrorKind> {
  using K = qm_wire_protocol::JwkSetErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Unreadable, "unreadable", "key set could not be read: {}"},
      {K::SmallOrderKey, "small_order_key", "key set holds a key of small order: {}"},
  };
};

namespace qm_wire_protocol {

struct JwkDecodeError : qm_base::Error<JwkDecodeErrorKind> {
  using Error::Error;
};
struct JwkSetError : qm_base::Error<JwkSetErrorKind> {
  using Error::Error;
};

struct Jwk {
  std::string kty;
  std::string crv;
  std::string kid;
  std::string x;  // base64url without padding
  std::optional<std::string> alg;
  std::optional<std::string> use;

  // The 32 key bytes of `x`.
  qm_base::Result<std::array<std::uint8_t, 32>, JwkDecodeError> public_key_bytes() const;
};

struct JwkSet {
  std::vector<Jwk> keys;

  // Reads a key set and refuses it when a key decodes to a point of small
  // order (SmallOrderKey, naming its kid).
  static qm_base::Result<JwkSet, JwkSetError> from_json(std::string_view text);
  // The first key whose kid has exactly these bytes.
  const Jwk* find(std::string_view kid) const;
};

}  // namespace qm_wire_protocol

template <>
struct qm_base::RecordFields<qm_wire_protocol::Jwk> {
  using R = qm_wire_protocol::Jwk;
  static constexpr std::string_view name = "Jwk";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("kty", &R::kty), qm_base::required("crv", &R::crv),
      qm_base::required("kid", &R::kid), qm_base::required("x", &R::x),
      qm_base::optional("alg", &R::alg), qm_base::optional("use", &R::use),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::JwkSet> {
  using R = qm_wire_protocol::JwkSet;
  static constexpr std::string_view name = "JwkSet";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{qm_base::required("keys", &R::keys)};
};
