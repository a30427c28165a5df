// JSON reading of the identity enumerations: the exact text form or the
// one-member object form.
#include "qm_crypto/identity_json.h"

namespace {
constexpr qm_base::EnumText<qm_crypto::DidSubjectClass> kSubjectClassTexts[] = {
    {"individual", qm_crypto::DidSubjectClass::Individual},
    {"device", qm_crypto::DidSubjectClass::Device},
    {"vyr", qm_crypto::DidSubjectClass::Vyr},
};
constexpr qm_base::EnumText<qm_crypto::DeviceRole> kRoleTexts[] = {
    {"reader", qm_crypto::DeviceRole::Reader},
    {"writer", qm_crypto::DeviceRole::Writer},
};
}  // namespace

qm_base::Result<qm_crypto::DidSubjectClass, qm_base::JsonError>
qm_base::JsonRead<qm_crypto::DidSubjectClass>::read(const qm_base::JsonNode& node) {
  return qm_base::read_enum(node, kSubjectClassTexts);
}

qm_base::Result<qm_crypto::DeviceRole, qm_base::JsonError>
qm_base::JsonRead<qm_crypto::DeviceRole>::read(const qm_base::JsonNode& node) {
  return qm_base::read_enum(node, kRoleTexts);
}
