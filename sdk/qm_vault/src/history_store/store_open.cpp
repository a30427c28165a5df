// Opening the history store: the directory, the key-epoch check against the
// vault, the reset of a store from another epoch (carrying its unconfirmed
// uploads and setting aside a store that may hold the last copy of rows),
// the creation of a new store and the loading of carried confirmations.
//
// Steps of open, and what a crash after each leaves behind:
//
//   directory   -> an empty directory; the next open goes on from there
//   carry file  -> written whole (temporary + rename) before the old store is
//                  touched; the next open reads it again
//   set aside   -> the old store under "pending-epoch-N.db", or removed when
//                  nothing in it can be the last copy of a row
//   create      -> laid out by the vault store under a temporary name and
//                  renamed into place only once its vault_state holds the
//                  vault's epoch and dedup secret; a half-built one is swept
//   carry load  -> one transaction; the carry file is removed only after it
//                  committed, so a crash before loads it again (duplicates
//                  are ignored)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "history_store/store_internal.h"
#include "qm_vault_core/crypto_backend.h"

namespace qm_vault {

using namespace history_detail;

namespace history_detail {

VaultResult<VaultKeys> read_vault_keys(const std::string& vault_path) {
  sql::OpenOptions options;
  options.read_only = true;
  options.busy_timeout = std::chrono::milliseconds(5000);
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(vault_path, options), to_vault);
  QM_TRY_ASSIGN(auto stmt,
                conn.prepare("SELECT key, value FROM vault_state"
                             " WHERE key IN ('key_epoch', 'dedup_secret')"),
                to_vault);
  VaultKeys keys;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    keys[stmt.column_text(0)] = stmt.column_text(1);
  }
  return keys;
}

}  // namespace history_detail

namespace {

bool is_missing_table(const sql::SqliteError& error) {
  return error.primary_code() == sql::codes::kError && error.detail.starts_with("no such table");
}

// The epoch text stored in an existing store. A store without a vault_state
// table, or without a key_epoch row, is at epoch "1"; any other failure is
// reported, because guessing an epoch here could delete a live store.
VaultResult<std::string> stored_epoch(const std::string& path) {
  sql::OpenOptions options;
  options.read_only = true;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
  auto stmt = conn.prepare("SELECT value FROM vault_state WHERE key = 'key_epoch'");
  if (!stmt) {
    if (is_missing_table(stmt.error())) return std::string("1");
    return qm_base::make_unexpected(sqlite_error(stmt.error()));
  }
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  if (step == sql::Statement::Step::done) return std::string("1");
  const auto type = stmt->column_type(0);
  if (type != sql::ColumnType::text && type != sql::ColumnType::integer) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("history store vault_state.key_epoch is not text"));
  }
  return stmt->column_text(0);
}

struct OldStoreContents {
  CarryEntries unconfirmed;
  // True when the old store may hold the last copy of some row: rows of an
  // unsettled import, uploads not yet confirmed, or contents that could not
  // be read to rule either out.
  bool may_hold_last_copy = false;
};

OldStoreContents read_old_store(const std::string& path) {
  OldStoreContents out;
  sql::OpenOptions options;
  options.read_only = true;
  auto conn = sql::Connection::open(path, options);
  if (!conn) {
    out.may_hold_last_copy = true;
    return out;
  }
  if (auto stmt = conn->prepare("SELECT object_id, added_ms FROM unconfirmed")) {
    UnconfirmedListing listing = unconfirmed_rows(*stmt);
    out.unconfirmed = std::move(listing.rows);
    if (listing.cut_short) out.may_hold_last_copy = true;
  } else if (!is_missing_table(stmt.error())) {
    out.may_hold_last_copy = true;
  }
  if (!out.unconfirmed.empty()) out.may_hold_last_copy = true;
  if (auto stmt = conn->prepare("SELECT COUNT(*) FROM pending_rows")) {
    auto step = stmt->step();
    if (!step || *step != sql::Statement::Step::row || stmt->column_int64(0) > 0) {
      out.may_hold_last_copy = true;
    }
  } else if (!is_missing_table(stmt.error())) {
    out.may_hold_last_copy = true;
  }
  return out;
}

// Resets a store whose epoch differs from the vault's.
VaultResult<void> reset_store(const std::string& dir, const std::string& path,
                              const std::string& old_epoch) {
  OldStoreContents old = read_old_store(path);
  CarryEntries carried = std::move(old.unconfirmed);
  for (auto& entry : read_carry(join(dir, kCarryName))) carried.push_back(std::move(entry));
  if (const int error = write_file_atomically(dir, kCarryName, carry_text(carried))) {
    return qm_base::make_unexpected(store_io_error("confirm carry", error));
  }
  if (old.may_hold_last_copy) {
    // A store of the same epoch may have been set aside before (the vault
    // can return to an epoch); rename() would replace it and lose its rows,
    // so a later one takes the next free numbered name.
    const std::string base = join(dir, std::string(kSetAsidePrefix) + old_epoch);
    std::string aside = base + ".db";
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
      if (n > kMaxSetAsideCopies)
        return qm_base::make_unexpected(store_io_error("move aside", EEXIST));
      aside = base + "-" + std::to_string(n) + ".db";
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      return qm_base::make_unexpected(store_io_error("move aside", errno));
    }
    for (const char* suffix : {"-wal", "-shm"}) {
      ::rename((path + suffix).c_str(), (aside + suffix).c_str());
    }
  }
  remove_with_companions(path);
  return {};
}

VaultResult<void> load_carry(sql::Connection& conn, const std::string& carry_path) {
  const CarryEntries entries = read_carry(carry_path);
  QM_TRY(in_transaction(conn, [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto insert,
                  c.prepare("INSERT OR IGNORE INTO unconfirmed (object_id, added_ms)"
                            " VALUES (?1, ?2)"),
                  to_vault);
    for (const auto& [object_id, added_ms] : entries) {
      QM_TRY(insert.bind(1, object_id), to_vault);
      QM_TRY(insert.bind(2, added_ms), to_vault);
      QM_TRY(insert.run(), to_vault);
      insert.reset();
    }
    QM_TRY_ASSIGN(auto marker,
                  c.prepare("INSERT OR REPLACE INTO store_meta (key, value) VALUES (?1, '1')"),
                  to_vault);
    QM_TRY(marker.bind(1, kConfirmAllKey), to_vault);
    QM_TRY(marker.run(), to_vault);
    return {};
  }));
  ::unlink(carry_path.c_str());
  return {};
}

}  // namespace

namespace history_detail {

UnconfirmedListing unconfirmed_rows(sql::Statement& stmt) {
  UnconfirmedListing listing;
  for (;;) {
    auto step = stmt.step();
    if (!step) {
      listing.cut_short = true;
      break;
    }
    if (*step == sql::Statement::Step::done) break;
    if (stmt.column_type(0) != sql::ColumnType::text ||
        stmt.column_type(1) != sql::ColumnType::integer) {
      continue;
    }
    listing.rows.emplace_back(stmt.column_text(0), stmt.column_int64(1));
  }
  stmt.reset();
  return listing;
}

VaultResult<void> create_seeded_vault_file(const std::string& dir, const std::string& path,
                                           const VaultKeys& keys, const qm_base::SecretBytes& vmk,
                                           const std::string& device_id, std::string_view context) {
  QM_TRY_ASSIGN(TempFile temp, TempFile::new_in(dir, "create"));
  QM_TRY_ASSIGN(const int fd, temp.create());
  ::close(fd);
  {
    QM_TRY_ASSIGN(auto layout,
                  qm_vault_core::VaultCore::open(
                      temp.path(), std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
                      vmk.clone(), device_id));
  }
  {
    sql::OpenOptions options;
    options.create = false;
    QM_TRY_ASSIGN(auto conn, sql::Connection::open(temp.path(), options), to_vault);
    QM_TRY(in_transaction(conn, [&](sql::Connection& c) -> VaultResult<void> {
      QM_TRY_ASSIGN(auto stmt,
                    c.prepare("INSERT OR REPLACE INTO vault_state (key, value) VALUES (?1, ?2)"),
                    to_vault);
      for (const auto& [key, value] : keys) {
        QM_TRY(stmt.bind(1, key), to_vault);
        QM_TRY(stmt.bind(2, value), to_vault);
        QM_TRY(stmt.run(), to_vault);
        stmt.reset();
      }
      return {};
    }));
  }
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    return qm_base::make_unexpected(store_io_error(context, errno));
  }
  return {};
}

}  // namespace history_detail

VaultResult<std::shared_ptr<ResidencyStore>> ResidencyStore::open(const std::string& vault_path,
                                                                  qm_base::SecretBytes vmk,
                                                                  std::string device_id) {
  const std::string dir = history_dir_for(vault_path);
  if (const int error = make_private_dirs(dir)) {
    return qm_base::make_unexpected(store_io_error("directory", error));
  }
  ::chmod(dir.c_str(), 0700);
  sweep_temp_files(dir);

  const std::string path = join(dir, kHistoryDbName);
  const std::string carry_path = join(dir, kCarryName);

  QM_TRY_ASSIGN(const VaultKeys keys, read_vault_keys(vault_path));
  const auto epoch_it = keys.find("key_epoch");
  const std::string vault_epoch = epoch_it == keys.end() ? "1" : epoch_it->second;

  if (file_exists(path)) {
    QM_TRY_ASSIGN(const std::string store_epoch, stored_epoch(path));
    if (store_epoch != vault_epoch) QM_TRY(reset_store(dir, path, store_epoch));
  }
  if (!file_exists(path))
    QM_TRY(create_seeded_vault_file(dir, path, keys, vmk, device_id, "create"));

  std::shared_ptr<ResidencyStore> store(new ResidencyStore());
  store->dir_ = dir;
  store->path_ = path;
  QM_TRY_ASSIGN(auto vault, qm_vault_core::VaultCore::open(
                                path, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
                                std::move(vmk), std::move(device_id)));
  store->vault_ = std::make_unique<qm_vault_core::VaultCore>(std::move(vault));
  QM_TRY_ASSIGN(const std::uint64_t epoch, store->vault_->key_epoch());
  store->key_epoch_.store(epoch, std::memory_order_release);

  sql::OpenOptions options;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  options.busy_timeout = std::chrono::milliseconds(10000);
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
  QM_TRY(conn.exec("PRAGMA foreign_keys=OFF; PRAGMA secure_delete=FAST;"
                   " PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"),
         to_vault);
  QM_TRY(conn.exec(kHistoryDdl), to_vault);
  QM_TRY(conn.exec("DELETE FROM writing_import"), to_vault);
  if (file_exists(carry_path)) QM_TRY(load_carry(conn, carry_path));
  store->conn_ = std::make_unique<sql::Connection>(std::move(conn));
  store->eviction_holds_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  return store;
}

ResidencyStore::~ResidencyStore() = default;

ResidencyStore::Guard ResidencyStore::lock() {
  return Guard(std::unique_lock<std::mutex>(conn_mutex_), conn_.get(), vault_.get());
}

VaultResult<void> ResidencyStore::rekey(qm_base::SecretBytes new_vmk, std::uint64_t new_epoch) {
  if (new_epoch + 1 == key_epoch()) {
    QM_TRY(vault_->revert_reencryption(std::move(new_vmk), new_epoch));
  } else {
    QM_TRY(vault_->reencrypt_under(std::move(new_vmk), new_epoch));
  }
  key_epoch_.store(new_epoch, std::memory_order_release);
  auto guard = lock();
  QM_TRY_ASSIGN(auto marker,
                guard->prepare_cached("INSERT OR REPLACE INTO store_meta (key, value)"
                                      " VALUES (?1, '1')"),
                to_vault);
  QM_TRY(marker->bind(1, kConfirmAllKey), to_vault);
  QM_TRY(marker->run(), to_vault);
  return {};
}

}  // namespace qm_vault
