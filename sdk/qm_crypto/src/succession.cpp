// DID succession chains, canonical key-epoch records, the restricted
// canonical JSON of key-derivation parameters and the wrap-set hash.
#include "qm_crypto/succession.h"

#include <qm_base/encoding.h>
#include <qm_base/json.h>
#include <qm_base/unicode.h>
#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"
#include "qm_crypto/vmk_proof.h"

namespace qm_crypto {
namespace {

using Kind = SuccessionError::Kind;
using qm_base::make_unexpected;

constexpr std::string_view kRotationRecord = "rotation_record";
constexpr std::string_view kRecoverySuccession = "recovery_succession";
constexpr std::string_view kKeyEpochStage = "key_epoch_stage";
constexpr std::int64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1

SuccessionError link_error(Kind kind, std::size_t index) { return SuccessionError(kind, index); }
SuccessionError plain_error(Kind kind) { return SuccessionError(kind); }

// The link signature check: a curve-point key, exactly 64 bytes, ordinary
// Ed25519. Anything malformed is simply invalid.
bool link_signature_valid(const Ed25519PublicKey& key, ByteView signature, std::string_view text) {
  if (signature.size() != detail::kEd25519SignatureSize) return false;
  if (!detail::ed25519_is_curve_point(key)) return false;
  return detail::ed25519_verify_ordinary(signature, key, as_bytes(text));
}

bool field_equals(std::string_view record, std::string_view kind, std::string_view key,
                  std::string_view expected) {
  const auto value = succession::record_field(record, kind, key);
  return value && *value == expected;
}

// The proof-key step of a recovery link: nothing when the link may go on,
// otherwise the error that ends the walk.
using ProofStep = std::function<std::optional<SuccessionError>(
    std::uint64_t epoch, const Ed25519PublicKey& named, std::size_t index)>;

SuccessionResult<ActiveIndividual> walk(std::string_view root_did,
                                        const Ed25519PublicKey& root_public_key,
                                        const std::vector<SuccessionLink>& links,
                                        const ProofStep& proof_step) {
  if (succession::did_for_pubkey(root_public_key) != root_did)
    return make_unexpected(plain_error(Kind::RootMismatch));
  ActiveIndividual current{std::string(root_did), root_public_key};

  for (std::size_t i = 0; i < links.size(); ++i) {
    const SuccessionLink& link = links[i];
    if (link.previous_did != current.did)
      return make_unexpected(link_error(Kind::PreviousDidMismatch, i));
    if (succession::did_for_pubkey(link.successor_pubkey) != link.successor_did) {
      return make_unexpected(link_error(Kind::SuccessorDidMismatch, i));
    }
    const std::string_view payload = link.canonical_payload;
    if (!link.stage) {
      if (!field_equals(payload, kRotationRecord, "previous_did", current.did) ||
          !field_equals(payload, kRotationRecord, "successor_did", link.successor_did)) {
        return make_unexpected(link_error(Kind::PayloadUnbound, i));
      }
      if (!link_signature_valid(current.public_key, link.signature, payload)) {
        return make_unexpected(link_error(Kind::LinkSignatureInvalid, i));
      }
    } else {
      const SuccessionStage& stage = *link.stage;
      const std::string epoch_text = std::to_string(stage.vmk_proof_epoch);
      if (!field_equals(payload, kRecoverySuccession, "previous_did", current.did) ||
          !field_equals(payload, kRecoverySuccession, "successor_did", link.successor_did) ||
          !field_equals(payload, kRecoverySuccession, "successor_pubkey",
                        qm_base::hex_encode(link.successor_pubkey)) ||
          !field_equals(payload, kRecoverySuccession, "key_epoch", epoch_text)) {
        return make_unexpected(link_error(Kind::PayloadUnbound, i));
      }
      const auto individual_did =
          succession::record_field(payload, kRecoverySuccession, "individual_did");
      if (!individual_did ||
          !field_equals(stage.stage_payload, kKeyEpochStage, "individual_did", *individual_did) ||
          !field_equals(stage.stage_payload, kKeyEpochStage, "new_epoch", epoch_text) ||
          !field_equals(stage.stage_payload, kKeyEpochStage, "vmk_proof_pubkey",
                        qm_base::hex_encode(stage.vmk_proof_pubkey)) ||
          !link_signature_valid(current.public_key, stage.stage_signature, stage.stage_payload)) {
        return make_unexpected(link_error(Kind::StageUnauthorized, i));
      }
      if (auto failure = proof_step(stage.vmk_proof_epoch, stage.vmk_proof_pubkey, i)) {
        return make_unexpected(*failure);
      }
      if (!link_signature_valid(stage.vmk_proof_pubkey, link.signature, payload)) {
        return make_unexpected(link_error(Kind::LinkSignatureInvalid, i));
      }
    }
    // From here on the successor key is trusted to sign the next link; a key
    // of small order would let anyone forge that signature.
    if (is_weak_public_key(link.successor_pubkey))
      return make_unexpected(plain_error(Kind::InvalidKeyMaterial));
    current = ActiveIndividual{link.successor_did, link.successor_pubkey};
  }
  return current;
}

// UTF-16 code units of a UTF-8 text, for the RFC 8785 key order.
std::u16string utf16_units(std::string_view utf8) {
  std::u16string out;
  for (char32_t cp : qm_base::code_points(utf8)) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool write_jcs(const nlohmann::json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      out += "null";
      return true;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case nlohmann::json::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      if (n > kMaxSafeInteger || n < -kMaxSafeInteger) return false;
      out += std::to_string(n);
      return true;
    }
    case nlohmann::json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(kMaxSafeInteger)) return false;
      out += std::to_string(n);
      return true;
    }
    case nlohmann::json::value_t::string:
      qm_base::write_json_string(out, value.get_ref<const std::string&>());
      return true;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (!write_jcs(element, out)) return false;
      }
      out += ']';
      return true;
    }
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::u16string, const nlohmann::json::object_t::value_type*>> members;
      for (const auto& member : value.get_ref<const nlohmann::json::object_t&>()) {
        members.emplace_back(utf16_units(member.first), &member);
      }
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      bool first = true;
      for (const auto& [units, member] : members) {
        if (!first) out += ',';
        first = false;
        qm_base::write_json_string(out, member->first);
        out += ':';
        if (!write_jcs(member->second, out)) return false;
      }
      out += '}';
      return true;
    }
    default:  // floating point, binary, discarded
      return false;
  }
}

void append_field(crypto_hash_sha256_state& state, std::string_view field) {
  if (field.size() > UINT32_MAX)
    throw qm_base::ProgrammingError("wrap field longer than a 4-byte length");
  std::uint8_t length[4];
  detail::put_be32(length, static_cast<std::uint32_t>(field.size()));
  crypto_hash_sha256_update(&state, length, sizeof length);
  if (!field.empty())
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(field.data()),
                              field.size());
}

}  // namespace

SuccessionError::SuccessionError(Kind kind, std::size_t index, qm_base::SourceLocation where)
    : Error(kind, is_link_case(kind) ? std::to_string(index) : std::string(), where),
      link_index(is_link_case(kind) ? index : 0) {}

namespace succession {

std::string did_for_pubkey(const Ed25519PublicKey& public_key) {
  return DecentralizedId::from_public_key(public_key, DidSubjectClass::Individual, std::string())
      .id;
}

std::optional<std::string_view> record_field(std::string_view record, std::string_view kind,
                                             std::string_view key) {
  if (record.size() <= kind.size() + 1 || !record.starts_with(kind) || record[kind.size()] != ':')
    return std::nullopt;
  std::string_view rest = record.substr(kind.size() + 1);
  while (true) {
    const std::size_t bar = rest.find('|');
    const std::string_view piece = rest.substr(0, bar);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key) return piece.substr(eq + 1);
    if (bar == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(bar + 1);
  }
}

SuccessionResult<ActiveIndividual> verify_chain(std::string_view root_did,
                                                const Ed25519PublicKey& root_public_key,
                                                const std::vector<SuccessionLink>& links,
                                                const EpochVmkLookup& epoch_vmk) {
  const ProofStep step = [&epoch_vmk](std::uint64_t epoch, const Ed25519PublicKey& named,
                                      std::size_t index) -> std::optional<SuccessionError> {
    std::optional<SecretBytes> vmk = epoch_vmk ? epoch_vmk(epoch) : std::nullopt;
    if (!vmk) return std::nullopt;
    const auto derived = vmk_proof::vmk_proof_public_key(ByteView(vmk->data(), vmk->size()));
    if (!derived) return plain_error(Kind::InvalidKeyMaterial);
    if (!ct_equal(*derived, named)) return link_error(Kind::ProofKeyMismatch, index);
    return std::nullopt;
  };
  return walk(root_did, root_public_key, links, step);
}

SuccessionResult<ActiveIndividual> verify_chain_with_proof_keys(
    std::string_view root_did, const Ed25519PublicKey& root_public_key,
    const std::vector<SuccessionLink>& links, const ProofKeyLookup& proof_key) {
  const ProofStep step = [&proof_key](std::uint64_t epoch, const Ed25519PublicKey& named,
                                      std::size_t index) -> std::optional<SuccessionError> {
    const std::optional<Ed25519PublicKey> known = proof_key ? proof_key(epoch) : std::nullopt;
    if (known && !ct_equal(*known, named)) return link_error(Kind::ProofKeyMismatch, index);
    return std::nullopt;
  };
  return walk(root_did, root_public_key, links, step);
}

std::string key_epoch_stage_payload(std::string_view individual_did, std::uint64_t new_epoch,
                                    std::string_view device_did, std::string_view vmk_proof_pubkey,
                                    const std::optional<std::string>& wrap_set_sha256,
                                    const std::optional<std::string>& snapshot_sha256,
                                    const std::optional<std::string>& srp_verifier_sha256,
                                    std::string_view issued_at) {
  auto or_dash = [](const std::optional<std::string>& v) -> std::string_view {
    return v ? std::string_view(*v) : "-";
  };
  std::string out = "key_epoch_stage:individual_did=";
  out.append(individual_did).append("|new_epoch=").append(std::to_string(new_epoch));
  out.append("|device_did=")
      .append(device_did)
      .append("|vmk_proof_pubkey=")
      .append(vmk_proof_pubkey);
  out.append("|wrap_set_sha256=").append(or_dash(wrap_set_sha256));
  out.append("|snapshot_sha256=").append(or_dash(snapshot_sha256));
  out.append("|srp_verifier_sha256=").append(or_dash(srp_verifier_sha256));
  out.append("|issued_at=").append(issued_at);
  return out;
}

std::string key_epoch_stage_withdraw_payload(std::string_view individual_did,
                                             std::uint64_t new_epoch, std::string_view device_did,
                                             std::string_view vmk_proof_pubkey,
                                             std::string_view issued_at) {
  std::string out = "key_epoch_stage_withdraw:individual_did=";
  out.append(individual_did).append("|new_epoch=").append(std::to_string(new_epoch));
  out.append("|device_did=")
      .append(device_did)
      .append("|vmk_proof_pubkey=")
      .append(vmk_proof_pubkey);
  out.append("|issued_at=").append(issued_at);
  return out;
}

std::string device_key_epoch_payload(std::string_view individual_did, std::string_view device_did,
                                     std::uint64_t epoch, std::string_view issued_at) {
  std::string out = "device_key_epoch:individual_did=";
  out.append(individual_did).append("|device_did=").append(device_did);
  out.append("|epoch=").append(std::to_string(epoch)).append("|issued_at=").append(issued_at);
  return out;
}

std::string recovery_succession_payload(std::string_view individual_did,
                                        std::string_view previous_did,
                                        std::string_view successor_did,
                                        std::string_view successor_pubkey,
                                        std::string_view successor_freeze_control_pubkey,
                                        std::uint64_t key_epoch, std::string_view issued_at) {
  std::string out = "recovery_succession:individual_did=";
  out.append(individual_did).append("|previous_did=").append(previous_did);
  out.append("|successor_did=")
      .append(successor_did)
      .append("|successor_pubkey=")
      .append(successor_pubkey);
  out.append("|successor_freeze_control_pubkey=").append(successor_freeze_control_pubkey);
  out.append("|key_epoch=")
      .append(std::to_string(key_epoch))
      .append("|issued_at=")
      .append(issued_at);
  return out;
}

SuccessionResult<std::string> kdf_params_jcs(const nlohmann::json& value) {
  if (value.is_null()) return std::string();
  std::string out;
  if (!write_jcs(value, out)) return make_unexpected(plain_error(Kind::KdfParamsNotCanonical));
  return out;
}

SuccessionResult<std::string> kdf_params_jcs_from_json(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  if (!parsed) return make_unexpected(plain_error(Kind::KdfParamsNotCanonical));
  return kdf_params_jcs(*parsed);
}

std::array<std::uint8_t, 32> wrap_set_sha256(const std::vector<WrapForHash>& wraps) {
  std::vector<const WrapForHash*> order;
  order.reserve(wraps.size());
  for (const auto& wrap : wraps) order.push_back(&wrap);
  std::stable_sort(order.begin(), order.end(), [](const WrapForHash* a, const WrapForHash* b) {
    const int by_method = a->method.compare(b->method);
    if (by_method != 0) return by_method < 0;
    return a->wrapped_key_material.compare(b->wrapped_key_material) < 0;
  });
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (const WrapForHash* wrap : order) {
    append_field(state, wrap->method);
    append_field(state, wrap->wrapped_key_material);
    append_field(state, wrap->kdf_params_canonical_json);
  }
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

}  // namespace succession
}  // namespace qm_crypto
