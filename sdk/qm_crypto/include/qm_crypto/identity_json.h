// The JSON and byte forms of the identity enumerations, for records of any
// component that carry a subject class or a device role: the text form as a
// JSON string ("individual", "device", "vyr"; "reader", "writer"), compared
// exactly, or the one-member object form {"<text>": null}. Kept apart from
// identity.h so that header stays free of the JSON library.
#pragma once

#include <qm_base/record.h>

#include <string_view>

#include "qm_crypto/identity.h"

// The texts travel in signed records: never rename.
template <>
struct qm_base::EnumTexts<qm_crypto::DidSubjectClass> {
  using K = qm_crypto::DidSubjectClass;
  static constexpr std::string_view name = "DidSubjectClass";
  static constexpr qm_base::EnumText<K> table[] = {
      {"individual", K::Individual},
      {"device", K::Device},
      {"vyr", K::Vyr},
  };
};

template <>
struct qm_base::EnumTexts<qm_crypto::DeviceRole> {
  using K = qm_crypto::DeviceRole;
  static constexpr std::string_view name = "DeviceRole";
  static constexpr qm_base::EnumText<K> table[] = {
      {"reader", K::Reader},
      {"writer", K::Writer},
  };
};
