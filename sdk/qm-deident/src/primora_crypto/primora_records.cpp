// The parts of the Primora records that the declarations cannot express: the
// wiping of key texts, the redacting debug text of a key pair, and the
// format probe that reads raw bytes.
#include "qm_deident/primora_records.h"

#include <utility>

#include "qm_base/secret.h"

namespace qm_deident::primora_crypto {

ArchiveKeypair::~ArchiveKeypair() { qm_base::wipe(priv_b64); }

ArchiveKeypair::ArchiveKeypair(ArchiveKeypair&& other) noexcept
    : priv_b64(std::move(other.priv_b64)), pub_b64(std::move(other.pub_b64)) {
  qm_base::wipe(other.priv_b64);
}

ArchiveKeypair& ArchiveKeypair::operator=(ArchiveKeypair&& other) noexcept {
  if (this != &other) {
    qm_base::wipe(priv_b64);
    priv_b64 = std::move(other.priv_b64);
    pub_b64 = std::move(other.pub_b64);
    qm_base::wipe(other.priv_b64);
  }
  return *this;
}

std::string debug_text(const ArchiveKeypair& keypair) {
  std::string out = "ArchiveKeypair { priv_b64: \"<redacted>\", pub_b64: ";
  qm_base::write_json_string(out, keypair.pub_b64);
  out += " }";
  return out;
}

RunState::~RunState() { qm_base::wipe(token_key); }

qm_base::Result<FormatHeader, qm_base::JsonError> read_format_header(
    std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return qm_base::read_json_text<FormatHeader>(text);
}

}  // namespace qm_deident::primora_crypto
