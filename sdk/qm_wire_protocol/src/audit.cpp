#include "qm_wire_protocol/audit.h"

#include <array>
#include <string_view>
#include <utility>

namespace qm_wire_protocol {
namespace {

using Variant = decltype(AuditEventMetadata::value);

constexpr std::array<std::string_view, std::variant_size_v<Variant>> kVariantNames = {
    "UserCreated",
    "SessionRevoked",
    "DeviceRegistered",
    "DeviceRevoked",
    "DeviceAuthSucceeded",
    "PasskeyRegistered",
    "PasskeyLoginSuccess",
    "PasskeyLoginFailure",
    "PushTokenRegistered",
    "PushTokenRevoked",
    "VaultUpsert",
    "VaultBlobUploaded",
    "RecoveryCodeSet",
    "RecoveryStarted",
    "RecoveryFactorVerified",
    "RecoveryWrapsRetrieved",
    "RecoveryPushFanout",
    "RecoveryCompleted",
    "RecoveryCancelled",
    "CapabilityMinted",
    "EgressCallSucceeded",
    "EgressCallFailed",
    "ShareLinkMinted",
    "ShareLinkOpened",
    "ShareLinkRevoked",
    "ShareSessionStateChanged",
};

template <std::size_t I>
qm_base::Result<AuditEventMetadata, qm_base::JsonError> read_variant(
    std::size_t index, const qm_base::JsonNode& node) {
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index == I) {
      using T = std::variant_alternative_t<I, Variant>;
      QM_TRY_ASSIGN(T member, qm_base::read_json<T>(node));
      return AuditEventMetadata{Variant(std::in_place_index<I>, std::move(member))};
    }
    return read_variant<I + 1>(index, node);
  } else {
    throw qm_base::ProgrammingError("audit metadata variant index out of range");
  }
}

}  // namespace

std::string_view AuditEventMetadata::variant_name() const { return kVariantNames[value.index()]; }

}  // namespace qm_wire_protocol

qm_base::Result<qm_wire_protocol::AuditEventMetadata, qm_base::JsonError>
qm_base::JsonRead<qm_wire_protocol::AuditEventMetadata>::read(const qm_base::JsonNode& node) {
  using namespace qm_wire_protocol;
  const Json& value = node.value();
  if (!value.is_object() || value.size() != 1) {
    return make_unexpected(json_invalid_type(value, "enum AuditEventMetadata"));
  }
  const auto& [key, member] = *as_object(value)->begin();
  for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
    if (kVariantNames[i] == key) return read_variant<0>(i, node.member(key, member));
  }
  return make_unexpected(json_unknown_variant(key, kVariantNames));
}

void qm_base::JsonWrite<qm_wire_protocol::AuditEventMetadata>::write(
    qm_base::JsonWriter& w, const qm_wire_protocol::AuditEventMetadata& value) {
  w.begin_object();
  w.key(value.variant_name());
  std::visit([&](const auto& member) { qm_base::write_json(w, member); }, value.value);
  w.end_object();
}
