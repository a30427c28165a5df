// A thin binding over SQLite 3: connections, prepared statements with a
// per-connection cache, typed binding and reading, and a transaction guard.
//
// Connections are opened with explicit flags only: URI filenames are refused
// (no SQLITE_OPEN_URI, no path starting "file:"), extended result codes are
// on, and a busy timeout (5000 ms unless chosen otherwise) makes a connection
// wait for another writer instead of failing at once. Databases that arrive
// from outside the process (downloads, sync segments) are opened with
// Connection::open_untrusted, which turns on SQLITE_DBCONFIG_DEFENSIVE and
// trusted_schema=OFF so that a crafted schema cannot run functions or corrupt
// the file through shadow tables.
//
// Errors are values: every fallible call returns Result<T, SqliteError>. A
// caller mistake that no input can cause (reading a column that does not
// exist, reading when no row is current) throws qm_base::ProgrammingError.
//
// Thread-safety: a Connection and everything obtained from it (statements,
// cached statements, transactions) belong to one thread at a time. Use one
// Connection per thread, or guard a shared one with the caller's lock held
// for the whole of each operation.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qm_base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm_base::sqlite {

// A few SQLite result codes, so that callers need not include sqlite3.h.
// `SqliteError::code` holds the extended code; its low byte is the primary one.
namespace codes {
inline constexpr int kError = 1;
inline constexpr int kBusy = 5;
inline constexpr int kLocked = 6;
inline constexpr int kReadOnly = 8;
inline constexpr int kCorrupt = 11;
inline constexpr int kCantOpen = 14;
inline constexpr int kConstraint = 19;
inline constexpr int kMisuse = 21;
inline constexpr int kRange = 25;
inline constexpr int kNotADb = 26;
}  // namespace codes

// The primary result codes callers tell apart; every other code is Other.
enum class SqliteErrorKind : std::uint8_t {
  Generic,     // SQLITE_ERROR: SQL error or missing database
  Busy,        // SQLITE_BUSY
  Locked,      // SQLITE_LOCKED
  ReadOnly,    // SQLITE_READONLY
  Corrupt,     // SQLITE_CORRUPT
  CantOpen,    // SQLITE_CANTOPEN
  TooBig,      // SQLITE_TOOBIG
  Constraint,  // SQLITE_CONSTRAINT
  Misuse,      // SQLITE_MISUSE
  Range,       // SQLITE_RANGE
  NotADb,      // SQLITE_NOTADB
  Other,       // any other code
};

}  // namespace qm_base::sqlite

template <>
struct qm_base::ErrorCases<qm_base::sqlite::SqliteErrorKind> {
  using K = qm_base::sqlite::SqliteErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Generic, "generic", "{}"}, {K::Busy, "busy", "{}"},
      {K::Locked, "locked", "{}"},   {K::ReadOnly, "read_only", "{}"},
      {K::Corrupt, "corrupt", "{}"}, {K::CantOpen, "cant_open", "{}"},
      {K::TooBig, "too_big", "{}"},  {K::Constraint, "constraint", "{}"},
      {K::Misuse, "misuse", "{}"},   {K::Range, "range", "{}"},
      {K::NotADb, "not_a_db", "{}"}, {K::Other, "other", "{}"},
  };
};

namespace qm_base::sqlite {

// A failed SQLite call: the kind (from the primary code), SQLite's own message
// (or ours, for a refusal made before SQLite is called) as the detail, and the
// extended result code. The field `code` hides Error::code(); the snake_case
// code of an SqliteError is `error_code(e.kind)`.
struct SqliteError : Error<SqliteErrorKind> {
  SqliteError() = default;
  // The kind follows from the primary code (the low byte of `code`).
  SqliteError(int code, std::string message, SourceLocation where = SourceLocation::current());

  int code = 0;

  // The primary result code (the low byte of `code`).
  [[nodiscard]] int primary_code() const noexcept { return code & 0xff; }
  // The display text: "<detail> (code N)". Hides Error::message(), which
  // would show the detail alone.
  [[nodiscard]] std::string message() const;
};

template <class T>
using SqlResult = Result<T, SqliteError>;

// How SQLite serialises calls on one connection; `library_default` passes no
// threading flag at all.
enum class ThreadingMode { library_default, no_mutex, full_mutex };

// The flags a connection is opened with. Nothing else is added: in particular
// never SQLITE_OPEN_URI.
struct OpenOptions {
  // SQLITE_OPEN_READONLY instead of SQLITE_OPEN_READWRITE. Default false.
  bool read_only = false;
  // SQLITE_OPEN_CREATE: create the file when it is missing. Ignored when
  // read_only. Default true.
  bool create = true;
  // Threading flag. Default: none (the library's own mode).
  ThreadingMode threading = ThreadingMode::library_default;
  // How long a statement waits for a lock held by another connection before
  // it fails with a busy error. Default 5000 ms; zero fails at once.
  std::chrono::milliseconds busy_timeout{5000};
};

// The storage class of a column value in the current row.
enum class ColumnType { integer, real, text, blob, null };

class Connection;

// One prepared statement. Move-only; finalised on destruction. Parameter
// indexes start at 1 (as in SQL "?1"), column indexes at 0.
class Statement {
 public:
  Statement() noexcept = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;

  // Binding. Each returns nothing on success, or a SqliteError (kRange for an
  // index that names no parameter, SQLite's too-big error for a value past
  // its length limit).
  // Text and blobs are copied by SQLite. An empty blob binds a zero-length
  // blob and empty text binds '', never NULL.
  SqlResult<void> bind_int64(int index, std::int64_t value);
  SqlResult<void> bind_double(int index, double value);
  SqlResult<void> bind_text(int index, std::string_view value);
  SqlResult<void> bind_blob(int index, std::span<const std::uint8_t> value);
  SqlResult<void> bind_null(int index);

  // Binds by the type of `value`: integers and bool as int64, floating point
  // as double, strings as text, byte spans and vectors as blobs, nullptr and
  // std::nullopt as NULL, std::optional<T> as its value or NULL.
  template <class T>
  SqlResult<void> bind(int index, const T& value);

  // The index of the named parameter (":name", "@name", "$name", with its
  // prefix), or kRange when the statement has no such parameter.
  [[nodiscard]] SqlResult<int> parameter_index(std::string_view name) const;
  // Binds the named parameter; kRange when there is none.
  template <class T>
  SqlResult<void> bind(std::string_view name, const T& value) {
    QM_TRY_ASSIGN(const int index, parameter_index(name));
    return bind(index, value);
  }

  // Sets every parameter back to NULL.
  void clear_bindings() noexcept;
  // Makes the statement ready to run again; bindings stay.
  void reset() noexcept;

  enum class Step { row, done };
  // Runs the statement to its next row. Returns Step::row when a row is
  // current (read it with the column functions), Step::done when finished,
  // or a SqliteError.
  SqlResult<Step> step();
  // Steps until done, discarding rows. Returns nothing, or a SqliteError.
  SqlResult<void> run();

  // Columns of the current row. REQUIRES: step() returned Step::row and
  // index < column_count(); otherwise ProgrammingError is thrown. A NULL
  // reads as 0, 0.0, "" or an empty blob; use column_is_null or the
  // std::optional form of column<T> to tell it apart.
  [[nodiscard]] int column_count() const noexcept;
  [[nodiscard]] std::string column_name(int index) const;
  [[nodiscard]] ColumnType column_type(int index) const;
  [[nodiscard]] bool column_is_null(int index) const {
    return column_type(index) == ColumnType::null;
  }
  [[nodiscard]] std::int64_t column_int64(int index) const;
  [[nodiscard]] double column_double(int index) const;
  [[nodiscard]] std::string column_text(int index) const;
  [[nodiscard]] std::vector<std::uint8_t> column_blob(int index) const;

  // Reads a column as T: std::int64_t, bool, double, std::string,
  // std::vector<std::uint8_t>, or std::optional of one of them (NULL gives
  // std::nullopt).
  template <class T>
  [[nodiscard]] T column(int index) const;

  // The SQL text the statement was prepared from.
  [[nodiscard]] std::string sql() const;
  [[nodiscard]] bool valid() const noexcept { return stmt_ != nullptr; }

 private:
  friend class Connection;
  friend class CachedStatement;
  explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
  SqliteError last_error(int rc) const;
  void require_row_column(int index) const;
  sqlite3_stmt* release() noexcept;

  sqlite3_stmt* stmt_ = nullptr;
  bool has_row_ = false;
};

namespace detail {
struct ConnectionState;
}

// A statement borrowed from a connection's cache. Use it like a pointer to a
// Statement. When the handle goes away the statement is reset, its bindings
// are cleared and it returns to the cache for the next prepare_cached of the
// same SQL. A handle that outlives its connection finalises its statement.
class CachedStatement {
 public:
  CachedStatement() noexcept = default;
  ~CachedStatement();
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement(CachedStatement&& other) noexcept = default;
  CachedStatement& operator=(CachedStatement&& other) noexcept;

  Statement* operator->() noexcept { return &statement_; }
  const Statement* operator->() const noexcept { return &statement_; }
  Statement& operator*() noexcept { return statement_; }
  const Statement& operator*() const noexcept { return statement_; }

 private:
  friend class Connection;
  CachedStatement(std::weak_ptr<detail::ConnectionState> owner, std::string sql,
                  Statement statement) noexcept
      : owner_(std::move(owner)), sql_(std::move(sql)), statement_(std::move(statement)) {}
  void give_back() noexcept;

  std::weak_ptr<detail::ConnectionState> owner_;
  std::string sql_;  // the cache key: the SQL text exactly as the caller gave it
  Statement statement_;
};

// One open database connection. Move-only; closed on destruction (statements
// still alive keep SQLite's handle until they are finalised).
class Connection {
 public:
  // Opens the database file at `path` with exactly the flags of `options`.
  // Returns the connection, or a SqliteError: kCantOpen when the path is a URI
  // ("file:...", any case) or holds a NUL byte, or SQLite's own error when the
  // file cannot be opened or is not a database.
  [[nodiscard]] static SqlResult<Connection> open(const std::string& path,
                                                  const OpenOptions& options = {});

  // Opens a private in-memory database (":memory:" without URI flags).
  [[nodiscard]] static SqlResult<Connection> open_in_memory(const OpenOptions& options = {});

  // Opens a database that came from outside (a download, a sync segment):
  // like open, then SQLITE_DBCONFIG_DEFENSIVE on and "PRAGMA
  // trusted_schema=OFF". Returns the connection or a SqliteError.
  [[nodiscard]] static SqlResult<Connection> open_untrusted(const std::string& path,
                                                            const OpenOptions& options = {});

  Connection() noexcept = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  // Runs a batch of SQL statements separated by ';' (PRAGMAs, schema). Rows
  // are discarded. Returns nothing, or the first statement's error (earlier
  // statements of the batch stay done).
  SqlResult<void> exec(std::string_view sql);

  // Prepares exactly one statement. Returns it, or a SqliteError: SQLite's
  // error for bad SQL, kMisuse when `sql` holds no statement or more than one.
  [[nodiscard]] SqlResult<Statement> prepare(std::string_view sql);

  // Like prepare, but takes the statement from this connection's cache when
  // an idle one with the same SQL text is there, and returns it there when the
  // handle goes away. The cache keeps the most recently used idle statements
  // up to statement_cache_capacity().
  [[nodiscard]] SqlResult<CachedStatement> prepare_cached(std::string_view sql);

  // Maximum number of idle statements kept (default 32). Shrinking finalises
  // the least recently used ones.
  void set_statement_cache_capacity(std::size_t capacity);
  [[nodiscard]] std::size_t statement_cache_capacity() const noexcept;
  // Number of idle statements now in the cache.
  [[nodiscard]] std::size_t cached_statement_count() const noexcept;
  // Finalises every idle cached statement.
  void flush_statement_cache() noexcept;

  // Changes the busy timeout. Returns nothing or a SqliteError.
  SqlResult<void> set_busy_timeout(std::chrono::milliseconds timeout);
  [[nodiscard]] std::chrono::milliseconds busy_timeout() const noexcept;

  // True when no transaction is open (SQLite's autocommit mode).
  [[nodiscard]] bool autocommit() const noexcept;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  [[nodiscard]] std::int64_t changes() const noexcept;
  // Rows changed since the connection was opened.
  [[nodiscard]] std::int64_t total_changes() const noexcept;
  // Rowid of the most recent successful INSERT (0 if none).
  [[nodiscard]] std::int64_t last_insert_rowid() const noexcept;

  // The underlying handle for facilities this binding does not wrap (the
  // backup API, serialise). Owned by the Connection. nullptr when empty.
  [[nodiscard]] sqlite3* native_handle() const noexcept;
  [[nodiscard]] bool is_open() const noexcept { return state_ != nullptr; }

 private:
  static SqlResult<Connection> open_with(const std::string& name, const OpenOptions& options,
                                         bool in_memory);
  std::shared_ptr<detail::ConnectionState> state_;
};

// How a transaction takes its lock: DEFERRED at the first read or write,
// IMMEDIATE (write lock) at once.
enum class TransactionKind { deferred, immediate };

// An open transaction. commit() ends it; if the guard goes away without a
// successful commit (an early return, an error, an exception) it rolls back,
// but only while the connection is still inside a transaction, and ignores a
// failure of that rollback. REQUIRES: the connection outlives the guard.
class Transaction {
 public:
  // Runs "BEGIN DEFERRED" or "BEGIN IMMEDIATE". Returns the guard, or the
  // error of BEGIN (busy, or a transaction already open).
  [[nodiscard]] static SqlResult<Transaction> begin(
      Connection& connection, TransactionKind kind = TransactionKind::deferred);

  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;

  // Runs "COMMIT". Returns nothing, or its error; after a failed commit the
  // guard still rolls back when it goes away.
  SqlResult<void> commit();
  // Runs "ROLLBACK" now if the connection is inside a transaction. Returns
  // nothing, or the rollback's error.
  SqlResult<void> rollback();

 private:
  explicit Transaction(Connection* connection) noexcept : connection_(connection) {}
  Connection* connection_ = nullptr;
  bool finished_ = false;
};

// ---- one-call statements --------------------------------------------------

// Binds `args` to parameters 1, 2, ... of `stmt`, in order. Returns nothing,
// or the first binding's error (later arguments are not bound).
template <class... Args>
SqlResult<void> bind_all(Statement& stmt, const Args&... args);

// Prepares `sql` through the connection's statement cache and binds `args`
// to parameters 1, 2, .... Returns the bound statement, or the error of the
// prepare or of a binding.
template <class... Args>
SqlResult<CachedStatement> prepare_bound(Connection& conn, std::string_view sql,
                                         const Args&... args);

// Runs a writing statement with `args` bound to its end. Returns the number
// of rows it changed (Connection::changes), or the first error.
template <class... Args>
SqlResult<std::int64_t> execute(Connection& conn, std::string_view sql, const Args&... args);

// Runs a statement expected to give at most one row and reads the first
// column of that row as T (see Statement::column). Returns std::nullopt when
// there is no row, or the first error.
template <class T, class... Args>
SqlResult<std::optional<T>> query_optional(Connection& conn, std::string_view sql,
                                           const Args&... args);

// Runs a statement with `args` bound and returns `read_row(statement)` of
// every row, in row order, or the first error.
template <class ReadRow, class... Args>
SqlResult<std::vector<std::invoke_result_t<ReadRow&, const Statement&>>> query_all(
    Connection& conn, std::string_view sql, ReadRow&& read_row, const Args&... args);

// ---- templates ------------------------------------------------------------

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class>
inline constexpr bool dependent_false = false;
}  // namespace detail

template <class T>
SqlResult<void> Statement::bind(int index, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (detail::is_optional<V>::value) {
    if (!value.has_value()) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (std::is_same_v<V, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V>) {
    static_assert(sizeof(V) < sizeof(std::int64_t) || std::is_signed_v<V>,
                  "an unsigned 64-bit value may not fit a SQLite integer: convert it explicitly");
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    return bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return bind_text(index, std::string_view(value));
  } else if constexpr (std::is_convertible_v<const V&, std::span<const std::uint8_t>>) {
    return bind_blob(index, std::span<const std::uint8_t>(value));
  } else {
    static_assert(detail::dependent_false<V>, "no SQLite binding for this type");
  }
}

template <class T>
T Statement::column(int index) const {
  if constexpr (detail::is_optional<T>::value) {
    if (column_is_null(index)) return std::nullopt;
    return T(column<typename T::value_type>(index));
  } else if constexpr (std::is_same_v<T, bool>) {
    return column_int64(index) != 0;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return column_int64(index);
  } else if constexpr (std::is_same_v<T, double>) {
    return column_double(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return column_text(index);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return column_blob(index);
  } else {
    static_assert(detail::dependent_false<T>, "no SQLite column reader for this type");
  }
}

template <class... Args>
SqlResult<void> bind_all(Statement& stmt, const Args&... args) {
  [[maybe_unused]] int index = 0;
  SqlResult<void> result;
  [[maybe_unused]] auto bind_one = [&](const auto& arg) {
    if (result) result = stmt.bind(++index, arg);
  };
  (bind_one(args), ...);
  return result;
}

template <class... Args>
SqlResult<CachedStatement> prepare_bound(Connection& conn, std::string_view sql,
                                         const Args&... args) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql));
  QM_TRY(bind_all(*stmt, args...));
  return stmt;
}

template <class... Args>
SqlResult<std::int64_t> execute(Connection& conn, std::string_view sql, const Args&... args) {
  QM_TRY_ASSIGN(auto stmt, prepare_bound(conn, sql, args...));
  QM_TRY(stmt->run());
  return conn.changes();
}

template <class T, class... Args>
SqlResult<std::optional<T>> query_optional(Connection& conn, std::string_view sql,
                                           const Args&... args) {
  QM_TRY_ASSIGN(auto stmt, prepare_bound(conn, sql, args...));
  QM_TRY_ASSIGN(const auto step, stmt->step());
  if (step == Statement::Step::done) return std::optional<T>{};
  return std::optional<T>(stmt->template column<T>(0));
}

template <class ReadRow, class... Args>
SqlResult<std::vector<std::invoke_result_t<ReadRow&, const Statement&>>> query_all(
    Connection& conn, std::string_view sql, ReadRow&& read_row, const Args&... args) {
  QM_TRY_ASSIGN(auto stmt, prepare_bound(conn, sql, args...));
  std::vector<std::invoke_result_t<ReadRow&, const Statement&>> rows;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt->step());
    if (step == Statement::Step::done) return rows;
    rows.push_back(read_row(std::as_const(*stmt)));
  }
}

}  // namespace qm_base::sqlite
