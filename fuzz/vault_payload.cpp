// Node payloads through an in-memory vault: the input read as JSON (as an
// import would) is sealed into a node and read back, and the input's bytes
// as one string member (possibly ill-formed UTF-8, which the store must
// refuse as a value). What the store accepts reads back as the same payload
// and the same canonical bytes.
#include <memory>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_base/secret.h"
#include "qm_base/unicode.h"
#include "qm_vault_core/crypto.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace {

// A fresh store after this many inputs keeps the in-memory database small.
constexpr int kInputsPerVault = 256;

// The store for this input (the same one for all of its steps).
qm_vault_core::VaultCore& vault_for_input() {
  static std::optional<qm_vault_core::VaultCore> store;
  static int inputs = 0;
  if (!store || ++inputs > kInputsPerVault) {
    store.reset();
    inputs = 0;
    auto opened = qm_vault_core::VaultCore::open_in_memory(
        std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
        qm_base::SecretBytes(std::vector<std::uint8_t>(32, 0x5a)), "fuzz-device");
    FUZZ_CHECK(opened.has_value());
    store.emplace(std::move(*opened));
  }
  return *store;
}

void insert_and_read(qm_vault_core::VaultCore& vault, const qm_base::Json& payload,
                     std::string_view node_type, std::optional<std::string> dedup_key) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = std::string(node_type);
  request.node_class = "record";
  request.ring = "personal";
  request.schema_version = "1";
  request.payload = payload;
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  auto id = vault.insert_node(std::move(request));
  if (!id) return;

  auto node = vault.get_node(*id);
  FUZZ_CHECK(node.has_value() && node->has_value());
  FUZZ_CHECK((*node)->payload == payload);
  FUZZ_CHECK((*node)->node_type == node_type);
  auto bytes = vault.get_node_payload_bytes(*id);
  FUZZ_CHECK(bytes.has_value() && bytes->has_value());
  // A stored payload was within the nesting limit, so its canonical form exists.
  auto canonical = qm_vault_core::canonical_json(payload);
  FUZZ_CHECK(canonical.has_value());
  FUZZ_CHECK(std::string((*bytes)->begin(), (*bytes)->end()) == *canonical);
  auto reparsed = qm_base::parse_json(*canonical);
  FUZZ_CHECK(reparsed.has_value() && *reparsed == payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  static constexpr std::string_view kTypes[] = {"Claim", "Signal", "Document", "HistoryIndex"};
  const std::string_view node_type = kTypes[size % std::size(kTypes)];
  qm_vault_core::VaultCore& vault = vault_for_input();

  if (auto payload = qm_base::parse_json(text)) {
    std::optional<std::string> dedup;
    if (auto key = qm_base::get_str(*payload, "dedup_key")) dedup = std::string(*key);
    insert_and_read(vault, *payload, node_type, std::move(dedup));
  }

  qm_base::Json wrapped = {{"node_type", std::string(node_type)}, {"text", std::string(text)}};
  insert_and_read(vault, wrapped, node_type, std::nullopt);
  return 0;
}
