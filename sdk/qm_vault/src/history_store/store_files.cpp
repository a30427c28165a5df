// The history store's files: where they live, temporary files, the sweep of
// leftovers, the confirmation carry file and the wording of file errors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "history_store/store_internal.h"
#include "qm_base/encoding.h"
#include "qm_base/file.h"
#include "qm_base/json.h"
#include "qm_base/random.h"

namespace qm_vault {

using namespace history_detail;

std::string history_dir_for(std::string_view vault_path) {
  return std::string(vault_path) + ".history";
}

std::string history_db_for(std::string_view vault_path) {
  return join(history_dir_for(vault_path), kHistoryDbName);
}

std::uint64_t sweep_temp_files(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::uint64_t removed = 0;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the listing is this function's own
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name.size() < kTempPrefix.size() || !name.starts_with(kTempPrefix)) continue;
    if (::unlink(join(dir, name).c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

VaultResult<std::string> uuid_hex() {
  std::uint8_t bytes[16];
  if (!qm_base::random_bytes(bytes)) {
    return qm_base::make_unexpected(VaultError::invalid_input("random source failed"));
  }
  return qm_base::hex_encode(bytes);
}

VaultResult<TempFile> TempFile::new_in(const std::string& dir, std::string_view tag) {
  QM_TRY_ASSIGN(const std::string hex, uuid_hex());
  return TempFile(join(dir, std::string(kTempPrefix) + std::string(tag) + "-" + hex));
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) remove_with_companions(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() {
  if (!path_.empty()) remove_with_companions(path_);
}

VaultResult<int> TempFile::create() const {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return qm_base::make_unexpected(store_io_error("temp file", errno));
  return fd;
}

namespace history_detail {

std::string_view io_kind_text(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOENT:
      return "entity not found";
    case EEXIST:
      return "entity already exists";
    case ENOSPC:
    case EDQUOT:
      return "no storage space";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case EROFS:
      return "read-only filesystem or storage medium";
    case ENAMETOOLONG:
      return "invalid filename";
    case ELOOP:
      return "filesystem loop or indirection limit";
    case EIO:
      return "uncategorized error";
    case EINTR:
      return "operation interrupted";
    default:
      return "other error";
  }
}

VaultError store_io_error(std::string_view context, int error_number,
                          qm_base::SourceLocation where) {
  return VaultError::invalid_input(
      "history store " + std::string(context) + ": " + std::string(io_kind_text(error_number)),
      where);
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void remove_with_companions(const std::string& path) {
  ::unlink(path.c_str());
  for (const char* suffix : kCompanionSuffixes) ::unlink((path + suffix).c_str());
}

int make_private_dirs(const std::string& dir) {
  if (dir.empty()) return ENOENT;
  // Each missing component is made 0700 at once, so the directory is never
  // open to others, not even for a moment.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return 0;
}

int write_file_atomically(const std::string& dir, std::string_view name, std::string_view bytes) {
  const std::span<const std::uint8_t> parts[] = {qm_base::as_bytes(bytes)};
  const auto failure = qm_base::write_file_durably(join(dir, name), parts);
  return failure ? failure->error_number : 0;
}

namespace {

const char* type_name(sql::ColumnType type) {
  switch (type) {
    case sql::ColumnType::integer:
      return "Integer";
    case sql::ColumnType::real:
      return "Real";
    case sql::ColumnType::text:
      return "Text";
    case sql::ColumnType::blob:
      return "Blob";
    case sql::ColumnType::null:
      break;
  }
  return "Null";
}

constexpr int kSqliteMismatch = 20;

VaultError conversion_error(const sql::Statement& stmt, int index) {
  return VaultError::sqlite("invalid column type " +
                                std::string(type_name(stmt.column_type(index))) + " at index " +
                                std::to_string(index) + ", name " + stmt.column_name(index),
                            kSqliteMismatch);
}

}  // namespace

VaultResult<std::string> text_col(const sql::Statement& stmt, int index) {
  if (stmt.column_type(index) != sql::ColumnType::text) {
    return qm_base::make_unexpected(conversion_error(stmt, index));
  }
  return stmt.column_text(index);
}

VaultResult<std::int64_t> int_col(const sql::Statement& stmt, int index) {
  if (stmt.column_type(index) != sql::ColumnType::integer) {
    return qm_base::make_unexpected(conversion_error(stmt, index));
  }
  return stmt.column_int64(index);
}

VaultResult<std::optional<std::int64_t>> opt_int_col(const sql::Statement& stmt, int index) {
  if (stmt.column_is_null(index)) return std::nullopt;
  QM_TRY_ASSIGN(const std::int64_t value, int_col(stmt, index));
  return value;
}

VaultResult<std::optional<double>> opt_real_col(const sql::Statement& stmt, int index) {
  switch (stmt.column_type(index)) {
    case sql::ColumnType::null:
      return std::nullopt;
    case sql::ColumnType::real:
    case sql::ColumnType::integer:
      return stmt.column_double(index);
    default:
      return qm_base::make_unexpected(conversion_error(stmt, index));
  }
}

VaultResult<qm_vault_core::EdgeRecord> edge_record(const sql::Statement& stmt) {
  qm_vault_core::EdgeRecord edge;
  QM_TRY_ASSIGN(edge.edge_id, text_col(stmt, 0));
  QM_TRY_ASSIGN(edge.from_node_id, text_col(stmt, 1));
  QM_TRY_ASSIGN(edge.to_node_id, text_col(stmt, 2));
  QM_TRY_ASSIGN(edge.edge_type, text_col(stmt, 3));
  QM_TRY_ASSIGN(edge.created_at, int_col(stmt, 4));
  QM_TRY_ASSIGN(edge.asserted_time, opt_int_col(stmt, 5));
  QM_TRY_ASSIGN(edge.weight, opt_real_col(stmt, 6));
  QM_TRY_ASSIGN(edge.confidence, opt_real_col(stmt, 7));
  return edge;
}

CarryEntries read_carry(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto parsed = qm_base::parse_json(text);
  if (!parsed) return {};
  const auto* items = qm_base::as_array(*parsed);
  if (items == nullptr) return {};
  CarryEntries entries;
  for (const auto& item : *items) {
    const auto* pair = qm_base::as_array(item);
    if (pair == nullptr || pair->size() != 2) return {};
    const auto id = qm_base::as_str((*pair)[0]);
    const auto added = qm_base::as_i64((*pair)[1]);
    if (!id || !added || !(*pair)[1].is_number_integer()) return {};
    entries.emplace_back(std::string(*id), *added);
  }
  return entries;
}

std::string carry_text(const CarryEntries& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    qm_base::write_json_string(out, entries[i].first);
    out += ',';
    out += std::to_string(entries[i].second);
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace history_detail
}  // namespace qm_vault
