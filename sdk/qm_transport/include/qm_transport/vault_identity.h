// Three facts that live inside a vault file's vault_state table so that they
// travel with the file: its sync identity (`cloud_sync_vault_id`, 32
// lower-case hexadecimal digits), its high-water mark
// (`cloud_sync_high_water`, the highest vault version the file is known to
// have reached, as decimal text) and, computed on demand, its content
// fingerprint: the SHA-256 of the non-derived nodes (id, status, payload
// hash) in id order, the bytes "edges", then every edge id in id order.
// Envelopes, vault_state and derived nodes lie outside the fingerprint, so
// two files with the same rows agree whatever their page layout.
//
// Each function that takes a path opens its own connection and closes it
// before returning. Writers wait up to 10 seconds for SQLite's write lock.
//
// Thread safety: any thread; SQLite serialises the writers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qm_transport/sync_error.h"

namespace qm_base::sqlite {
class Connection;
}

namespace qm_transport {

inline constexpr std::string_view kVaultIdKey = "cloud_sync_vault_id";
inline constexpr std::string_view kHighWaterKey = "cloud_sync_high_water";
inline constexpr std::string_view kDerivedNodeType = "KgSnapshot";
inline constexpr std::string_view kBootstrapNodeType = "Person";

struct ContentFingerprint {
  std::string hex;          // 64 lower-case hexadecimal digits
  std::uint64_t nodes = 0;  // the non-derived nodes fed in

  friend bool operator==(const ContentFingerprint&, const ContentFingerprint&) = default;
};

// The stored id, or none when there is no file, no table or no row.
std::optional<std::string> read_vault_id(const std::string& vault_path);

// The stored id, made (16 random bytes as hex) when the vault has none; two
// racing callers both get the first one stored. REQUIRES: the file exists
// (it is never created here). snapshot_error "open vault", "busy_timeout",
// "vault id" + ": " + SQLite's text, or "vault id missing after insert".
SyncResult<std::string> ensure_vault_id(const std::string& vault_path);

// The stored mark; none when the vault file is missing, has no vault_state
// table or row, or the stored text is not a decimal number of at most
// 18446744073709551615 (one leading "+" allowed). Waits up to 10 seconds for
// a writer. Any other failure (a database that stays busy, an unreadable
// file) is an error, never "no mark": the rollback guard relies on it.
SyncResult<std::optional<std::uint64_t>> read_high_water(const std::string& vault_path);

// Parses a stored mark by the rule above.
std::optional<std::uint64_t> parse_high_water(std::string_view text);

// Raises the mark to `version`; a larger stored mark stays, a stored text
// that is not a number is replaced. Versions above 9223372036854775807 are
// refused (SQLite's integer comparison cannot order them). snapshot_error
// "open vault", "busy_timeout", "high-water mark" + ": " + text.
SyncResult<void> record_high_water(const std::string& vault_path, std::uint64_t version);
// The same upsert on an open connection (the export stamps its copy).
SyncResult<void> record_high_water_conn(qm_base::sqlite::Connection& conn, std::uint64_t version);

// The fingerprint of the database on `conn`, or snapshot_error
// "fingerprint nodes" / "fingerprint edges" + ": " + text (also for a
// column that is NULL or not text).
SyncResult<ContentFingerprint> vault_content_fingerprint(qm_base::sqlite::Connection& conn);

// The fingerprint of the vault file, opened read-only ("open vault").
SyncResult<ContentFingerprint> vault_file_fingerprint(const std::string& vault_path);

// The fingerprint of plaintext snapshot bytes, staged in a private file
// beside the vault and removed again. snapshot_error "decrypted data is not
// a valid SQLite database", "stage snapshot: " + file error, "open staged".
SyncResult<std::string> snapshot_bytes_fingerprint(const std::string& vault_path,
                                                   std::span<const std::uint8_t> snapshot);

// Whether the vault holds a "vmk_check" row; none when it cannot be asked.
std::optional<bool> vault_has_vmk_sentinel(const std::string& vault_path);

// True when the vault has no edges and no node other than a Person.
// snapshot_error "open vault", "count nodes", "count edges".
SyncResult<bool> vault_holds_only_bootstrap(const std::string& vault_path);

}  // namespace qm_transport
