// Shared helpers of the history store tests: a private temporary directory, a
// vault file beside which the store lives, keys, node writes and raw SQL on
// the store's own connection.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "qm_base/sqlite.h"
#include "qm_base/testing.h"
#include "qm_vault/history_store.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::testing {

namespace sql = qm_base::sqlite;
using qm_vault_core::VaultCore;
using qm_vault_core::VaultErrorKind;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-history-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline qm_base::SecretBytes key_of(std::uint8_t fill) {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = fill;
  return key;
}

template <class R>
auto must(R&& result) {
  if (!result.has_value()) {
    const std::string text = qm_base::testing::error_text(result.error());
    ADD_FAILURE() << "expected a value, got the error \"" << text << "\"";
    throw std::runtime_error(text);
  }
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return std::move(*result);
  }
}

inline VaultCore open_vault(const std::string& path, std::uint8_t key_fill = 1) {
  return must(VaultCore::open(path, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
                              key_of(key_fill), "device-1"));
}

inline qm_vault_core::InsertNodeRequest node_request(std::string text, std::size_t padding = 0) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Signal";
  request.node_class = "Signal";
  request.ring = "R1";
  request.schema_version = "0.1";
  request.payload =
      qm_base::Json::object({{"text", std::move(text)}, {"pad", std::string(padding, 'x')}});
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  return request;
}

inline void exec(ResidencyStore& store, const std::string& text) {
  auto guard = store.lock();
  auto r = guard->exec(text);
  if (!r) throw std::runtime_error(r.error().detail);
}

// The first column of the first row as text (empty when none or NULL).
inline std::string scalar(sql::Connection& conn, const std::string& text) {
  auto stmt = conn.prepare(text);
  if (!stmt) throw std::runtime_error(stmt.error().detail);
  auto step = stmt->step();
  if (!step) throw std::runtime_error(step.error().detail);
  if (*step == sql::Statement::Step::done || stmt->column_is_null(0)) return {};
  return stmt->column_text(0);
}

inline std::string scalar(ResidencyStore& store, const std::string& text) {
  auto guard = store.lock();
  return scalar(guard.connection(), text);
}

inline std::string scalar_at(const std::string& path, const std::string& text) {
  auto conn = must(sql::Connection::open(path));
  return scalar(conn, text);
}

inline unsigned mode_of(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed: " + path);
  return info.st_mode & 0777;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace qm_vault::testing
