// The whole-vault snapshot export: a compacted copy of the live vault
// database made by SQLite's "VACUUM INTO" in a private staging file beside
// the vault, with the file's sync identity removed and, on request, a
// high-water mark stamped in, read back into memory and removed.
//
// The staging file is created exclusively with mode 0600 before SQLite
// writes a byte into it, and the copy is switched to rollback journaling
// when it is first opened for writing, so the stamp lands in the file itself
// and no "-wal" or "-shm" file is left behind.
//
// Thread safety: any thread; each call has its own connections and staging
// file. The live vault is only read; other writers may go on meanwhile.
#pragma once

#include <qm_base/secret.h>

#include <cstdint>
#include <optional>
#include <string>

#include "qm_transport/sync_error.h"

namespace qm_transport {

// The export bytes (they begin with the SQLite header), in a wiping buffer,
// or a snapshot_error: "vault file does not exist"; "open vault",
// "busy_timeout", "stage export", "vacuum into", "open export",
// "export vault id", "high-water mark" + ": " + text; "read export: " + file
// error; "export is not a SQLite database". The vault is never changed.
SyncResult<qm_base::SecretBytes> export_vault_file_stamped(const std::string& vault_path,
                                                           std::optional<std::uint64_t> high_water);

// export_vault_file_stamped without a mark.
SyncResult<qm_base::SecretBytes> export_vault_file(const std::string& vault_path);

// Makes a compacted private copy of the live vault at `target` (created
// exclusively, 0600, then filled by "VACUUM INTO"). Errors name the steps
// "open vault", "busy_timeout", "stage export", "vacuum into".
SyncResult<void> vacuum_vault_into(const std::string& vault_path, const std::string& target);

}  // namespace qm_transport
