// The vocabulary of account audit events that the vault service records:
// the emit request, the event types, the metadata of each kind of event
// (externally tagged on the wire: {"PasskeyLoginFailure": {...}}), the actor
// of a state transition, a verified provider and the failure reasons of
// egress calls and passkey sign-ins. Declared so that they can be exchanged
// as JSON; readers name what they expected ("struct AuditEmitRequest",
// "enum AuditEventType", "struct variant AuditEventMetadata::...").
//
// Thread safety: plain values.
#pragma once

#include <qm_base/record.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qm_wire_protocol {

enum class AuditEventType : std::uint8_t {
  UserCreated,
  SessionRevoked,
  DeviceRegistered,
  DeviceRevoked,
  DeviceAuthSucceeded,
  PasskeyRegistered,
  PasskeyLoginSuccess,
  PasskeyLoginFailure,
  PushTokenRegistered,
  PushTokenRevoked,
  VaultUpsert,
  VaultBlobUploaded,
  RecoveryCodeSet,
  RecoveryStarted,
  RecoveryFactorVerified,
  RecoveryWrapsRetrieved,
  RecoveryPushFanout,
  RecoveryCompleted,
  RecoveryCancelled,
  CapabilityMinted,
  EgressCallSucceeded,
  EgressCallFailed,
  ShareLinkMinted,
  ShareLinkOpened,
  ShareLinkRevoked,
  ShareSessionStateChanged
};
enum class TransitionActor : std::uint8_t { User, Device, Service, System };
enum class EgressFailureReason : std::uint8_t {
  Timeout,
  RateLimited,
  PolicyDenied,
  Upstream,
  Network
};
enum class PasskeyFailureReason : std::uint8_t {
  UnknownCredential,
  SignatureInvalid,
  CounterRegressed,
  ChallengeExpired,
  UserVerificationMissing
};

struct VerifiedProvider {
  std::string provider_id;
  std::string name;
  std::string verified_at;

  friend bool operator==(const VerifiedProvider&, const VerifiedProvider&) = default;
};

namespace audit_metadata {

struct UserCreated {
  std::string user_id;
  friend bool operator==(const UserCreated&, const UserCreated&) = default;
};
struct SessionRevoked {
  std::string session_id;
  friend bool operator==(const SessionRevoked&, const SessionRevoked&) = default;
};
struct DeviceRegistered {
  std::string device_did;
  std::string device_class;
  friend bool operator==(const DeviceRegistered&, const DeviceRegistered&) = default;
};
struct DeviceRevoked {
  std::string device_did;
  TransitionActor actor{};
  friend bool operator==(const DeviceRevoked&, const DeviceRevoked&) = default;
};
struct DeviceAuthSucceeded {
  std::string device_did;
  friend bool operator==(const DeviceAuthSucceeded&, const DeviceAuthSucceeded&) = default;
};
struct PasskeyRegistered {
  std::string credential_id;
  friend bool operator==(const PasskeyRegistered&, const PasskeyRegistered&) = default;
};
struct PasskeyLoginSuccess {
  std::string credential_id;
  friend bool operator==(const PasskeyLoginSuccess&, const PasskeyLoginSuccess&) = default;
};
struct PasskeyLoginFailure {
  std::optional<std::string> credential_id;
  PasskeyFailureReason reason{};
  friend bool operator==(const PasskeyLoginFailure&, const PasskeyLoginFailure&) = default;
};
struct PushTokenRegistered {
  std::string device_did;
  std::string platform;
  friend bool operator==(const PushTokenRegistered&, const PushTokenRegistered&) = default;
};
struct PushTokenRevoked {
  std::string device_did;
  friend bool operator==(const PushTokenRevoked&, const PushTokenRevoked&) = default;
};
struct VaultUpsert {
  std::uint64_t vault_version = 0;
  friend bool operator==(const VaultUpsert&, const VaultUpsert&) = default;
};
struct VaultBlobUploaded {
  std::uint64_t vault_version = 0;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const VaultBlobUploaded&, const VaultBlobUploaded&) = default;
};
struct RecoveryCodeSet {
  std::string device_did;
  friend bool operator==(const RecoveryCodeSet&, const RecoveryCodeSet&) = default;
};
struct RecoveryStarted {
  std::string session_id;
  friend bool operator==(const RecoveryStarted&, const RecoveryStarted&) = default;
};
struct RecoveryFactorVerified {
  std::string session_id;
  std::string factor;
  friend bool operator==(const RecoveryFactorVerified&, const RecoveryFactorVerified&) = default;
};
struct RecoveryWrapsRetrieved {
  std::string session_id;
  std::uint32_t wrap_count = 0;
  friend bool operator==(const RecoveryWrapsRetrieved&, const RecoveryWrapsRetrieved&) = default;
};
struct RecoveryPushFanout {
  std::string session_id;
  std::uint32_t device_count = 0;
  friend bool operator==(const RecoveryPushFanout&, const RecoveryPushFanout&) = default;
};
struct RecoveryCompleted {
  std::string session_id;
  friend bool operator==(const RecoveryCompleted&, const RecoveryCompleted&) = default;
};
struct RecoveryCancelled {
  std::string session_id;
  TransitionActor actor{};
  friend bool operator==(const RecoveryCancelled&, const RecoveryCancelled&) = default;
};
struct CapabilityMinted {
  std::string jti;
  std::string audience;
  std::string scope;
  friend bool operator==(const CapabilityMinted&, const CapabilityMinted&) = default;
};
struct EgressCallSucceeded {
  std::string capability;
  std::uint64_t latency_ms = 0;
  friend bool operator==(const EgressCallSucceeded&, const EgressCallSucceeded&) = default;
};
struct EgressCallFailed {
  std::string capability;
  EgressFailureReason reason{};
  friend bool operator==(const EgressCallFailed&, const EgressCallFailed&) = default;
};
struct ShareLinkMinted {
  std::string share_id;
  std::string expires_at;
  friend bool operator==(const ShareLinkMinted&, const ShareLinkMinted&) = default;
};
struct ShareLinkOpened {
  std::string share_id;
  std::optional<VerifiedProvider> provider;
  friend bool operator==(const ShareLinkOpened&, const ShareLinkOpened&) = default;
};
struct ShareLinkRevoked {
  std::string share_id;
  TransitionActor actor{};
  friend bool operator==(const ShareLinkRevoked&, const ShareLinkRevoked&) = default;
};
struct ShareSessionStateChanged {
  std::string share_id;
  std::string from_state;
  std::string to_state;
  TransitionActor actor{};
  friend bool operator==(const ShareSessionStateChanged&,
                         const ShareSessionStateChanged&) = default;
};
}  // namespace audit_metadata

// The details of one event: one member per kind of event.
struct AuditEventMetadata {
  std::variant<audit_metadata::UserCreated, audit_metadata::SessionRevoked,
               audit_metadata::DeviceRegistered, audit_metadata::DeviceRevoked,
               audit_metadata::DeviceAuthSucceeded, audit_metadata::PasskeyRegistered,
               audit_metadata::PasskeyLoginSuccess, audit_metadata::PasskeyLoginFailure,
               audit_metadata::PushTokenRegistered, audit_metadata::PushTokenRevoked,
               audit_metadata::VaultUpsert, audit_metadata::VaultBlobUploaded,
               audit_metadata::RecoveryCodeSet, audit_metadata::RecoveryStarted,
               audit_metadata::RecoveryFactorVerified, audit_metadata::RecoveryWrapsRetrieved,
               audit_metadata::RecoveryPushFanout, audit_metadata::RecoveryCompleted,
               audit_metadata::RecoveryCancelled, audit_metadata::CapabilityMinted,
               audit_metadata::EgressCallSucceeded, audit_metadata::EgressCallFailed,
               audit_metadata::ShareLinkMinted, audit_metadata::ShareLinkOpened,
               audit_metadata::ShareLinkRevoked, audit_metadata::ShareSessionStateChanged>
      value;

  // The member's name ("PasskeyLoginFailure").
  std::string_view variant_name() const;
  friend bool operator==(const AuditEventMetadata&, const AuditEventMetadata&) = default;
};

struct AuditEmitRequest {
  AuditEventType event_type{};
  std::string user_id;
  std::optional<std::string> device_id;
  std::optional<TransitionActor> actor;
  std::string occurred_at;
  AuditEventMetadata metadata;

  friend bool operator==(const AuditEmitRequest&, const AuditEmitRequest&) = default;
};

}  // namespace qm_wire_protocol

template <>
struct qm_base::EnumTexts<qm_wire_protocol::AuditEventType> {
  using E = qm_wire_protocol::AuditEventType;
  static constexpr std::string_view name = "AuditEventType";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<E> table[] = {
      {"user_created", E::UserCreated},
      {"session_revoked", E::SessionRevoked},
      {"device_registered", E::DeviceRegistered},
      {"device_revoked", E::DeviceRevoked},
      {"device_auth_succeeded", E::DeviceAuthSucceeded},
      {"passkey_registered", E::PasskeyRegistered},
      {"passkey_login_success", E::PasskeyLoginSuccess},
      {"passkey_login_failure", E::PasskeyLoginFailure},
      {"push_token_registered", E::PushTokenRegistered},
      {"push_token_revoked", E::PushTokenRevoked},
      {"vault_upsert", E::VaultUpsert},
      {"vault_blob_uploaded", E::VaultBlobUploaded},
      {"recovery_code_set", E::RecoveryCodeSet},
      {"recovery_started", E::RecoveryStarted},
      {"recovery_factor_verified", E::RecoveryFactorVerified},
      {"recovery_wraps_retrieved", E::RecoveryWrapsRetrieved},
      {"recovery_push_fanout", E::RecoveryPushFanout},
      {"recovery_completed", E::RecoveryCompleted},
      {"recovery_cancelled", E::RecoveryCancelled},
      {"capability_minted", E::CapabilityMinted},
      {"egress_call_succeeded", E::EgressCallSucceeded},
      {"egress_call_failed", E::EgressCallFailed},
      {"share_link_minted", E::ShareLinkMinted},
      {"share_link_opened", E::ShareLinkOpened},
      {"share_link_revoked", E::ShareLinkRevoked},
      {"share_session_state_changed", E::ShareSessionStateChanged},
  };
};

template <>
struct qm_base::EnumTexts<qm_wire_protocol::TransitionActor> {
  using E = qm_wire_protocol::TransitionActor;
  static constexpr std::string_view name = "TransitionActor";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<E> table[] = {
      {"user", E::User},
      {"device", E::Device},
      {"service", E::Service},
      {"system", E::System},
  };
};

template <>
struct qm_base::EnumTexts<qm_wire_protocol::EgressFailureReason> {
  using E = qm_wire_protocol::EgressFailureReason;
  static constexpr std::string_view name = "EgressFailureReason";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<E> table[] = {
      {"timeout", E::Timeout},
      {"rate_limited", E::RateLimited},
      {"policy_denied", E::PolicyDenied},
      {"upstream", E::Upstream},
      {"network", E::Network},
  };
};

template <>
struct qm_base::EnumTexts<qm_wire_protocol::PasskeyFailureReason> {
  using E = qm_wire_protocol::PasskeyFailureReason;
  static constexpr std::string_view name = "PasskeyFailureReason";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<E> table[] = {
      {"unknown_credential", E::UnknownCredential},
      {"signature_invalid", E::SignatureInvalid},
      {"counter_regressed", E::CounterRegressed},
      {"challenge_expired", E::ChallengeExpired},
      {"user_verification_missing", E::UserVerificationMissing},
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::VerifiedProvider> {
  using R = qm_wire_protocol::VerifiedProvider;
  static constexpr std::string_view name = "VerifiedProvider";
  static inline const auto fields = std::tuple{
      qm_base::required("provider_id", &R::provider_id),
      qm_base::required("name", &R::name),
      qm_base::required("verified_at", &R::verified_at),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::UserCreated> {
  using R = qm_wire_protocol::audit_metadata::UserCreated;
  static constexpr std::string_view name = "variant AuditEventMetadata::UserCreated";
  static inline const auto fields = std::tuple{
      qm_base::required("user_id", &R::user_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::SessionRevoked> {
  using R = qm_wire_protocol::audit_metadata::SessionRevoked;
  static constexpr std::string_view name = "variant AuditEventMetadata::SessionRevoked";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::DeviceRegistered> {
  using R = qm_wire_protocol::audit_metadata::DeviceRegistered;
  static constexpr std::string_view name = "variant AuditEventMetadata::DeviceRegistered";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
      qm_base::required("device_class", &R::device_class),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::DeviceRevoked> {
  using R = qm_wire_protocol::audit_metadata::DeviceRevoked;
  static constexpr std::string_view name = "variant AuditEventMetadata::DeviceRevoked";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
      qm_base::required("actor", &R::actor),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::DeviceAuthSucceeded> {
  using R = qm_wire_protocol::audit_metadata::DeviceAuthSucceeded;
  static constexpr std::string_view name = "variant AuditEventMetadata::DeviceAuthSucceeded";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::PasskeyRegistered> {
  using R = qm_wire_protocol::audit_metadata::PasskeyRegistered;
  static constexpr std::string_view name = "variant AuditEventMetadata::PasskeyRegistered";
  static inline const auto fields = std::tuple{
      qm_base::required("credential_id", &R::credential_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::PasskeyLoginSuccess> {
  using R = qm_wire_protocol::audit_metadata::PasskeyLoginSuccess;
  static constexpr std::string_view name = "variant AuditEventMetadata::PasskeyLoginSuccess";
  static inline const auto fields = std::tuple{
      qm_base::required("credential_id", &R::credential_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::PasskeyLoginFailure> {
  using R = qm_wire_protocol::audit_metadata::PasskeyLoginFailure;
  static constexpr std::string_view name = "variant AuditEventMetadata::PasskeyLoginFailure";
  static inline const auto fields = std::tuple{
      qm_base::optional("credential_id", &R::credential_id),
      qm_base::required("reason", &R::reason),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::PushTokenRegistered> {
  using R = qm_wire_protocol::audit_metadata::PushTokenRegistered;
  static constexpr std::string_view name = "variant AuditEventMetadata::PushTokenRegistered";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
      qm_base::required("platform", &R::platform),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::PushTokenRevoked> {
  using R = qm_wire_protocol::audit_metadata::PushTokenRevoked;
  static constexpr std::string_view name = "variant AuditEventMetadata::PushTokenRevoked";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::VaultUpsert> {
  using R = qm_wire_protocol::audit_metadata::VaultUpsert;
  static constexpr std::string_view name = "variant AuditEventMetadata::VaultUpsert";
  static inline const auto fields = std::tuple{
      qm_base::required("vault_version", &R::vault_version),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::VaultBlobUploaded> {
  using R = qm_wire_protocol::audit_metadata::VaultBlobUploaded;
  static constexpr std::string_view name = "variant AuditEventMetadata::VaultBlobUploaded";
  static inline const auto fields = std::tuple{
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("size_bytes", &R::size_bytes),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryCodeSet> {
  using R = qm_wire_protocol::audit_metadata::RecoveryCodeSet;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryCodeSet";
  static inline const auto fields = std::tuple{
      qm_base::required("device_did", &R::device_did),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryStarted> {
  using R = qm_wire_protocol::audit_metadata::RecoveryStarted;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryStarted";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryFactorVerified> {
  using R = qm_wire_protocol::audit_metadata::RecoveryFactorVerified;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryFactorVerified";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
      qm_base::required("factor", &R::factor),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryWrapsRetrieved> {
  using R = qm_wire_protocol::audit_metadata::RecoveryWrapsRetrieved;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryWrapsRetrieved";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
      qm_base::required("wrap_count", &R::wrap_count),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryPushFanout> {
  using R = qm_wire_protocol::audit_metadata::RecoveryPushFanout;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryPushFanout";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
      qm_base::required("device_count", &R::device_count),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryCompleted> {
  using R = qm_wire_protocol::audit_metadata::RecoveryCompleted;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryCompleted";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::RecoveryCancelled> {
  using R = qm_wire_protocol::audit_metadata::RecoveryCancelled;
  static constexpr std::string_view name = "variant AuditEventMetadata::RecoveryCancelled";
  static inline const auto fields = std::tuple{
      qm_base::required("session_id", &R::session_id),
      qm_base::required("actor", &R::actor),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::CapabilityMinted> {
  using R = qm_wire_protocol::audit_metadata::CapabilityMinted;
  static constexpr std::string_view name = "variant AuditEventMetadata::CapabilityMinted";
  static inline const auto fields = std::tuple{
      qm_base::required("jti", &R::jti),
      qm_base::required("audience", &R::audience),
      qm_base::required("scope", &R::scope),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::EgressCallSucceeded> {
  using R = qm_wire_protocol::audit_metadata::EgressCallSucceeded;
  static constexpr std::string_view name = "variant AuditEventMetadata::EgressCallSucceeded";
  static inline const auto fields = std::tuple{
      qm_base::required("capability", &R::capability),
      qm_base::required("latency_ms", &R::latency_ms),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::EgressCallFailed> {
  using R = qm_wire_protocol::audit_metadata::EgressCallFailed;
  static constexpr std::string_view name = "variant AuditEventMetadata::EgressCallFailed";
  static inline const auto fields = std::tuple{
      qm_base::required("capability", &R::capability),
      qm_base::required("reason", &R::reason),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::ShareLinkMinted> {
  using R = qm_wire_protocol::audit_metadata::ShareLinkMinted;
  static constexpr std::string_view name = "variant AuditEventMetadata::ShareLinkMinted";
  static inline const auto fields = std::tuple{
      qm_base::required("share_id", &R::share_id),
      qm_base::required("expires_at", &R::expires_at),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::ShareLinkOpened> {
  using R = qm_wire_protocol::audit_metadata::ShareLinkOpened;
  static constexpr std::string_view name = "variant AuditEventMetadata::ShareLinkOpened";
  static inline const auto fields = std::tuple{
      qm_base::required("share_id", &R::share_id),
      qm_base::optional("provider", &R::provider),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::ShareLinkRevoked> {
  using R = qm_wire_protocol::audit_metadata::ShareLinkRevoked;
  static constexpr std::string_view name = "variant AuditEventMetadata::ShareLinkRevoked";
  static inline const auto fields = std::tuple{
      qm_base::required("share_id", &R::share_id),
      qm_base::required("actor", &R::actor),
  };
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::audit_metadata::ShareSessionStateChanged> {
  using R = qm_wire_protocol::audit_metadata::ShareSessionStateChanged;
  static constexpr std::string_view name = "variant AuditEventMetadata::ShareSessionStateChanged";
  static inline const auto fields = std::tuple{
      qm_base::required("share_id", &R::share_id),
      qm_base::required("from_state", &R::from_state),
      qm_base::required("to_state", &R::to_state),
      qm_base::required("actor", &R::actor),
  };
};

template <>
struct qm_base::JsonRead<qm_wire_protocol::AuditEventMetadata> {
  static qm_base::Result<qm_wire_protocol::AuditEventMetadata, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};

template <>
struct qm_base::JsonWrite<qm_wire_protocol::AuditEventMetadata> {
  static void write(qm_base::JsonWriter& w, const qm_wire_protocol::AuditEventMetadata& value);
};

template <>
struct qm_base::RecordFields<qm_wire_protocol::AuditEmitRequest> {
  using R = qm_wire_protocol::AuditEmitRequest;
  static constexpr std::string_view name = "AuditEmitRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("event_type", &R::event_type),
      qm_base::required("user_id", &R::user_id),
      qm_base::optional("device_id", &R::device_id),
      qm_base::optional("actor", &R::actor),
      qm_base::required("occurred_at", &R::occurred_at),
      qm_base::required("metadata", &R::metadata),
  };
};
