// The local record client: a small client of a vault service that keeps
// local state only (its identity, a lock state and at most one unlock
// session of a fixed length), with unlocking, locking, session expiry and a
// status summary; beside it a presence proof, the content of the QR code by
// which the person's phone is asked to assist, the errors of requests to the
// vault service and that service's reply records. Nothing here sends a
// request.
//
// Time and randomness come from a `qm_base::Env`, so tests can fix the clock
// and fail the random source. Timestamps are RFC 3339 in UTC ("+00:00", a
// fraction of 3, 6 or 9 digits only when there is one).
//
// Thread safety: a client has no lock; `unlock_local`, `check_session_expired`
// and `lock` need exclusive access, the other members only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_corvalis/graph.h"

namespace qm_corvalis {

// A random (version 4) identifier of 16 bytes.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh version 4 UUID, or the random source's error.
  static qm_base::Result<Uuid, qm_base::RandomError> random(
      const qm_base::Env& env = qm_base::Env::system());
  // The 36-character lower-case hyphenated form.
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

struct VYRConfig {
  Uuid vyr_id;
  Uuid secondary_id;
  std::int64_t session_duration_secs = 300;
  bool flag = true;

  // Fresh random identifiers, 300 seconds, flag true; or the random source's
  // error.
  static qm_base::Result<VYRConfig, qm_base::RandomError> make_default(
      const qm_base::Env& env = qm_base::Env::system());
};

enum class VYRState : std::uint8_t { Locked = 0, Unlocked = 1, Expired = 2, Error = 3 };
// "Locked", "Unlocked", "Expired" or "Error".
std::string_view as_str(VYRState state);

// How the person was verified for an unlock; stored and handed back.
enum class UnlockMethod : std::uint8_t { Passphrase, Biometric, DeviceKey, MobileAssist };
// How presence on the device was proven; stored and handed back.
enum class PresenceMethod : std::uint8_t { Biometric, Passcode, MobileAssist };

struct UnlockSession {
  Uuid session_id;
  std::string unlocked_at;
  std::string expires_at;
  UnlockMethod method = UnlockMethod::Passphrase;

  // True when `expires_at` reads and now is strictly before it.
  bool is_active(const qm_base::Clock& clock = qm_base::SystemClock::instance()) const;
  // Whole seconds (truncated toward zero) until `expires_at`, never below 0;
  // 0 when it does not read.
  std::int64_t time_remaining_seconds(
      const qm_base::Clock& clock = qm_base::SystemClock::instance()) const;
};

struct UnlockResult {
  bool success = false;
  std::optional<UnlockSession> session;
  std::optional<std::string> error;
};

class VYRClient {
 public:
  // A client in state Locked without a session.
  explicit VYRClient(const VYRConfig& config, const qm_base::Env& env = qm_base::Env::system())
      : config_(config), env_(&env) {}

  // Starts a session of the configured length, replacing any earlier one,
  // and sets Unlocked. Verifies nothing: `method` records how the caller
  // verified the person. Fails (success false, an error text, state and
  // session unchanged) only when the random source fails or the expiry falls
  // outside the representable dates.
  UnlockResult unlock_local(UnlockMethod method);
  // Unlocked, with a session that is active.
  bool is_unlocked() const;
  // Ends the session when its expiry has come or does not read: state
  // Expired, no session, true. False (nothing changed) without a session or
  // while it is active.
  bool check_session_expired();
  // State Locked, no session; always true.
  bool lock();
  // {"session_remaining_seconds", "state", "unlocked", "vyr_id"}.
  qm_base::Json get_status() const;

  const VYRConfig& config() const noexcept { return config_; }
  VYRState state() const noexcept { return state_; }
  const std::optional<UnlockSession>& session() const noexcept { return session_; }

 private:
  VYRConfig config_;
  const qm_base::Env* env_;
  VYRState state_ = VYRState::Locked;
  std::optional<UnlockSession> session_;
};

struct LocalPresenceProof {
  std::string proven_at;
  Uuid subject_id;
  PresenceMethod method = PresenceMethod::Biometric;

  // False when `proven_at` does not read; otherwise whether the whole seconds
  // (truncated toward zero) since it are at most `max_age_secs`; a proof
  // dated in the future has a negative age.
  bool is_recent(std::int64_t max_age_secs,
                 const qm_base::Clock& clock = qm_base::SystemClock::instance()) const;
};

// A proof made now.
LocalPresenceProof create_presence_proof(
    PresenceMethod method, const Uuid& subject_id,
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

struct MobileAssistQR {
  Uuid vyr_id;
  std::string challenge;
  std::string expires_at;

  // {"vyr_id":"U","challenge":"C","expires_at":"E"}: compact, in this order.
  std::string to_json() const;
  // The same members as a JSON object.
  qm_base::Json to_qr_payload() const;
};

enum class VaultErrorKind : std::uint8_t { General, NotBooted, RequestFailed };

}  // namespace qm_corvalis

template <>
struct qm_base::ErrorCases<qm_corvalis::VaultErrorKind> {
  using K = qm_corvalis::VaultErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::General, "general", "Vault error"},
      {K::NotBooted, "not_booted", "Vault not booted"},
      {K::RequestFailed, "request_failed", "Vault request failed: HTTP {}"},
  };
};

namespace qm_corvalis {

struct VaultError : qm_base::Error<VaultErrorKind> {
  using Error::Error;
  std::uint16_t status = 0;
  // The service's reason; kept for diagnostics, never displayed.
  std::string reason;

  static VaultError request_failed(std::uint16_t status, std::string reason) {
    VaultError error(VaultErrorKind::RequestFailed, std::to_string(status));
    error.status = status;
    error.reason = std::move(reason);
    return error;
  }
};

// Replies of the vault service.
struct BootResponse {
  std::string vault_id;
  bool booted = false;
};
struct CommitResponse {
  std::uint64_t committed = 0;
};
struct StatusResponse {
  std::string state;
  std::uint64_t node_count = 0;
};
struct TraversalResult {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

}  // namespace qm_corvalis

template <>
struct qm_base::RecordFields<qm_corvalis::BootResponse> {
  using R = qm_corvalis::BootResponse;
  static constexpr std::string_view name = "BootResponse";
  static inline const auto fields = std::tuple{qm_base::required("vault_id", &R::vault_id),
                                               qm_base::required("booted", &R::booted)};
};
template <>
struct qm_base::RecordFields<qm_corvalis::CommitResponse> {
  using R = qm_corvalis::CommitResponse;
  static constexpr std::string_view name = "CommitResponse";
  static inline const auto fields = std::tuple{qm_base::required("committed", &R::committed)};
};
template <>
struct qm_base::RecordFields<qm_corvalis::StatusResponse> {
  using R = qm_corvalis::StatusResponse;
  static constexpr std::string_view name = "StatusResponse";
  static inline const auto fields = std::tuple{qm_base::required("state", &R::state),
                                               qm_base::required("node_count", &R::node_count)};
};
template <>
struct qm_base::RecordFields<qm_corvalis::TraversalResult> {
  using R = qm_corvalis::TraversalResult;
  static constexpr std::string_view name = "TraversalResult";
  static inline const auto fields =
      std::tuple{qm_base::defaulted("nodes", &R::nodes), qm_base::defaulted("edges", &R::edges)};
};
