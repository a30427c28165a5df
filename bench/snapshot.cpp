// Throughput of whole-vault snapshots against SQLite's own copy and a raw
// libsodium seal of the same bytes.
//
// For vaults of N = 10^4 and 10^5 nodes (payloads of about 300 bytes):
//   seal    SnapshotVaultProvider::seal_snapshot (export by VACUUM INTO into a
//           private staging copy, identity removed, high-water mark stamped,
//           read back, XChaCha20-Poly1305 sealed, framed and hashed); the
//           baseline runs "VACUUM INTO" into a fresh file, reads it back and
//           seals the bytes with crypto_aead_xchacha20poly1305_ietf_encrypt
//   import  open_snapshot plus import_vault_file into an existing vault (staged
//           copy written, checked, tied to the vault's identity, copied over
//           the vault by the online backup); the baseline opens the same blob
//           with crypto_aead_xchacha20poly1305_ietf_decrypt and replaces a file
//           with the plaintext durably (qm_base::write_file_durably: temporary,
//           flush, rename, directory flush), the least a crash-safe raw
//           replacement does
// The shared harness (harness/harness.h) times the sides in alternating pairs
// and prints wall and CPU medians and "ratio:" lines (snapshot rate over raw
// rate; the aim is at least 0.5).
#include <benchmark/benchmark.h>
#include <qm_base/file.h>
#include <qm_base/sqlite.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/vault_setup.h"
#include "qm_base/json.h"
#include "qm_transport/snapshot_import.h"
#include "qm_transport/snapshot_vault_provider.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace {

using qm_vault_core::VaultCore;

constexpr std::array<std::int64_t, 2> kSizes = {10'000, 100'000};
constexpr std::uint64_t kVersion = 3;

using qm_bench::check;

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> raw_seal(std::span<const std::uint8_t> plain,
                                   std::span<const std::uint8_t> key) {
  std::vector<std::uint8_t> out(30 + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  randombytes_buf(out.data() + 6, 24);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 30, &len, plain.data(), plain.size(),
                                             nullptr, 0, nullptr, out.data() + 6, key.data());
  return out;
}

struct Fixture {
  std::filesystem::path dir;
  std::string vault;
  std::string target;
  std::unique_ptr<qm_transport::SnapshotVaultProvider> provider;
  std::vector<std::uint8_t> blob;
  qm_base::SecretBytes key;

  explicit Fixture(std::int64_t n) {
    char pattern[] = "/tmp/qm-bench-snapshot-XXXXXX";
    check(::mkdtemp(pattern) != nullptr, "mkdtemp");
    dir = pattern;
    vault = (dir / "vault.db").string();
    target = (dir / "target.db").string();
    {
      VaultCore core = qm_bench::open_bench_vault(vault);
      for (std::int64_t i = 0; i < n; ++i)
        check(core.insert_node(qm_bench::bench_request(i)).has_value(), "insert");
    }
    auto vmk = qm_bench::bench_vmk();
    key = std::move(*qm_transport::derive_snapshot_dek(vmk.span()));
    provider = std::make_unique<qm_transport::SnapshotVaultProvider>(vault, key.clone(), nullptr);
    auto sealed = provider->seal_snapshot(kVersion);
    check(sealed.has_value(), "seal");
    blob = sealed->blob;
    auto plain = provider->open_snapshot(blob, kVersion);
    check(plain.has_value() && qm_transport::import_vault_file(target, plain->span()).has_value(),
          "first import");
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

int run(const qm_bench::Options& options) {
  check(sodium_init() >= 0, "sodium_init");
  qm_bench::Runner runner("snapshot", options);
  for (std::int64_t n : kSizes) {
    const std::string size = std::to_string(n);
    if (!runner.selected("seal/" + size) && !runner.selected("import/" + size)) continue;
    Fixture f(n);
    runner.compare("seal/" + size, n,
                   {"snapshot",
                    [&] {
                      return [&] {
                        auto sealed = f.provider->seal_snapshot(kVersion);
                        check(sealed.has_value(), "seal");
                        benchmark::DoNotOptimize(sealed->blob.data());
                      };
                    }},
                   {"vacuum+sodium", [&] {
                      const std::string copy = (f.dir / "raw-copy.db").string();
                      std::filesystem::remove(copy);
                      return [&, copy] {
                        {
                          auto conn = qm_base::sqlite::Connection::open(f.vault);
                          check(conn.has_value(), "open");
                          auto stmt = conn->prepare("VACUUM INTO ?1");
                          check(stmt.has_value() && stmt->bind_text(1, copy).has_value() &&
                                    stmt->run().has_value(),
                                "vacuum into");
                        }
                        const auto bytes = read_file(copy);
                        auto sealed = raw_seal(bytes, f.key.span());
                        benchmark::DoNotOptimize(sealed.data());
                        std::filesystem::remove(copy);
                      };
                    }});
    runner.compare(
        "import/" + size, n,
        {"snapshot",
         [&] {
           return [&] {
             auto plain = f.provider->open_snapshot(f.blob, kVersion);
             check(plain.has_value(), "open");
             check(qm_transport::import_vault_file(f.target, plain->span()).has_value(), "import");
           };
         }},
        {"sodium+durable-write", [&] {
           return [&] {
             std::vector<std::uint8_t> plain(f.blob.size() - 30 - 16);
             unsigned long long len = 0;
             const auto aad = qm_transport::v1_aad(kVersion);
             check(crypto_aead_xchacha20poly1305_ietf_decrypt(
                       plain.data(), &len, nullptr, f.blob.data() + 30, f.blob.size() - 30,
                       aad.data(), aad.size(), f.blob.data() + 6, f.key.data()) == 0,
                   "raw open");
             const std::span<const std::uint8_t> parts[] = {plain};
             check(!qm_base::write_file_durably((f.dir / "raw-target.db").string(), parts),
                   "durable write");
           };
         }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
