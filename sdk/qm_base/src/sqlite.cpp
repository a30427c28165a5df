// The SQLite binding: opening connections with explicit flags, statements,
// the per-connection statement cache and the transaction guard.
#include "qm_base/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <list>
#include <utility>

#include "qm_base/unicode.h"

namespace qm_base::sqlite {

static_assert(codes::kBusy == SQLITE_BUSY && codes::kLocked == SQLITE_LOCKED &&
              codes::kReadOnly == SQLITE_READONLY && codes::kCorrupt == SQLITE_CORRUPT &&
              codes::kCantOpen == SQLITE_CANTOPEN && codes::kConstraint == SQLITE_CONSTRAINT &&
              codes::kMisuse == SQLITE_MISUSE && codes::kRange == SQLITE_RANGE &&
              codes::kNotADb == SQLITE_NOTADB && codes::kError == SQLITE_ERROR);

namespace detail {

// What a Connection owns. Held by shared_ptr so that a CachedStatement still
// alive when its connection goes away can tell, and finalise instead of
// returning its statement to a cache that no longer exists.
struct ConnectionState {
  sqlite3* db = nullptr;
  std::chrono::milliseconds busy_timeout{0};
  std::size_t cache_capacity = 32;
  // Idle statements, most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> idle;

  void trim_cache() noexcept {
    while (idle.size() > cache_capacity) {
      sqlite3_finalize(idle.back().second);
      idle.pop_back();
    }
  }

  ~ConnectionState() {
    for (auto& entry : idle) sqlite3_finalize(entry.second);
    idle.clear();
    // close_v2 defers the close until statements still held elsewhere are
    // finalised, so no handle dangles.
    sqlite3_close_v2(db);
  }
};

}  // namespace detail

namespace {

SqliteError error_from_db(sqlite3* db, int rc) {
  if (db == nullptr) return SqliteError{rc, sqlite3_errstr(rc)};
  int code = sqlite3_extended_errcode(db);
  // The connection's last error can be older than `rc` when the failing call
  // does not record one; prefer the code the call returned then.
  if ((code & 0xff) != (rc & 0xff)) return SqliteError{rc, sqlite3_errstr(rc)};
  return SqliteError{code, sqlite3_errmsg(db)};
}

SqliteError not_open() { return SqliteError{SQLITE_MISUSE, "connection is not open"}; }

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool starts_with_file_scheme(std::string_view path) {
  static constexpr std::string_view kScheme = "file:";
  return path.size() >= kScheme.size() &&
         eq_ignore_ascii_case(path.substr(0, kScheme.size()), kScheme);
}

int clamp_timeout(std::chrono::milliseconds timeout) {
  const auto count = timeout.count();
  if (count <= 0) return 0;
  if (count > INT_MAX) return INT_MAX;
  return static_cast<int>(count);
}

// Prepares exactly one statement from `sql`; refuses empty SQL, trailing
// statements and NUL bytes (SQLite would silently ignore whatever follows).
SqlResult<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql, unsigned int flags) {
  if (db == nullptr) return make_unexpected(not_open());
  if (has_nul(sql)) return make_unexpected(SqliteError{SQLITE_MISUSE, "SQL text holds a NUL byte"});
  if (sql.size() > static_cast<std::size_t>(INT_MAX))
    return make_unexpected(SqliteError{SQLITE_TOOBIG, "SQL text too long"});
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
  if (rc != SQLITE_OK) return make_unexpected(error_from_db(db, rc));
  if (stmt == nullptr)
    return make_unexpected(SqliteError{SQLITE_MISUSE, "SQL text holds no statement"});
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* extra = nullptr;
    rc = sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &extra, nullptr);
    if (rc != SQLITE_OK || extra != nullptr) {
      sqlite3_finalize(extra);
      sqlite3_finalize(stmt);
      return make_unexpected(SqliteError{SQLITE_MISUSE, "SQL text holds more than one statement"});
    }
  }
  return stmt;
}

}  // namespace

namespace {
SqliteErrorKind kind_of(int code) {
  switch (code & 0xff) {
    case SQLITE_ERROR:
      return SqliteErrorKind::Generic;
    case SQLITE_BUSY:
      return SqliteErrorKind::Busy;
    case SQLITE_LOCKED:
      return SqliteErrorKind::Locked;
    case SQLITE_READONLY:
      return SqliteErrorKind::ReadOnly;
    case SQLITE_CORRUPT:
      return SqliteErrorKind::Corrupt;
    case SQLITE_CANTOPEN:
      return SqliteErrorKind::CantOpen;
    case SQLITE_TOOBIG:
      return SqliteErrorKind::TooBig;
    case SQLITE_CONSTRAINT:
      return SqliteErrorKind::Constraint;
    case SQLITE_MISUSE:
      return SqliteErrorKind::Misuse;
    case SQLITE_RANGE:
      return SqliteErrorKind::Range;
    case SQLITE_NOTADB:
      return SqliteErrorKind::NotADb;
    default:
      return SqliteErrorKind::Other;
  }
}
}  // namespace

SqliteError::SqliteError(int code, std::string message, SourceLocation where)
    : Error(kind_of(code), std::move(message), where), code(code) {}

std::string SqliteError::message() const {
  return Error::message() + " (code " + std::to_string(code) + ")";
}

// ---- Statement --------------------------------------------------------------

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), has_row_(std::exchange(other.has_row_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    has_row_ = std::exchange(other.has_row_, false);
  }
  return *this;
}

sqlite3_stmt* Statement::release() noexcept {
  has_row_ = false;
  return std::exchange(stmt_, nullptr);
}

SqliteError Statement::last_error(int rc) const {
  return error_from_db(stmt_ != nullptr ? sqlite3_db_handle(stmt_) : nullptr, rc);
}

namespace {
SqlResult<void> bind_result(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return {};
  return make_unexpected(error_from_db(sqlite3_db_handle(stmt), rc));
}
SqliteError no_statement() { return SqliteError{SQLITE_MISUSE, "statement is not prepared"}; }
}  // namespace

SqlResult<void> Statement::bind_int64(int index, std::int64_t value) {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  return bind_result(stmt_, sqlite3_bind_int64(stmt_, index, value));
}

SqlResult<void> Statement::bind_double(int index, double value) {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  return bind_result(stmt_, sqlite3_bind_double(stmt_, index, value));
}

SqlResult<void> Statement::bind_text(int index, std::string_view value) {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  // An empty view may have no data pointer, and a null pointer binds NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  return bind_result(
      stmt_, sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqlResult<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  // A null pointer would bind NULL; an empty blob must stay a blob.
  if (value.empty()) return bind_result(stmt_, sqlite3_bind_zeroblob(stmt_, index, 0));
  return bind_result(
      stmt_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

SqlResult<void> Statement::bind_null(int index) {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  return bind_result(stmt_, sqlite3_bind_null(stmt_, index));
}

SqlResult<int> Statement::parameter_index(std::string_view name) const {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  const std::string terminated(name);
  const int index = has_nul(name) ? 0 : sqlite3_bind_parameter_index(stmt_, terminated.c_str());
  if (index == 0)
    return make_unexpected(SqliteError{SQLITE_RANGE, "no SQL parameter named " + terminated});
  return index;
}

void Statement::clear_bindings() noexcept {
  if (stmt_ != nullptr) sqlite3_clear_bindings(stmt_);
}

void Statement::reset() noexcept {
  has_row_ = false;
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

SqlResult<Statement::Step> Statement::step() {
  if (stmt_ == nullptr) return make_unexpected(no_statement());
  const int rc = sqlite3_step(stmt_);
  has_row_ = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW) return Step::row;
  if (rc == SQLITE_DONE) return Step::done;
  return make_unexpected(last_error(rc));
}

SqlResult<void> Statement::run() {
  for (;;) {
    QM_TRY_ASSIGN(const Step stepped, step());
    if (stepped == Step::done) return {};
  }
}

int Statement::column_count() const noexcept {
  return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

void Statement::require_row_column(int index) const {
  if (stmt_ == nullptr || !has_row_)
    throw ProgrammingError("SQLite column read without a current row");
  if (index < 0 || index >= sqlite3_column_count(stmt_))
    throw ProgrammingError("SQLite column index out of range");
}

std::string Statement::column_name(int index) const {
  if (stmt_ == nullptr || index < 0 || index >= sqlite3_column_count(stmt_)) {
    throw ProgrammingError("SQLite column index out of range");
  }
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? std::string(name) : std::string();
}

ColumnType Statement::column_type(int index) const {
  require_row_column(index);
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::integer;
    case SQLITE_FLOAT:
      return ColumnType::real;
    case SQLITE_TEXT:
      return ColumnType::text;
    case SQLITE_BLOB:
      return ColumnType::blob;
    default:
      return ColumnType::null;
  }
}

std::int64_t Statement::column_int64(int index) const {
  require_row_column(index);
  return sqlite3_column_int64(stmt_, index);
}

double Statement::column_double(int index) const {
  require_row_column(index);
  return sqlite3_column_double(stmt_, index);
}

std::string Statement::column_text(int index) const {
  require_row_column(index);
  // Ask for the pointer first: column_bytes then measures the same form.
  const auto* text = sqlite3_column_text(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  if (text == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::column_blob(int index) const {
  require_row_column(index);
  const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  if (blob == nullptr || size <= 0) return {};
  return std::vector<std::uint8_t>(blob, blob + size);
}

std::string Statement::sql() const {
  const char* text = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

// ---- CachedStatement --------------------------------------------------------

CachedStatement::~CachedStatement() { give_back(); }

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    give_back();
    owner_ = std::move(other.owner_);
    sql_ = std::move(other.sql_);
    statement_ = std::move(other.statement_);
  }
  return *this;
}

void CachedStatement::give_back() noexcept {
  if (!statement_.valid()) return;
  statement_.reset();
  statement_.clear_bindings();
  auto owner = owner_.lock();
  owner_.reset();
  sqlite3_stmt* stmt = statement_.release();
  if (!owner || owner->cache_capacity == 0) {
    sqlite3_finalize(stmt);
    return;
  }
  try {
    owner->idle.emplace_front(std::move(sql_), stmt);
  } catch (...) {
    sqlite3_finalize(stmt);
    return;
  }
  owner->trim_cache();
}

// ---- Connection -------------------------------------------------------------

Connection::~Connection() = default;
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;

SqlResult<Connection> Connection::open_with(const std::string& name, const OpenOptions& options,
                                            bool in_memory) {
  if (!in_memory) {
    if (starts_with_file_scheme(name)) {
      return make_unexpected(SqliteError{SQLITE_CANTOPEN, "URI filenames are not accepted"});
    }
    if (has_nul(name))
      return make_unexpected(SqliteError{SQLITE_CANTOPEN, "database path holds a NUL byte"});
  }
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (!options.read_only && options.create) flags |= SQLITE_OPEN_CREATE;
  if (options.threading == ThreadingMode::no_mutex) flags |= SQLITE_OPEN_NOMUTEX;
  if (options.threading == ThreadingMode::full_mutex) flags |= SQLITE_OPEN_FULLMUTEX;

  auto state = std::make_shared<detail::ConnectionState>();
  const int rc = sqlite3_open_v2(name.c_str(), &state->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error = state->db != nullptr ? SqliteError{sqlite3_extended_errcode(state->db),
                                                           sqlite3_errmsg(state->db)}
                                             : SqliteError{rc, sqlite3_errstr(rc)};
    return make_unexpected(std::move(error));  // the state's destructor closes the handle
  }
  sqlite3_extended_result_codes(state->db, 1);
  Connection connection;
  connection.state_ = std::move(state);
  QM_TRY(connection.set_busy_timeout(options.busy_timeout));
  return connection;
}

SqlResult<Connection> Connection::open(const std::string& path, const OpenOptions& options) {
  return open_with(path, options, false);
}

SqlResult<Connection> Connection::open_in_memory(const OpenOptions& options) {
  return open_with(":memory:", options, true);
}

SqlResult<Connection> Connection::open_untrusted(const std::string& path,
                                                 const OpenOptions& options) {
  QM_TRY_ASSIGN(Connection connection, open_with(path, options, false));
  sqlite3* db = connection.native_handle();
  int defensive = 0;
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
  if (rc != SQLITE_OK || defensive != 1)
    return make_unexpected(error_from_db(db, rc != SQLITE_OK ? rc : SQLITE_ERROR));
  int trusted = 1;
  rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted);
  if (rc != SQLITE_OK || trusted != 0)
    return make_unexpected(error_from_db(db, rc != SQLITE_OK ? rc : SQLITE_ERROR));
  return connection;
}

SqlResult<void> Connection::exec(std::string_view sql) {
  if (!state_) return make_unexpected(not_open());
  if (has_nul(sql)) return make_unexpected(SqliteError{SQLITE_MISUSE, "SQL text holds a NUL byte"});
  const std::string terminated(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(state_->db, terminated.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  int code = sqlite3_extended_errcode(state_->db);
  if ((code & 0xff) != (rc & 0xff)) code = rc;
  SqliteError error{code, message != nullptr ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return make_unexpected(std::move(error));
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  if (!state_) return make_unexpected(not_open());
  QM_TRY_ASSIGN(sqlite3_stmt* const stmt, prepare_one(state_->db, sql, 0));
  return Statement(stmt);
}

SqlResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  if (!state_) return make_unexpected(not_open());
  auto& idle = state_->idle;
  auto found =
      std::find_if(idle.begin(), idle.end(), [&](const auto& entry) { return entry.first == sql; });
  if (found != idle.end()) {
    sqlite3_stmt* stmt = found->second;
    std::string key = std::move(found->first);
    idle.erase(found);
    return CachedStatement(state_, std::move(key), Statement(stmt));
  }
  QM_TRY_ASSIGN(sqlite3_stmt* const stmt, prepare_one(state_->db, sql, SQLITE_PREPARE_PERSISTENT));
  return CachedStatement(state_, std::string(sql), Statement(stmt));
}

void Connection::set_statement_cache_capacity(std::size_t capacity) {
  if (!state_) return;
  state_->cache_capacity = capacity;
  state_->trim_cache();
}

std::size_t Connection::statement_cache_capacity() const noexcept {
  return state_ ? state_->cache_capacity : 0;
}

std::size_t Connection::cached_statement_count() const noexcept {
  return state_ ? state_->idle.size() : 0;
}

void Connection::flush_statement_cache() noexcept {
  if (!state_) return;
  for (auto& entry : state_->idle) sqlite3_finalize(entry.second);
  state_->idle.clear();
}

SqlResult<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  if (!state_) return make_unexpected(not_open());
  const int milliseconds = clamp_timeout(timeout);
  const int rc = sqlite3_busy_timeout(state_->db, milliseconds);
  if (rc != SQLITE_OK) return make_unexpected(error_from_db(state_->db, rc));
  state_->busy_timeout = std::chrono::milliseconds(milliseconds);
  return {};
}

std::chrono::milliseconds Connection::busy_timeout() const noexcept {
  return state_ ? state_->busy_timeout : std::chrono::milliseconds(0);
}

bool Connection::autocommit() const noexcept {
  return !state_ || sqlite3_get_autocommit(state_->db) != 0;
}

std::int64_t Connection::changes() const noexcept {
  return state_ ? sqlite3_changes64(state_->db) : 0;
}

std::int64_t Connection::total_changes() const noexcept {
  return state_ ? sqlite3_total_changes64(state_->db) : 0;
}

std::int64_t Connection::last_insert_rowid() const noexcept {
  return state_ ? sqlite3_last_insert_rowid(state_->db) : 0;
}

sqlite3* Connection::native_handle() const noexcept { return state_ ? state_->db : nullptr; }

// ---- Transaction --------------------------------------------------------------

SqlResult<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
  QM_TRY(
      connection.exec(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(&connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      finished_(std::exchange(other.finished_, true)) {}

Transaction::~Transaction() {
  if (finished_ || connection_ == nullptr || !connection_->is_open()) return;
  // Roll back only while still inside a transaction (a failed statement may
  // already have ended it); a failing rollback has nothing left to protect.
  if (!connection_->autocommit()) (void)connection_->exec("ROLLBACK");
}

SqlResult<void> Transaction::commit() {
  if (finished_ || connection_ == nullptr) {
    return make_unexpected(SqliteError{SQLITE_MISUSE, "transaction already finished"});
  }
  QM_TRY(connection_->exec("COMMIT"));
  finished_ = true;
  return {};
}

SqlResult<void> Transaction::rollback() {
  if (finished_ || connection_ == nullptr) {
    return make_unexpected(SqliteError{SQLITE_MISUSE, "transaction already finished"});
  }
  if (!connection_->autocommit()) {
    QM_TRY(connection_->exec("ROLLBACK"));
  }
  finished_ = true;
  return {};
}

}  // namespace qm_base::sqlite
