// The device revocation list: the Health ID's signed statement of which
// devices may no longer write to the vault.
//
// Each entry names a removed device with the vault head it had pinned when it
// was removed; a head signed by a listed device is accepted only when it is
// exactly that pinned head. Lists only grow: every version adds one device and
// keeps every earlier entry, and a device never replaces the list it holds
// with an older or diverging one.
//
// A list arrives as a RevocationListWire (JSON), is checked by `verify`
// against the Health ID and the Individual key the device trusts, and from
// then on is handled as a VerifiedRevocationList: supersession, the lookups
// and the signing of the next version work only on that form.
//
// Every operation is a pure function of its arguments; the records are plain
// values and may be read from several threads at once.
#pragma once

#include <qm_base/result.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_crypto/identity.h"

namespace qm_crypto {

// The most entries a list may hold; a longer list is malformed.
inline constexpr std::size_t kMaxRevocationEntries = 4096;

// One removed device and its pinned vault head.
struct RevocationEntry {
  std::string device_did;          // token rule (see revocation_list::is_token)
  std::uint64_t head_version = 0;  // manifest version of the pinned head
  std::string head_manifest_hash;  // 64 lower-case hex digits

  bool operator==(const RevocationEntry&) const = default;
};

enum class RevocationListErrorKind : std::uint8_t {
  Malformed,
  WrongHealthId,
  WrongSigner,
  InvalidSignature,
  Older,
  Conflicting,
  AlreadyListed
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::RevocationListErrorKind> {
  using K = qm_crypto::RevocationListErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Malformed, "malformed", "revocation list is malformed"},
      {K::WrongHealthId, "wrong_health_id", "revocation list names another Health ID"},
      {K::WrongSigner, "wrong_signer", "revocation list is not signed by this Health ID's key"},
      {K::InvalidSignature, "invalid_signature", "revocation list signature is invalid"},
      {K::Older, "older", "revocation list is older than the one this device holds"},
      {K::Conflicting, "conflicting", "revocation list conflicts with the one this device holds"},
      {K::AlreadyListed, "already_listed", "device is already on the revocation list"},
  };
};

namespace qm_crypto {

// Every failure of the revocation list; message() is the displayed text.
struct RevocationListError : qm_base::Error<RevocationListErrorKind> {
  using Error::Error;
};

template <class T>
using RevocationListResult = qm_base::Result<T, RevocationListError>;

struct VerifiedRevocationList;

// The list as exchanged in JSON. Fields in the order they are written.
struct RevocationListWire {
  std::string individual_did;
  std::optional<std::string> signer_did;
  std::optional<std::string> signer_public_key_hex;
  std::uint64_t version = 0;  // 0 is the empty, unsigned list
  std::optional<std::string> issued_at;
  std::vector<RevocationEntry> entries;
  std::optional<std::string> payload;  // the canonical string that was signed
  std::optional<std::string> signature_hex;

  // Reads the JSON text: one object, members in any order, unknown members
  // ignored (also in entries), optional members missing or null, the three
  // required members present. Returns Malformed for anything else (a repeated
  // member, a wrong type, text after the object, nesting beyond 128).
  static RevocationListResult<RevocationListWire> from_json(std::string_view text);

  // The compact JSON text: members in declaration order, absent optionals
  // left out. Cannot fail.
  std::string to_json() const;

  // Checks the list against the expected Health ID and its active Individual
  // key. Returns the verified list, or the first failing check's error:
  // WrongHealthId, Malformed (bounds, order, tokens, hashes, a version-0 list
  // with content, a payload that differs from the canonical string),
  // WrongSigner (key absent, not this key, weak, or a signer_did of another
  // key), InvalidSignature.
  [[nodiscard]] RevocationListResult<VerifiedRevocationList> verify(
      std::string_view expected_individual_did, const Ed25519PublicKey& expected_key) const;

  bool operator==(const RevocationListWire&) const = default;
};

// The result of signing the next version of a list.
struct SignedNextList {
  std::string individual_did;
  std::string device_did;  // the device this version removes
  std::uint64_t head_version = 0;
  std::string head_manifest_hash;
  std::uint64_t version = 0;
  std::string issued_at;
  std::vector<RevocationEntry> entries;  // sorted, the new one included
  std::string payload;
  std::string signature_hex;  // 128 lower-case hex digits

  // The complete wire form, every member filled, naming `signer` (the DID
  // and public key of the key that signed).
  RevocationListWire to_wire(const DecentralizedId& signer) const;
};

// A list whose signature has been checked against the Health ID's key.
struct VerifiedRevocationList {
  std::string individual_did;
  std::uint64_t version = 0;
  std::optional<std::string> issued_at;              // absent only for version 0
  std::vector<RevocationEntry> entries;              // unique device_did values, ascending bytewise
  std::optional<std::string> signer_public_key_hex;  // 64 lower-case hex digits
  std::optional<std::string> signature_hex;          // 128 lower-case hex digits

  // The empty, unsigned version-0 list of a Health ID.
  static VerifiedRevocationList empty(std::string individual_did);

  // Succeeds when this list may replace `held` (none: always). Errors:
  // WrongHealthId, Older (lower version), Conflicting (same version with
  // other entries, or a newer version that drops or changes a held entry).
  [[nodiscard]] RevocationListResult<void> supersedes(const VerifiedRevocationList* held) const;

  // The entry of the device, or nullptr. Bisection over the sorted entries.
  const RevocationEntry* entry(std::string_view device_did) const;
  bool contains(std::string_view device_did) const { return entry(device_did) != nullptr; }
  // True when a head published by the device may be accepted: the device is
  // not listed, or the head is exactly its pinned one.
  bool allows(std::string_view device_did, std::uint64_t head_version,
              std::string_view head_manifest_hash) const;

  // The wire form without signer_did and payload; none for version 0.
  std::optional<RevocationListWire> to_wire() const;

  // The stored form: a JSON object of the six fields in declaration order, an
  // absent optional written as null.
  std::string to_json() const;

  // Signs the next version, which adds the device with its pinned head. The
  // caller passes the Health ID's Individual key pair. Errors: Malformed (a
  // device DID that breaks the token rule, a hash that is not 64 lower-case
  // hex digits, an empty issued_at or one with "|", or a list already at the
  // entry bound, which every receiver would refuse), AlreadyListed.
  [[nodiscard]] RevocationListResult<SignedNextList> sign_next(const DidKeyPair& signer,
                                                               std::string_view device_did,
                                                               std::uint64_t head_version,
                                                               std::string_view head_manifest_hash,
                                                               std::string_view issued_at) const;

  bool operator==(const VerifiedRevocationList&) const = default;
};

namespace revocation_list {

// The canonical string that is signed:
// "device_revocation_list:individual_did=<did>|version=<n>|issued_at=<t>|entries=<did>@<n>#<hash>,..."
std::string payload(std::string_view individual_did, std::uint64_t version,
                    std::string_view issued_at, const std::vector<RevocationEntry>& entries);

// The token rule for DIDs in the canonical string: non-empty, no Unicode
// White_Space, none of "," "=" "@" "|".
bool is_token(std::string_view text);

}  // namespace revocation_list
}  // namespace qm_crypto
