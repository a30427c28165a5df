// Consent references of records: every record written under a capture
// consent carries the id of its consent snapshot in the payload member
// "consent_snapshot_ref"; this holds reading and stamping that reference, the
// in-effect test of a snapshot node, the dedup key of a terms acceptance, and
// the error of the capture-consent check.
//
// Pure; any thread.
#pragma once

#include <qm_base/error.h>
#include <qm_base/json.h>
#include <qm_base/time.h>
#include <qm_vault_core/errors.h>
#include <qm_vault_core/records.h>

#include <optional>
#include <string>
#include <string_view>

namespace qm_vault {

enum class CaptureConsentErrorKind : std::uint8_t {
  IdRequired,
  SnapshotMissing,     // detail: the snapshot id
  NotConsentSnapshot,  // detail: the node id
  NotInEffect,         // detail: the snapshot id
  NotCaptureConsent,   // detail: the snapshot id
  ClassNotAllowed,     // detail: "<snapshot id> does not allow <node class>"
  Vault,               // detail: the vault error's display text
};

}  // namespace qm_vault

template <>
struct qm_base::ErrorCases<qm_vault::CaptureConsentErrorKind> {
  using K = qm_vault::CaptureConsentErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::IdRequired, "id_required", "a consent snapshot id is required"},
      {K::SnapshotMissing, "snapshot_missing", "consent snapshot {} does not exist"},
      {K::NotConsentSnapshot, "not_consent_snapshot", "node {} is not a ConsentSnapshot"},
      {K::NotInEffect, "not_in_effect", "consent snapshot {} is not in effect"},
      {K::NotCaptureConsent, "not_capture_consent",
       "consent snapshot {} is not a first-party capture consent"},
      {K::ClassNotAllowed, "class_not_allowed", "consent snapshot {} nodes"},
      {K::Vault, "vault", "{}"},
  };
};

namespace qm_vault {

// A refusal of the capture-consent check, or the vault error that stopped it.
struct CaptureConsentError : qm_base::Error<CaptureConsentErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  std::optional<qm_vault_core::VaultError> vault;  // the Vault case's error

  static CaptureConsentError class_not_allowed(std::string_view snapshot_id,
                                               std::string_view node_class,
                                               Where where = Where::current());
  static CaptureConsentError from_vault(qm_vault_core::VaultError error,
                                        Where where = Where::current());

  // The Vault case gives back the wrapped vault error unchanged; every other
  // case becomes InvalidInput "consent: " + message().
  [[nodiscard]] qm_vault_core::VaultError to_vault_error() const;
};

inline constexpr std::string_view kConsentRefMember = "consent_snapshot_ref";

// The payload's "consent_snapshot_ref" when it is a non-empty JSON string
// (a view into the payload), else nothing.
std::optional<std::string_view> node_consent_ref(const qm_base::Json& payload);

// Sets "consent_snapshot_ref" of an object payload to `snapshot_id`, replacing
// any earlier value; any other payload is left as it was.
void stamp_consent_ref(qm_base::Json& payload, std::string_view snapshot_id);

// True when `node` is a "ConsentSnapshot" with status "active", its payload
// is not a revocation, its expiry reads, and `at` is strictly before the
// expiry (or there is none). A malformed expiry gives false.
bool snapshot_in_effect(const qm_vault_core::DecryptedNode& node, const qm_base::UnixTime& at);

// "consent_snapshot:terms:<subject>:<version>:<sha256>", the texts unchanged.
std::string terms_acceptance_dedup_key(std::string_view subject, std::string_view terms_version,
                                       std::string_view terms_text_sha256);

}  // namespace qm_vault
