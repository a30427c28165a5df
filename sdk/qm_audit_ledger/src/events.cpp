// Audit events: names, the kind JSON and the entry hash.

#include "qm_audit_ledger/events.h"

#include <qm_crypto/crypto.h>

#include <array>
#include <utility>

namespace qm_audit_ledger {
namespace {

constexpr std::array<std::string_view, std::variant_size_v<AuditEventKind>> kEventNames = {
    "ExternalConnectInitiated", "ExternalConnectSucceeded", "ExternalConnectFailed",
    "SyncRunStarted",           "ResourceBatchFetched",     "CanonicalStored",
    "TransformCompleted",       "SyncRunCompleted",         "ExternalRevoked"};

template <std::size_t I = 0>
qm_base::Result<AuditEventKind, qm_base::JsonError> read_alternative(
    std::size_t index, const qm_base::JsonNode& node) {
  if constexpr (I < std::variant_size_v<AuditEventKind>) {
    if (index == I) {
      using V = std::variant_alternative_t<I, AuditEventKind>;
      QM_TRY_ASSIGN(V event, qm_base::read_record_json<V>(node));
      return AuditEventKind(std::in_place_index<I>, std::move(event));
    }
    return read_alternative<I + 1>(index, node);
  } else {
    throw qm_base::ProgrammingError("audit event index out of range");
  }
}

}  // namespace

std::string_view event_name(const AuditEventKind& event) { return kEventNames[event.index()]; }

std::string kind_json(const AuditEventKind& event) { return qm_base::to_json_text(event); }

std::string entry_hash_text(std::uint64_t sequence, std::string_view timestamp,
                            const AuditEventKind& event, std::string_view prev_hash) {
  std::string text = std::to_string(sequence);
  text += '|';
  text += timestamp;
  text += '|';
  text += kind_json(event);
  text += '|';
  text += prev_hash;
  return text;
}

std::string compute_entry_hash(std::uint64_t sequence, std::string_view timestamp,
                               const AuditEventKind& event, std::string_view prev_hash) {
  return qm_crypto::hash_sha256(entry_hash_text(sequence, timestamp, event, prev_hash));
}

}  // namespace qm_audit_ledger

void qm_base::JsonWrite<qm_audit_ledger::AuditEventKind>::write(
    qm_base::JsonWriter& w, const qm_audit_ledger::AuditEventKind& v) {
  std::visit(
      [&](const auto& event) {
        using V = std::decay_t<decltype(event)>;
        w.begin_object();
        w.key("kind").string(qm_audit_ledger::event_name(v));
        std::apply([&](const auto&... f) { (record_detail::write_field(w, f, event), ...); },
                   RecordFields<V>::fields);
        w.end_object();
      },
      v);
}

qm_base::Result<qm_audit_ledger::AuditEventKind, qm_base::JsonError>
qm_base::JsonRead<qm_audit_ledger::AuditEventKind>::read(const qm_base::JsonNode& node) {
  using qm_audit_ledger::kEventNames;
  if (!node.value().is_object()) {
    return make_unexpected(
        json_invalid_type(node.value(), "internally tagged enum AuditEventKind"));
  }
  const Json* tag = get_member(node.value(), "kind");
  if (tag == nullptr) return make_unexpected(json_missing_field("kind"));
  QM_TRY_ASSIGN(const std::string name, read_json<std::string>(node.member("kind", *tag)));
  for (std::size_t i = 0; i < kEventNames.size(); ++i) {
    if (kEventNames[i] == name) return qm_audit_ledger::read_alternative(i, node);
  }
  return make_unexpected(json_unknown_variant(name, kEventNames));
}
