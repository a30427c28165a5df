// The local wipe of a vault's files.
#include "qm_transport/local_wipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "qm_transport/snapshot_staging.h"

namespace qm_transport {
namespace {

namespace fs = std::filesystem;

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

enum class Rule { File, AnyKind };

// A host path may name the root or climb through "." / "..": refused.
bool is_safe_host_path(const std::string& path) {
  if (!is_absolute(path)) return false;
  bool has_name = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part == "." || part == "..") return false;
    if (!part.empty()) has_name = true;
    start = end + 1;
  }
  return has_name;
}

bool remove_one(const std::string& path, Rule rule) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    if (rule == Rule::File) return false;
    // remove_all removes links as links and never descends through them.
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return false;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  }
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

WipeStep run_step(std::string name, const std::vector<std::string>& candidates, Rule rule,
                  bool host = false) {
  WipeStep step{std::move(name), false, {}};
  for (const auto& path : candidates) {
    const bool allowed = host ? is_safe_host_path(path) : is_absolute(path);
    if (!allowed || !remove_one(path, rule)) step.remaining.push_back(path);
  }
  step.done = step.remaining.empty();
  return step;
}

std::vector<std::string> with_sides(const std::string& path) {
  return {path, path + "-wal", path + "-shm", path + "-journal"};
}

}  // namespace

bool WipeReport::complete() const {
  return std::all_of(steps.begin(), steps.end(), [](const WipeStep& s) { return s.done; });
}

std::vector<std::string> vault_database_files(const std::string& path) { return with_sides(path); }

std::vector<std::string> sync_state_files(const std::string& v) {
  const std::string state = v + ".sync_state.json";
  const std::string base = v + ".sync_state.base";
  return {state + ".tmp",    state,         base + ".pending" + ".tmp",
          base + ".pending", base + ".tmp", base};
}

std::string derived_store_dir(const std::string& v) { return v + ".derived"; }
std::string history_dir(const std::string& v) { return v + ".history"; }

std::vector<std::string> derived_store_files(const std::string& v) {
  return with_sides(derived_store_dir(v) + "/" + "derived.db");
}

std::vector<std::string> maintenance_files(const std::string& v) {
  return {v + ".maintenance.json" + ".tmp", v + ".maintenance.json", v + ".residency.json" + ".tmp",
          v + ".residency.json", v + ".edge-relink-v1.done"};
}

qm_base::Result<std::vector<std::string>, std::string> sync_staging_files(
    const std::string& vault_path) {
  std::vector<std::string> out;
  const fs::path path(vault_path);
  if (!path.has_filename() || !path.has_parent_path()) return out;
  const std::string name = path.filename().string();
  const fs::path dir = path.parent_path();
  const std::string export_prefix = name + "." + std::string(kExportTag) + "-";
  const std::string import_prefix = name + "." + std::string(kImportTag) + "-";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return qm_base::make_unexpected(ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(export_prefix) || entry.starts_with(import_prefix)) {
      out.push_back((dir / entry).string());
    }
  }
  if (ec) return qm_base::make_unexpected(ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

WipeReport wipe_sdk_files(const std::string& v) {
  WipeReport report;
  if (!is_absolute(v)) {
    for (const char* name : {"vault_database", "sync_state", "sync_staging", "derived_store",
                             "history_store", "vault_maintenance"}) {
      report.steps.push_back(WipeStep{name, false, {v}});
    }
    return report;
  }
  WipeStep staging;
  if (auto files = sync_staging_files(v)) {
    staging = run_step("sync_staging", *files, Rule::File);
  } else {
    staging = WipeStep{"sync_staging", false, {v}};
  }
  WipeStep derived = run_step("derived_store", derived_store_files(v), Rule::File);
  if (derived.done) {
    const std::string dir = derived_store_dir(v);
    struct stat st {};
    // Missing: gone. A directory: removed only when empty. Anything else,
    // or a status that cannot be read, stays and is reported.
    bool gone = false;
    if (::lstat(dir.c_str(), &st) != 0) {
      gone = errno == ENOENT;
    } else if (S_ISDIR(st.st_mode)) {
      gone = ::rmdir(dir.c_str()) == 0 || errno == ENOENT;
    }
    if (!gone) derived.remaining.push_back(dir);
    derived.done = derived.remaining.empty();
  }
  WipeStep database = run_step("vault_database", vault_database_files(v), Rule::File);
  WipeStep state = run_step("sync_state", sync_state_files(v), Rule::File);
  WipeStep history = run_step("history_store", {history_dir(v)}, Rule::AnyKind);
  WipeStep maintenance = run_step("vault_maintenance", maintenance_files(v), Rule::File);
  report.steps = {std::move(database), std::move(state),   std::move(staging),
                  std::move(derived),  std::move(history), std::move(maintenance)};
  return report;
}

WipeStep wipe_host_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> candidates;
  for (const auto& p : paths) {
    if (is_absolute(p)) {
      for (auto& c : with_sides(p)) candidates.push_back(std::move(c));
    } else {
      candidates.push_back(p);
    }
  }
  return run_step("host_paths", candidates, Rule::AnyKind, true);
}

WipeReport wipe_local_vault_files(const std::string& vault_path,
                                  const std::vector<std::string>& extra_paths) {
  WipeReport report = wipe_sdk_files(vault_path);
  report.steps.push_back(wipe_host_paths(extra_paths));
  return report;
}

}  // namespace qm_transport
