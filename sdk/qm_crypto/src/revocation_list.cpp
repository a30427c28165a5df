// The device revocation list: JSON wire form, canonical string, verification
// against the Health ID's key, supersession, lookups and signing of the next
// version.
#include "qm_crypto/revocation_list.h"

#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <array>

#include "internal.h"
#include "qm_crypto/revocation_list_json.h"

namespace qm_crypto {
namespace {

using Error = RevocationListError;
using qm_base::make_unexpected;

constexpr std::size_t kManifestHashLength = 64;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

Error error(Error::Kind kind) { return Error(kind); }

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != kManifestHashLength) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_issued_at(std::string_view text) {
  return !text.empty() && text.find('|') == std::string_view::npos;
}

// Device DIDs compare as byte strings (std::string_view compares chars as
// unsigned through char_traits<char>::compare, which uses memcmp).
bool did_less(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

bool entries_strictly_ascending(const std::vector<RevocationEntry>& entries) {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!did_less(entries[i - 1].device_did, entries[i].device_did)) return false;
  }
  return true;
}

// Trims white space and decodes hex of either case to exactly n bytes.
std::optional<Bytes> decode_trimmed_hex(std::string_view text, std::size_t n) {
  auto bytes = qm_base::hex_decode(qm_base::trim_white_space(text));
  if (!bytes || bytes->size() != n) return std::nullopt;
  return bytes;
}

}  // namespace

namespace revocation_list {

bool is_token(std::string_view text) {
  if (text.empty() || !qm_base::is_valid_utf8(text)) return false;
  for (char32_t cp : qm_base::code_points(text)) {
    if (cp == U',' || cp == U'=' || cp == U'@' || cp == U'|' || qm_base::is_white_space(cp))
      return false;
  }
  return true;
}

std::string payload(std::string_view individual_did, std::uint64_t version,
                    std::string_view issued_at, const std::vector<RevocationEntry>& entries) {
  std::string out = "device_revocation_list:individual_did=";
  out += individual_did;
  out += "|version=";
  out += std::to_string(version);
  out += "|issued_at=";
  out += issued_at;
  out += "|entries=";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out += ',';
    out += entries[i].device_did;
    out += '@';
    out += std::to_string(entries[i].head_version);
    out += '#';
    out += entries[i].head_manifest_hash;
  }
  return out;
}

}  // namespace revocation_list

RevocationListResult<RevocationListWire> RevocationListWire::from_json(std::string_view text) {
  // The reader's complaint is not passed on: any fault of the text is Malformed.
  return qm_base::read_json_text<RevocationListWire>(text).map_error(
      [](const qm_base::JsonError&) { return error(Error::Kind::Malformed); });
}

std::string RevocationListWire::to_json() const { return qm_base::to_json_text(*this); }

RevocationListResult<VerifiedRevocationList> RevocationListWire::verify(
    std::string_view expected_individual_did, const Ed25519PublicKey& expected_key) const {
  if (individual_did != expected_individual_did)
    return make_unexpected(error(Error::Kind::WrongHealthId));
  if (entries.size() > kMaxRevocationEntries) return make_unexpected(error(Error::Kind::Malformed));
  if (!entries_strictly_ascending(entries)) return make_unexpected(error(Error::Kind::Malformed));
  for (const auto& e : entries) {
    if (!revocation_list::is_token(e.device_did) || !is_lower_hex_digest(e.head_manifest_hash)) {
      return make_unexpected(error(Error::Kind::Malformed));
    }
  }
  if (!revocation_list::is_token(individual_did))
    return make_unexpected(error(Error::Kind::Malformed));

  if (version == 0) {
    if (!entries.empty() || signature_hex) return make_unexpected(error(Error::Kind::Malformed));
    return VerifiedRevocationList::empty(individual_did);
  }

  if (!issued_at || !is_issued_at(*issued_at))
    return make_unexpected(error(Error::Kind::Malformed));

  if (!signer_public_key_hex) return make_unexpected(error(Error::Kind::WrongSigner));
  const auto key = decode_trimmed_hex(*signer_public_key_hex, kPublicKeySize);
  if (!key || !std::equal(key->begin(), key->end(), expected_key.begin()) ||
      is_weak_public_key(*key)) {
    return make_unexpected(error(Error::Kind::WrongSigner));
  }
  if (signer_did && *signer_did != did_text_from_public_key(*key)) {
    return make_unexpected(error(Error::Kind::WrongSigner));
  }

  const std::string canonical =
      revocation_list::payload(individual_did, version, *issued_at, entries);
  if (payload && *payload != canonical) return make_unexpected(error(Error::Kind::Malformed));

  if (!signature_hex) return make_unexpected(error(Error::Kind::InvalidSignature));
  const auto signature = decode_trimmed_hex(*signature_hex, kSignatureSize);
  if (!signature) return make_unexpected(error(Error::Kind::InvalidSignature));
  if (!detail::ed25519_is_curve_point(*key))
    return make_unexpected(error(Error::Kind::WrongSigner));
  if (!detail::ed25519_verify_strict(*signature, *key, as_bytes(canonical))) {
    return make_unexpected(error(Error::Kind::InvalidSignature));
  }

  VerifiedRevocationList verified;
  verified.individual_did = individual_did;
  verified.version = version;
  verified.issued_at = issued_at;
  verified.entries = entries;
  verified.signer_public_key_hex = qm_base::hex_encode(*key);
  verified.signature_hex = qm_base::hex_encode(*signature);
  return verified;
}

RevocationListWire SignedNextList::to_wire(const DecentralizedId& signer) const {
  RevocationListWire wire;
  wire.individual_did = individual_did;
  wire.signer_did = signer.id;
  wire.signer_public_key_hex = qm_base::hex_encode(signer.public_key);
  wire.version = version;
  wire.issued_at = issued_at;
  wire.entries = entries;
  wire.payload = payload;
  wire.signature_hex = signature_hex;
  return wire;
}

VerifiedRevocationList VerifiedRevocationList::empty(std::string individual_did) {
  VerifiedRevocationList list;
  list.individual_did = std::move(individual_did);
  return list;
}

RevocationListResult<void> VerifiedRevocationList::supersedes(
    const VerifiedRevocationList* held) const {
  if (held == nullptr) return {};
  if (individual_did != held->individual_did)
    return make_unexpected(error(Error::Kind::WrongHealthId));
  if (version < held->version) return make_unexpected(error(Error::Kind::Older));
  if (version == held->version) {
    if (entries != held->entries) return make_unexpected(error(Error::Kind::Conflicting));
    return {};
  }
  for (const auto& kept : held->entries) {
    const RevocationEntry* mine = entry(kept.device_did);
    if (mine == nullptr || *mine != kept) return make_unexpected(error(Error::Kind::Conflicting));
  }
  return {};
}

const RevocationEntry* VerifiedRevocationList::entry(std::string_view device_did) const {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), device_did,
      [](const RevocationEntry& e, std::string_view did) { return did_less(e.device_did, did); });
  if (it == entries.end() || it->device_did != device_did) return nullptr;
  return &*it;
}

bool VerifiedRevocationList::allows(std::string_view device_did, std::uint64_t head_version,
                                    std::string_view head_manifest_hash) const {
  const RevocationEntry* listed = entry(device_did);
  if (listed == nullptr) return true;
  return listed->head_version == head_version && listed->head_manifest_hash == head_manifest_hash;
}

std::optional<RevocationListWire> VerifiedRevocationList::to_wire() const {
  if (version == 0) return std::nullopt;
  RevocationListWire wire;
  wire.individual_did = individual_did;
  wire.signer_public_key_hex = signer_public_key_hex;
  wire.version = version;
  wire.issued_at = issued_at;
  wire.entries = entries;
  wire.signature_hex = signature_hex;
  return wire;
}

std::string VerifiedRevocationList::to_json() const { return qm_base::to_json_text(*this); }

RevocationListResult<SignedNextList> VerifiedRevocationList::sign_next(
    const DidKeyPair& signer, std::string_view device_did, std::uint64_t head_version,
    std::string_view head_manifest_hash, std::string_view issued_at) const {
  if (!revocation_list::is_token(device_did) || !is_lower_hex_digest(head_manifest_hash)) {
    return make_unexpected(error(Error::Kind::Malformed));
  }
  if (!is_issued_at(issued_at)) return make_unexpected(error(Error::Kind::Malformed));
  if (contains(device_did)) return make_unexpected(error(Error::Kind::AlreadyListed));
  // A list past the bound would be refused by every receiver; refuse to sign it.
  if (entries.size() >= kMaxRevocationEntries)
    return make_unexpected(error(Error::Kind::Malformed));
  // The version counter must not wrap around to an "older" list.
  if (version == UINT64_MAX) return make_unexpected(error(Error::Kind::Malformed));

  SignedNextList next;
  next.individual_did = individual_did;
  next.device_did = std::string(device_did);
  next.head_version = head_version;
  next.head_manifest_hash = std::string(head_manifest_hash);
  next.version = version + 1;
  next.issued_at = std::string(issued_at);
  next.entries = entries;
  next.entries.push_back(RevocationEntry{next.device_did, head_version, next.head_manifest_hash});
  std::stable_sort(next.entries.begin(), next.entries.end(),
                   [](const RevocationEntry& a, const RevocationEntry& b) {
                     return did_less(a.device_did, b.device_did);
                   });
  next.payload =
      revocation_list::payload(individual_did, next.version, next.issued_at, next.entries);
  next.signature_hex = qm_base::hex_encode(signer.sign(as_bytes(next.payload)));
  return next;
}

}  // namespace qm_crypto
