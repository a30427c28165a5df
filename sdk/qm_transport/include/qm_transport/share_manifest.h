// The manifest of a share package: a short identifier fixed by the package's
// two keys and a hash over the keys and the entries. The note is carried but
// covered by neither.
//
//   manifest_id  = "mfst_" + first 8 bytes (16 hex digits) of
//                  SHA-256("manifest:" + first + ":" + second)
//   content_hash = first 16 bytes (32 hex digits) of
//                  SHA-256(first + ":" + second + (":" + entry)...)
//
// Thread safety: a plain value; `build` is pure.
#pragma once

#include <qm_base/record.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm_transport {

struct PackageManifest {
  std::string manifest_id;
  std::string first_key;
  std::string second_key;
  std::string content_hash;
  std::string package_note;
  std::vector<std::string> package_entries;
  std::uint64_t entry_count = 0;

  static PackageManifest build(std::string_view first_key, std::string_view second_key,
                               std::vector<std::string> entries, std::string_view note);

  friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::PackageManifest> {
  using R = qm_transport::PackageManifest;
  static constexpr std::string_view name = "PackageManifest";
  static inline const auto fields = std::tuple{
      qm_base::required("manifest_id", &R::manifest_id),
      qm_base::required("first_key", &R::first_key),
      qm_base::required("second_key", &R::second_key),
      qm_base::required("content_hash", &R::content_hash),
      qm_base::required("package_note", &R::package_note),
      qm_base::required("package_entries", &R::package_entries),
      qm_base::required("entry_count", &R::entry_count),
  };
};
