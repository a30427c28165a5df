// Setup shared by the benchmarks of the vault store and the stores built on
// it: a fixed key, payloads and insert requests of about 300 bytes, private
// temporary directories and opening a sealed vault. Header-only, so that the
// harness library itself links no store; a program that includes it links
// qm::vault_core and qm::base_json (its .deps file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "qm_base/json.h"
#include "qm_base/temp_dir.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace qm_bench {

// Stops the program when a step the benchmark depends on failed.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// The VMK every benchmark vault is opened with.
inline qm_base::SecretBytes bench_vmk() {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = 0x5a;
  return key;
}

// A payload of about 300 bytes of canonical JSON; `i` makes each one differ.
inline qm_vault_core::Json bench_payload(std::int64_t i) {
  return qm_vault_core::Json::object({
      {"code", "LOINC-2345-7"},
      {"display", "Glucose [Mass/volume] in Serum or Plasma"},
      {"effective", "2024-03-15T08:30:00Z"},
      {"index", i},
      {"note",
       "Fasting sample drawn at the morning clinic visit; reviewed by the care team "
       "and compared with the previous quarter's values."},
      {"unit", "mg/dL"},
      {"value", 97.5 + static_cast<double>(i % 50) / 10.0},
  });
}

// An Observation insert request carrying bench_payload(i).
inline qm_vault_core::InsertNodeRequest bench_request(std::int64_t i) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Observation";
  request.node_class = "Artifact";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.payload = bench_payload(i);
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  return request;
}

// A private temporary directory, removed with everything in it when it goes
// away (the tests' own).
using BenchDir = qm_base::testing::TempDir;

// Opens (creating when missing) the sealed vault at `path` under bench_vmk.
inline qm_vault_core::VaultCore open_bench_vault(const std::string& path) {
  static const auto backend = std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>();
  auto core = qm_vault_core::VaultCore::open(path, backend, bench_vmk(), "bench");
  if (!core) {
    std::fprintf(stderr, "open failed: %s\n", core.error().message().c_str());
    std::abort();
  }
  return std::move(*core);
}

}  // namespace qm_bench
