// Consent snapshots as the vault keeps them: the refusal of the capture-consent
// gate, the Terms acceptance read back from a snapshot, and the small rules
// every snapshot reader shares (when a snapshot is in effect, how a record
// written under a consent names it).
//
// The snapshot payloads themselves are built and read by qm_consent; the
// adapter's operations that write and read snapshot nodes are members of
// VaultCoreAdapter (qm_vault/adapter.h).
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

enum class CaptureConsentErrorKind : std::uint8_t {
  MissingId,
  NotFound,
  NotASnapshot,
  NotInEffect,
  NotCaptureConsent,
  ScopeRefused,
  Vault,
};

}  // namespace qm_vault

template <>
struct qm_base::ErrorCases<qm_vault::CaptureConsentErrorKind> {
  using K = qm_vault::CaptureConsentErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::MissingId, "missing_id", "a consent snapshot id is required"},
      {K::NotFound, "not_found", "consent snapshot {} does not exist"},
      {K::NotASnapshot, "not_a_snapshot", "node {} is not a ConsentSnapshot"},
      {K::NotInEffect, "not_in_effect", "consent snapshot {} is not in effect"},
      {K::NotCaptureConsent, "not_capture_consent",
       "consent snapshot {} is not a first-party capture consent"},
      // The detail is "<snapshot id> does not allow <node type>".
      {K::ScopeRefused, "scope_refused", "consent snapshot {} nodes"},
      // The detail is the vault error's display text (see `vault_error`).
      {K::Vault, "vault", "{}"},
  };
};

namespace qm_vault {

// The refusal of the capture-consent gate. Ids in the texts are the ids as
// the caller gave them.
struct CaptureConsentError : qm_base::Error<CaptureConsentErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  // For Kind::Vault: the store's error, passed on unchanged by `to_vault_error`.
  std::optional<qm_vault_core::VaultError> vault_error;

  static CaptureConsentError missing_id(Where where = Where::current());
  static CaptureConsentError not_found(std::string_view id, Where where = Where::current());
  static CaptureConsentError not_a_snapshot(std::string_view id, Where where = Where::current());
  static CaptureConsentError not_in_effect(std::string_view id, Where where = Where::current());
  static CaptureConsentError not_capture_consent(std::string_view id,
                                                 Where where = Where::current());
  static CaptureConsentError scope_refused(std::string_view id, std::string_view node_type,
                                           Where where = Where::current());
  static CaptureConsentError vault(qm_vault_core::VaultError error, Where where = Where::current());

  // The store's error unchanged for Kind::Vault; every other case as
  // InvalidInput "consent: " followed by the case's text.
  qm_vault_core::VaultError to_vault_error() const;
};

// A Terms acceptance read from a consent snapshot.
struct TermsAcceptance {
  qm_vault_core::DecryptedNode node;
  std::string terms_version;
  std::string terms_accepted_at;  // RFC 3339, UTC, whole seconds, "Z"
  std::optional<std::string> terms_text_sha256;
  bool recorded_with_ai_features = false;

  friend bool operator==(const TermsAcceptance&, const TermsAcceptance&) = default;
};

// The subject reference used when the runtime names no person.
inline constexpr std::string_view kDefaultSubjectRef = "local:patient:default";

// Whether `node` is a consent snapshot in effect at `now`: type
// "ConsentSnapshot", status "active", not a revocation record, and strictly
// before its expiry (an unreadable expiry is never in effect).
bool snapshot_in_effect(const qm_vault_core::DecryptedNode& node, const qm_base::UnixTime& now);

// Returns `payload` with the top-level "consent_snapshot_ref" set to
// `consent_ref` when it is an object; any other value unchanged.
qm_base::Json stamp_consent_ref(qm_base::Json payload, std::string_view consent_ref);

}  // namespace qm_vault
