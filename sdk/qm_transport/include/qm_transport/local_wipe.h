// Deletes the files the core keeps beside one vault database: the database
// and its SQLite side files, the sync state files, the sync staging copies,
// the derived store, the history store and the vault maintenance files, and
// on request further paths the application names. It never fails as a whole:
// each step reports whether everything is gone and which paths are left. A
// file already missing counts as deleted, so a second run finishes the work.
//
// Only absolute paths are touched. A host path that is the root directory or
// holds a "." or ".." component is never removed; symbolic links are removed
// as themselves and never followed.
//
// Thread safety: any thread; takes no locks.
#pragma once

#include <string>
#include <vector>

#include "qm_transport/sync_error.h"

namespace qm_transport {

struct WipeStep {
  std::string name;
  bool done = false;
  std::vector<std::string> remaining;

  friend bool operator==(const WipeStep&, const WipeStep&) = default;
};

struct WipeReport {
  std::vector<WipeStep> steps;

  // True when every step is done (also without steps).
  bool complete() const;
};

// The six vault steps, in the order "vault_database", "sync_state",
// "sync_staging", "derived_store", "history_store", "vault_maintenance".
WipeReport wipe_sdk_files(const std::string& vault_path);
// The step "host_paths".
WipeStep wipe_host_paths(const std::vector<std::string>& paths);
// The six vault steps and the host step.
WipeReport wipe_local_vault_files(const std::string& vault_path,
                                  const std::vector<std::string>& extra_paths);

// Candidate lists (text only, no file access).
std::vector<std::string> vault_database_files(const std::string& path);
std::vector<std::string> sync_state_files(const std::string& vault_path);
std::vector<std::string> derived_store_files(const std::string& vault_path);
std::vector<std::string> maintenance_files(const std::string& vault_path);
std::string history_dir(const std::string& vault_path);
std::string derived_store_dir(const std::string& vault_path);
// The staging entries beside the vault, sorted; an unreadable directory is an
// error (a missing one gives an empty list).
qm_base::Result<std::vector<std::string>, std::string> sync_staging_files(
    const std::string& vault_path);

}  // namespace qm_transport
