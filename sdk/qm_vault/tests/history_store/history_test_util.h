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
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"
#include "qm_vault/history_store.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::testing {

namespace sql = qm_base::sqlite;
using qm_vault_core::VaultCore;
using qm_vault_core::VaultErrorKind;

using qm_base::testing::TempDir;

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

// A vault file in a private directory and a history store opened beside it
// under key 1.
class StoreTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string vault_path = tmp.file("v.db");
  std::shared_ptr<ResidencyStore> store;

  void SetUp() override {
    open_vault(vault_path);
    store = must(ResidencyStore::open(vault_path, key_of(1), "device-1"));
  }
};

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

namespace qm_vault::testing {

// Every row of the store's tables, in a canonical text form, so that a test
// can show a failed operation changed nothing.
inline std::string dump(ResidencyStore& store) {
  auto guard = store.lock();
  std::string out;
  for (const char* table :
       {"nodes", "edges", "envelopes", "residency", "pending_rows", "segment_plan", "unconfirmed",
        "store_meta", "missing_segments", "held_segments"}) {
    auto stmt = guard->prepare(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    if (!stmt) throw std::runtime_error(stmt.error().detail);
    out += table;
    out += ":\n";
    for (;;) {
      auto step = stmt->step();
      if (!step) throw std::runtime_error(step.error().detail);
      if (*step == sql::Statement::Step::done) break;
      for (int i = 0; i < stmt->column_count(); ++i) {
        out += stmt->column_is_null(i)
                   ? std::string("NULL")
                   : std::to_string(stmt->column_blob(i).size()) + ":" +
                         (stmt->column_type(i) == sql::ColumnType::blob ? std::string("blob")
                                                                        : stmt->column_text(i));
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

// Triggers that make the Nth row change on the store's tables fail. The count
// lives in a table, so a rolled-back run rolls its count back too.
inline void install_statement_faults(ResidencyStore& store) {
  std::string ddl =
      "CREATE TABLE IF NOT EXISTS fault_counter (remaining INTEGER NOT NULL);"
      "INSERT INTO fault_counter SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM fault_counter);";
  for (const char* table : {"nodes", "edges", "envelopes", "residency", "pending_rows",
                            "segment_plan", "unconfirmed", "missing_segments"}) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      ddl += std::string("CREATE TRIGGER IF NOT EXISTS fault_") + table + "_" + op + " BEFORE " +
             op + " ON " + table +
             " BEGIN UPDATE fault_counter SET remaining = remaining - 1;"
             " SELECT RAISE(ABORT, 'injected fault')"
             " WHERE (SELECT remaining FROM fault_counter) = 0; END;";
    }
  }
  exec(store, ddl);
}

inline void arm_statement_fault(ResidencyStore& store, int n) {
  exec(store, "UPDATE fault_counter SET remaining = " + std::to_string(n));
}

// Runs `op` with the 1st, 2nd, ... row change failing until it succeeds.
// Each failed run must report the injected fault and change nothing.
// Returns the number of failed runs. `reset` puts the fixture back.
template <class Op>
int sweep_faults(ResidencyStore& store, Op&& op) {
  install_statement_faults(store);
  int failures = 0;
  for (int n = 1; n < 200; ++n) {
    const std::string before = dump(store);
    arm_statement_fault(store, n);
    const bool ok = op();
    arm_statement_fault(store, 0);
    if (ok) return failures;
    ++failures;
    EXPECT_TRUE(dump(store) == before) << "run " << n << " changed the store";
  }
  ADD_FAILURE() << "the operation never succeeded";
  return failures;
}

}  // namespace qm_vault::testing
