// Identifiers and content hashes of share packages.
#include "qm_transport/share_manifest.h"

#include <qm_base/digest.h>
#include <qm_base/encoding.h>

#include <span>

namespace qm_transport {

PackageManifest PackageManifest::build(std::string_view first_key, std::string_view second_key,
                                       std::vector<std::string> entries, std::string_view note) {
  std::string named = "manifest:";
  named += first_key;
  named += ':';
  named += second_key;
  const auto id_digest = qm_base::sha256(std::string_view(named));

  std::string covered(first_key);
  covered += ':';
  covered += second_key;
  for (const auto& entry : entries) {
    covered += ':';
    covered += entry;
  }
  const auto content_digest = qm_base::sha256(std::string_view(covered));

  PackageManifest manifest;
  manifest.manifest_id =
      "mfst_" + qm_base::hex_encode(std::span<const std::uint8_t>(id_digest.data(), 8));
  manifest.first_key = std::string(first_key);
  manifest.second_key = std::string(second_key);
  manifest.content_hash =
      qm_base::hex_encode(std::span<const std::uint8_t>(content_digest.data(), 16));
  manifest.package_note = std::string(note);
  manifest.entry_count = entries.size();
  manifest.package_entries = std::move(entries);
  return manifest;
}

}  // namespace qm_transport
