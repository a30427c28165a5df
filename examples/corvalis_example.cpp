// A small tour of the core library: it opens an encrypted vault in memory,
// writes a few health records into it, reads them back (each payload opened
// under its own node type's key) and places them into health domains and body
// places. It ends with a lab value converted between units.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qm_base/random.h"
#include "qm_domain/health_domain.h"
#include "qm_domain/lab.h"
#include "qm_domain/placement.h"
#include "qm_domain/vocabulary.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace {

using nlohmann::json;

std::string describe(const qm_domain::Placement& placement) {
  if (!placement.is_placed()) return "not placed";
  std::string text = qm_domain::info(placement.primary).label;
  for (auto domain : placement.secondary) text += ", also " + qm_domain::info(domain).label;
  for (auto place : placement.places) text += " @" + std::string(qm_domain::id(place));
  for (const auto& basis : placement.basis) text += "\n        because " + basis.render();
  return text;
}

json condition(const char* text, const char* icd10) {
  return {{"node_type", "Claim"},
          {"claim_kind", "condition_claim"},
          {"statement",
           {{"text", text},
            {"codings",
             json::array({{{"system", "http://hl7.org/fhir/sid/icd-10-cm"}, {"code", icd10}}})}}}};
}

int run() {
  auto vmk = qm_base::random_secret(32);
  if (!vmk) {
    std::fprintf(stderr, "no random source: %s\n", vmk.error().message().c_str());
    return 1;
  }
  auto vault = qm_vault_core::VaultCore::open_in_memory(
      std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(), std::move(*vmk),
      "example-device");
  if (!vault) {
    std::fprintf(stderr, "cannot open the vault: %s\n", vault.error().message().c_str());
    return 1;
  }

  const std::vector<std::pair<std::string, json>> records = {
      {"Claim", condition("Obstructive sleep apnea", "G47.33")},
      {"Signal", {{"node_type", "Signal"}, {"signal_kind", "resting_heart_rate"}, {"value", 58}}},
      {"Claim",
       {{"node_type", "Claim"},
        {"claim_kind", "symptom_claim"},
        {"statement", {{"text", "Lower-back pain"}}}}},
  };
  for (const auto& [node_type, payload] : records) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = node_type;
    request.node_class = "record";
    request.ring = "personal";
    request.schema_version = "1";
    request.payload = payload;
    request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
    if (auto id = vault->insert_node(std::move(request)); !id) {
      std::fprintf(stderr, "write failed: %s\n", id.error().message().c_str());
      return 1;
    }
  }

  auto nodes = vault->query_nodes({});
  auto status = vault->status();
  if (!nodes || !status) {
    std::fprintf(stderr, "read failed\n");
    return 1;
  }
  std::printf("Corvalis core: an encrypted vault in memory with %lld records\n",
              static_cast<long long>(status->node_count));
  std::printf("head hash %s\n\n", status->local_head_hash.c_str());
  for (const auto& node : *nodes) {
    std::printf("%-7s %s\n        %s\n", node.node_type.c_str(), node.payload.dump().c_str(),
                describe(qm_domain::place_node(node.payload, {})).c_str());
  }

  std::printf("\nBody site \"left knee\": %s\n",
              describe(qm_domain::place_body_site("left knee")).c_str());
  if (auto celsius = qm_domain::convert_value("body_temperature", "degF", "Cel", 98.6)) {
    std::printf("98.6 degF body temperature is %.1f Cel\n", *celsius);
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    // A broken invariant inside the core (qm_base::ProgrammingError) or no
    // memory left: report it instead of ending without a word.
    std::fprintf(stderr, "unexpected failure: %s\n", e.what());
    return 1;
  }
}
