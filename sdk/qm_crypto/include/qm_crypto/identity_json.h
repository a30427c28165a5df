// JSON reading of the identity enumerations, for records of any component
// that carry a subject class or a device role: the text form as a JSON
// string ("individual", "device", "vyr"; "reader", "writer"), compared
// exactly, or the one-member object form {"<text>": null}. Kept apart from
// identity.h so that header stays free of the JSON library.
#pragma once

#include <qm_base/json_record.h>

#include "qm_crypto/identity.h"

template <>
struct qm_base::JsonRead<qm_crypto::DidSubjectClass> {
  static qm_base::Result<qm_crypto::DidSubjectClass, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};

template <>
struct qm_base::JsonRead<qm_crypto::DeviceRole> {
  static qm_base::Result<qm_crypto::DeviceRole, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};
