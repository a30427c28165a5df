// The events of the audit ledger and its entries.
//
// `AuditEventKind` is one of nine events, each a record of named text fields
// (`count` is an unsigned 64-bit integer). Its JSON form, the "kind JSON" that
// enters the entry hash, is one compact object: "kind" with the event's name
// first, then the event's fields in declaration order, strings minimally
// escaped. `AuditEntry` is one link of the chain.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/record.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qm_audit_ledger {

struct ExternalConnectInitiated {
  std::string issuer_id;
  friend bool operator==(const ExternalConnectInitiated&,
                         const ExternalConnectInitiated&) = default;
};
struct ExternalConnectSucceeded {
  std::string issuer_id;
  std::string scopes_hash;
  friend bool operator==(const ExternalConnectSucceeded&,
                         const ExternalConnectSucceeded&) = default;
};
struct ExternalConnectFailed {
  std::string issuer_id;
  std::string error_code;
  friend bool operator==(const ExternalConnectFailed&, const ExternalConnectFailed&) = default;
};
struct SyncRunStarted {
  std::string issuer_id;
  std::string run_type;
  std::string window_hash;
  friend bool operator==(const SyncRunStarted&, const SyncRunStarted&) = default;
};
struct ResourceBatchFetched {
  std::string resource_type;
  std::uint64_t count = 0;
  std::string batch_hash;
  friend bool operator==(const ResourceBatchFetched&, const ResourceBatchFetched&) = default;
};
struct CanonicalStored {
  std::string resource_type;
  std::uint64_t count = 0;
  std::string content_hashes_root;
  friend bool operator==(const CanonicalStored&, const CanonicalStored&) = default;
};
struct TransformCompleted {
  std::string transform_version;
  std::string counts_hash;
  friend bool operator==(const TransformCompleted&, const TransformCompleted&) = default;
};
struct SyncRunCompleted {
  std::string status;
  std::string counts_hash;
  friend bool operator==(const SyncRunCompleted&, const SyncRunCompleted&) = default;
};
struct ExternalRevoked {
  std::string issuer_id;
  friend bool operator==(const ExternalRevoked&, const ExternalRevoked&) = default;
};

// The event of one entry; the alternatives' order is the events' order.
using AuditEventKind =
    std::variant<ExternalConnectInitiated, ExternalConnectSucceeded, ExternalConnectFailed,
                 SyncRunStarted, ResourceBatchFetched, CanonicalStored, TransformCompleted,
                 SyncRunCompleted, ExternalRevoked>;

// The event's name ("SyncRunStarted", ...).
std::string_view event_name(const AuditEventKind& event);

// The kind JSON of an event.
std::string kind_json(const AuditEventKind& event);

struct AuditEntry {
  std::uint64_t sequence = 0;
  // UTC RFC 3339 with the shortest of 3, 6 or 9 fraction digits (none for a
  // whole second) and the offset "+00:00".
  std::string timestamp;
  AuditEventKind kind;
  std::string entry_hash;
  // The previous entry's hash; empty for the first entry of a new ledger.
  std::string prev_hash;
  friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

// The text an entry hash covers: "sequence|timestamp|kind JSON|prev_hash".
std::string entry_hash_text(std::uint64_t sequence, std::string_view timestamp,
                            const AuditEventKind& event, std::string_view prev_hash);
// SHA-256 hex of `entry_hash_text`.
std::string compute_entry_hash(std::uint64_t sequence, std::string_view timestamp,
                               const AuditEventKind& event, std::string_view prev_hash);

}  // namespace qm_audit_ledger

// Each event is a record; its reader's type errors name it "struct variant
// AuditEventKind::<name>".
#define QM_AUDIT_EVENT_RECORD(T, ...)                                             \
  template <>                                                                     \
  struct qm_base::RecordFields<qm_audit_ledger::T> {                              \
    using R = qm_audit_ledger::T;                                                 \
    static constexpr std::string_view name = "variant AuditEventKind::" #T;       \
    static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly; \
    static inline const auto fields = std::tuple{__VA_ARGS__};                    \
  };

QM_AUDIT_EVENT_RECORD(ExternalConnectInitiated, qm_base::required("issuer_id", &R::issuer_id))
QM_AUDIT_EVENT_RECORD(ExternalConnectSucceeded, qm_base::required("issuer_id", &R::issuer_id),
                      qm_base::required("scopes_hash", &R::scopes_hash))
QM_AUDIT_EVENT_RECORD(ExternalConnectFailed, qm_base::required("issuer_id", &R::issuer_id),
                      qm_base::required("error_code", &R::error_code))
QM_AUDIT_EVENT_RECORD(SyncRunStarted, qm_base::required("issuer_id", &R::issuer_id),
                      qm_base::required("run_type", &R::run_type),
                      qm_base::required("window_hash", &R::window_hash))
QM_AUDIT_EVENT_RECORD(ResourceBatchFetched, qm_base::required("resource_type", &R::resource_type),
                      qm_base::required("count", &R::count),
                      qm_base::required("batch_hash", &R::batch_hash))
QM_AUDIT_EVENT_RECORD(CanonicalStored, qm_base::required("resource_type", &R::resource_type),
                      qm_base::required("count", &R::count),
                      qm_base::required("content_hashes_root", &R::content_hashes_root))
QM_AUDIT_EVENT_RECORD(TransformCompleted,
                      qm_base::required("transform_version", &R::transform_version),
                      qm_base::required("counts_hash", &R::counts_hash))
QM_AUDIT_EVENT_RECORD(SyncRunCompleted, qm_base::required("status", &R::status),
                      qm_base::required("counts_hash", &R::counts_hash))
QM_AUDIT_EVENT_RECORD(ExternalRevoked, qm_base::required("issuer_id", &R::issuer_id))

#undef QM_AUDIT_EVENT_RECORD

// The event as its kind JSON: tagged by "kind", then its own fields.
template <>
struct qm_base::JsonWrite<qm_audit_ledger::AuditEventKind> {
  static void write(qm_base::JsonWriter& w, const qm_audit_ledger::AuditEventKind& v);
};
template <>
struct qm_base::JsonRead<qm_audit_ledger::AuditEventKind> {
  static qm_base::Result<qm_audit_ledger::AuditEventKind, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};

template <>
struct qm_base::RecordFields<qm_audit_ledger::AuditEntry> {
  using R = qm_audit_ledger::AuditEntry;
  static constexpr std::string_view name = "AuditEntry";
  static inline const auto fields = std::tuple{
      qm_base::required("sequence", &R::sequence), qm_base::required("timestamp", &R::timestamp),
      qm_base::required("kind", &R::kind), qm_base::required("entry_hash", &R::entry_hash),
      qm_base::required("prev_hash", &R::prev_hash)};
};
