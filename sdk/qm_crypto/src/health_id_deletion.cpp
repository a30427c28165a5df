// Health ID deletion: canonical request, cancel, receipt and tombstone texts,
// the request field canonicalisations, the tombstone key and the checks of
// receipts and tombstones.
#include "qm_crypto/health_id_deletion.h"

#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include <algorithm>

#include "internal.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/health_id_deletion_json.h"
#include "qm_crypto/vault_crypto.h"

namespace qm_crypto {
namespace {

using Error = HealthIdDeletionError;
using Kind = HealthIdDeletionError::Kind;
using qm_base::make_unexpected;

constexpr std::string_view kRequestKind = "health_id_delete";
constexpr std::string_view kTombstoneKeySalt = "zp-health-id-delete-tombstone-v1";
constexpr std::string_view kTombstoneKeyInfo = "tombstone-key";
constexpr std::size_t kUuidLength = 36;

Error error(Kind kind) { return Error(kind); }
Error invalid_input(std::string detail) { return Error::invalid_input(std::move(detail)); }

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A signature given as hex text, valid only when the key is a curve point,
// the hex decodes to exactly 64 bytes and the strict Ed25519 check passes.
bool strict_hex_signature_valid(const Ed25519PublicKey& key, std::string_view signature_hex,
                                std::string_view text) {
  if (!detail::ed25519_is_curve_point(key)) return false;
  const auto signature = qm_base::hex_decode(signature_hex);
  if (!signature || signature->size() != detail::kEd25519SignatureSize) return false;
  return detail::ed25519_verify_strict(*signature, key, as_bytes(text));
}

// The pinned key of the kid (first match only) and the signature over the
// text under it.
HealthIdDeletionResult<void> check_receipt_key(const std::vector<PinnedReceiptKey>& pinned,
                                               std::string_view kid, std::string_view signature_hex,
                                               std::string_view text) {
  const auto it = std::find_if(pinned.begin(), pinned.end(),
                               [kid](const PinnedReceiptKey& k) { return k.kid == kid; });
  if (it == pinned.end()) return make_unexpected(error(Kind::UnpinnedReceiptKey));
  if (!strict_hex_signature_valid(it->public_key, signature_hex, text)) {
    return make_unexpected(error(Kind::ReceiptKeySignatureInvalid));
  }
  return {};
}

std::optional<Ed25519PublicKey> decode_key(std::string_view hex) {
  const auto bytes = qm_base::hex_decode(hex);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Ed25519PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::optional<SuccessionLink> to_succession_link(const TombstoneChainLink& in) {
  SuccessionLink link;
  link.previous_did = in.previous_did;
  link.successor_did = in.successor_did;
  const auto successor = decode_key(in.successor_pubkey_hex);
  if (!successor) return std::nullopt;
  link.successor_pubkey = *successor;
  link.canonical_payload = in.canonical_payload.value_or(std::string());
  auto signature = qm_base::hex_decode(in.signature_hex);
  if (!signature) return std::nullopt;
  link.signature = std::move(*signature);
  if (in.key_epoch) {
    if (!in.vmk_proof_pubkey_hex || !in.stage_payload || !in.stage_signature_hex)
      return std::nullopt;
    SuccessionStage stage;
    stage.vmk_proof_epoch = *in.key_epoch;
    const auto proof_key = decode_key(*in.vmk_proof_pubkey_hex);
    if (!proof_key) return std::nullopt;
    stage.vmk_proof_pubkey = *proof_key;
    stage.stage_payload = *in.stage_payload;
    auto stage_signature = qm_base::hex_decode(*in.stage_signature_hex);
    if (!stage_signature) return std::nullopt;
    stage.stage_signature = std::move(*stage_signature);
    link.stage = std::move(stage);
  }
  return link;
}

using ChainWalk = std::function<SuccessionResult<ActiveIndividual>(
    std::string_view, const Ed25519PublicKey&, const std::vector<SuccessionLink>&)>;

HealthIdDeletionResult<VerifiedTombstone> verify_tombstone_with(
    const Tombstone& tombstone, const std::vector<PinnedReceiptKey>& pinned,
    std::string_view individual_did, std::string_view trusted_did,
    const Ed25519PublicKey& trusted_public_key, ByteView tombstone_key, const ChainWalk& walk) {
  if (tombstone.version != 1) return make_unexpected(error(Kind::UnsupportedTombstoneVersion));
  const std::string text = tombstone.signing_payload();
  QM_TRY(check_receipt_key(pinned, tombstone.kid, tombstone.signature_hex, text));
  const auto request = health_id_deletion::parse_request(tombstone.request);
  if (!request) return make_unexpected(error(Kind::NotDeletePayload));
  if (request->individual_did != individual_did) return make_unexpected(error(Kind::OtherHealthId));
  if (!ct_equal(as_bytes(request->tombstone_key), as_bytes(qm_base::hex_encode(tombstone_key)))) {
    return make_unexpected(error(Kind::OtherTombstoneKey));
  }

  std::vector<SuccessionLink> links;
  if (tombstone.succession_chain) {
    for (const auto& in : tombstone.succession_chain->links) {
      auto link = to_succession_link(in);
      if (!link) {
        return make_unexpected(
            Error::succession_chain(SuccessionError(SuccessionError::Kind::InvalidKeyMaterial)));
      }
      links.push_back(std::move(*link));
    }
  }

  std::size_t start = 0;
  if (!links.empty() && links.front().previous_did != trusted_did) {
    const auto trusted = std::find_if(links.begin(), links.end(), [&](const SuccessionLink& link) {
      return link.successor_did == trusted_did && link.successor_pubkey == trusted_public_key;
    });
    if (trusted == links.end()) return make_unexpected(error(Kind::TrustedKeyNotInChain));
    start = static_cast<std::size_t>(trusted - links.begin()) + 1;
  }
  links.erase(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(start));

  const auto active = walk(trusted_did, trusted_public_key, links);
  if (!active) return make_unexpected(Error::succession_chain(active.error()));

  if (!strict_hex_signature_valid(active->public_key, tombstone.request_signature_hex,
                                  tombstone.request)) {
    return make_unexpected(error(Kind::RequestSignatureInvalid));
  }
  return VerifiedTombstone{request->request_id, request->mode, tombstone.receipt_id,
                           tombstone.completed_on, active->did};
}

// Reads one record from its JSON text; a failure is InvalidInput carrying the
// reader's complaint.
template <class T>
HealthIdDeletionResult<T> read_record(std::string_view text) {
  return qm_base::read_json_text<T>(text).map_error(
      [](const qm_base::JsonError& e) { return invalid_input(e.message()); });
}

}  // namespace

std::string_view to_text(DeletionMode mode) {
  return mode == DeletionMode::Retire ? "retire" : "settings";
}

std::string ScheduledReceipt::signing_payload() const {
  return health_id_deletion::scheduled_receipt_payload(request_id, request_hash, mode, requested_at,
                                                       executes_at);
}

std::string CompletionReceipt::signing_payload() const {
  std::string out = "health_id_delete_receipt:kind=complete|receipt_id=";
  out.append(receipt_id)
      .append("|request_hash=")
      .append(request_hash)
      .append("|mode=")
      .append(mode);
  out.append("|requested_on=").append(requested_on).append("|executed_on=").append(executed_on);
  out.append("|completed_on=").append(completed_on).append("|rows=").append(std::to_string(rows));
  out.append("|objects=").append(std::to_string(objects));
  out.append("|external_acks=").append(std::to_string(external_acks));
  out.append("|backups_expire_on=").append(backups_expire_on);
  return out;
}

std::string Tombstone::signing_payload() const {
  return health_id_deletion::tombstone_payload(request, request_signature_hex, receipt_id,
                                               completed_on);
}

HealthIdDeletionResult<ScheduledReceipt> ScheduledReceipt::from_json(std::string_view text) {
  return read_record<ScheduledReceipt>(text);
}

HealthIdDeletionResult<CompletionReceipt> CompletionReceipt::from_json(std::string_view text) {
  return read_record<CompletionReceipt>(text);
}

HealthIdDeletionResult<Tombstone> Tombstone::from_json(std::string_view text) {
  return read_record<Tombstone>(text);
}

DeletionState parse_deletion_state(std::string_view text) {
  if (text == "scheduled") return DeletionState::Scheduled;
  if (text == "cancelled") return DeletionState::Cancelled;
  if (text == "executing") return DeletionState::Executing;
  if (text == "purging_objects") return DeletionState::PurgingObjects;
  if (text == "erasing_rows") return DeletionState::ErasingRows;
  if (text == "complete") return DeletionState::Complete;
  return DeletionState::Unrecognized;
}

namespace health_id_deletion {

std::string health_id_delete_payload(std::string_view individual_did, std::string_view request_id,
                                     DeletionMode mode,
                                     const std::optional<std::string>& handover_id,
                                     std::string_view tombstone_key, std::string_view challenge,
                                     std::string_view issued_at) {
  std::string out = "health_id_delete:individual_did=";
  out.append(individual_did)
      .append("|request_id=")
      .append(request_id)
      .append("|mode=")
      .append(to_text(mode));
  out.append("|handover_id=")
      .append(handover_id ? std::string_view(*handover_id) : std::string_view("-"));
  out.append("|tombstone_key=").append(tombstone_key).append("|challenge=").append(challenge);
  out.append("|issued_at=").append(issued_at);
  return out;
}

std::optional<DeletionRequest> parse_request(std::string_view text) {
  auto field = [text](std::string_view key) {
    return succession::record_field(text, kRequestKind, key);
  };
  const auto individual_did = field("individual_did");
  const auto request_id = field("request_id");
  const auto mode = field("mode");
  const auto handover_id = field("handover_id");
  const auto tombstone_key = field("tombstone_key");
  const auto challenge = field("challenge");
  const auto issued_at = field("issued_at");
  if (!individual_did || !request_id || !mode || !handover_id || !tombstone_key || !challenge ||
      !issued_at) {
    return std::nullopt;
  }
  DeletionRequest request;
  if (*mode == "settings") {
    request.mode = DeletionMode::Settings;
  } else if (*mode == "retire") {
    request.mode = DeletionMode::Retire;
  } else {
    return std::nullopt;
  }
  request.individual_did = std::string(*individual_did);
  request.request_id = std::string(*request_id);
  if (*handover_id != "-") request.handover_id = std::string(*handover_id);
  request.tombstone_key = std::string(*tombstone_key);
  request.challenge = std::string(*challenge);
  request.issued_at = std::string(*issued_at);
  if (health_id_delete_payload(request.individual_did, request.request_id, request.mode,
                               request.handover_id, request.tombstone_key, request.challenge,
                               request.issued_at) != text) {
    return std::nullopt;
  }
  return request;
}

std::string health_id_delete_cancel_payload(std::string_view individual_did,
                                            const std::optional<std::string>& request_id,
                                            std::string_view issued_at) {
  std::string out = "health_id_delete_cancel:individual_did=";
  out.append(individual_did).append("|request_id=");
  out.append(request_id ? std::string_view(*request_id) : std::string_view("-"));
  out.append("|issued_at=").append(issued_at);
  return out;
}

HealthIdDeletionResult<std::string> canonical_request_id(std::string_view text) {
  std::string id = qm_base::ascii_lower(qm_base::trim_white_space(text));
  bool ok = id.size() == kUuidLength && id[14] == '4';
  for (std::size_t i = 0; ok && i < id.size(); ++i) {
    ok = (i == 8 || i == 13 || i == 18 || i == 23) ? id[i] == '-' : is_hex_digit(id[i]);
  }
  if (!ok) return make_unexpected(invalid_input("request_id must be a UUIDv4"));
  return id;
}

HealthIdDeletionResult<std::optional<std::string>> canonical_handover_id(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  const std::string_view trimmed = qm_base::trim_white_space(*text);
  if (trimmed.empty() || trimmed == "-") return std::optional<std::string>();
  if (trimmed.find('|') != std::string_view::npos) {
    return make_unexpected(invalid_input("handover_id must not contain '|'"));
  }
  return std::optional<std::string>(std::string(trimmed));
}

HealthIdDeletionResult<std::string> canonical_hex(std::string_view text, std::size_t byte_count,
                                                  std::string_view message) {
  std::string hex = qm_base::ascii_lower(qm_base::trim_white_space(text));
  if (byte_count > hex.max_size() / 2 || hex.size() != 2 * byte_count ||
      !std::all_of(hex.begin(), hex.end(), is_hex_digit)) {
    return make_unexpected(invalid_input(std::string(message)));
  }
  return hex;
}

std::string request_hash_hex(std::string_view request_text) {
  return hash_sha256(as_bytes(request_text));
}

HealthIdDeletionResult<SecretBytes> tombstone_key(ByteView vmk) {
  if (vmk.size() != kKeySize) return make_unexpected(error(Kind::VmkLength));
  return hkdf_sha256_32(vmk, as_bytes(kTombstoneKeySalt), as_bytes(kTombstoneKeyInfo));
}

std::string tombstone_key_digest_hex(ByteView tombstone_key) { return hash_sha256(tombstone_key); }

std::string scheduled_receipt_payload(std::string_view request_id, std::string_view request_hash,
                                      std::string_view mode, std::string_view requested_at,
                                      std::string_view executes_at) {
  std::string out = "health_id_delete_receipt:kind=scheduled|request_id=";
  out.append(request_id)
      .append("|request_hash=")
      .append(request_hash)
      .append("|mode=")
      .append(mode);
  out.append("|requested_at=").append(requested_at).append("|executes_at=").append(executes_at);
  return out;
}

std::string tombstone_payload(std::string_view request, std::string_view request_signature_hex,
                              std::string_view receipt_id, std::string_view completed_on) {
  std::string out = "health_id_delete_tombstone:v=1|request_sha256=";
  out.append(request_hash_hex(request))
      .append("|request_signature_hex=")
      .append(request_signature_hex);
  out.append("|receipt_id=").append(receipt_id).append("|completed_on=").append(completed_on);
  return out;
}

HealthIdDeletionResult<void> verify_scheduled_receipt(
    const ScheduledReceipt& receipt, const std::vector<PinnedReceiptKey>& pinned,
    const std::optional<std::string>& request_text) {
  if (receipt.kind != "scheduled") return make_unexpected(error(Kind::ReceiptMismatch));
  QM_TRY(check_receipt_key(pinned, receipt.kid, receipt.signature_hex, receipt.signing_payload()));
  if (request_text) {
    const auto request = parse_request(*request_text);
    if (!request) return make_unexpected(error(Kind::NotDeletePayload));
    if (receipt.request_hash != request_hash_hex(*request_text) ||
        receipt.request_id != request->request_id || receipt.mode != to_text(request->mode)) {
      return make_unexpected(error(Kind::ReceiptMismatch));
    }
  }
  return {};
}

HealthIdDeletionResult<void> verify_completion_receipt(
    const CompletionReceipt& receipt, const std::vector<PinnedReceiptKey>& pinned,
    const std::optional<std::string>& request_text) {
  if (receipt.kind != "complete") return make_unexpected(error(Kind::ReceiptMismatch));
  QM_TRY(check_receipt_key(pinned, receipt.kid, receipt.signature_hex, receipt.signing_payload()));
  if (request_text && receipt.request_hash != request_hash_hex(*request_text)) {
    return make_unexpected(error(Kind::ReceiptMismatch));
  }
  return {};
}

HealthIdDeletionResult<VerifiedTombstone> verify_tombstone(
    const Tombstone& tombstone, const std::vector<PinnedReceiptKey>& pinned,
    std::string_view individual_did, std::string_view trusted_did,
    const Ed25519PublicKey& trusted_public_key, ByteView tombstone_key,
    const succession::EpochVmkLookup& epoch_vmk) {
  return verify_tombstone_with(tombstone, pinned, individual_did, trusted_did, trusted_public_key,
                               tombstone_key,
                               [&epoch_vmk](std::string_view did, const Ed25519PublicKey& key,
                                            const std::vector<SuccessionLink>& links) {
                                 return succession::verify_chain(did, key, links, epoch_vmk);
                               });
}

HealthIdDeletionResult<VerifiedTombstone> verify_tombstone_with_proof_keys(
    const Tombstone& tombstone, const std::vector<PinnedReceiptKey>& pinned,
    std::string_view individual_did, std::string_view trusted_did,
    const Ed25519PublicKey& trusted_public_key, ByteView tombstone_key,
    const succession::ProofKeyLookup& proof_key) {
  return verify_tombstone_with(
      tombstone, pinned, individual_did, trusted_did, trusted_public_key, tombstone_key,
      [&proof_key](std::string_view did, const Ed25519PublicKey& key,
                   const std::vector<SuccessionLink>& links) {
        return succession::verify_chain_with_proof_keys(did, key, links, proof_key);
      });
}

}  // namespace health_id_deletion
}  // namespace qm_crypto
