/*
 * Thin RAII wrappers over the SQLite C API. A Database owns a connection, a Statement prepares SQL
 * on it and binds parameters positionally in the order of bind calls, and a Transaction brackets
 * changes. Every failure is thrown as SqlError carrying SQLite's primary result code.
 */
#include "platform/registry/sqlite_db.h"

namespace platform::registry::sql {
namespace {

void check(int result) {
  if (result != SQLITE_OK)
    throw SqlError{result & 0xFF};
}

}  // namespace

Database::Database(const std::string& path, Access access, int busy_timeout_ms) {
  // Read access opens without SQLITE_OPEN_CREATE, so a missing file fails instead of being
  // created. NOFOLLOW refuses a path that is a symbolic link.
  int flags =
      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
      (access == Access::kRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  // SQLite may allocate a handle even when opening fails, so it is closed before throwing.
  if (result != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqlError{result & 0xFF};
  }
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, busy_timeout_ms);
}

Database::~Database() {
  sqlite3_close(db_);
}

bool Database::read_only() const {
  return sqlite3_db_readonly(db_, "main") == 1;
}

void Database::exec(const char* sql) {
  check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

Statement::Statement(Database& db, const char* sql) : db_(db.handle()) {
  check(sqlite3_prepare_v2(db_, sql, -1, &statement_, nullptr));
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement& Statement::bind(int64_t value) {
  // Each bind uses the next parameter index, so the calls must follow the order of the '?'
  // placeholders.
  check(sqlite3_bind_int64(statement_, next_parameter_++, value));
  return *this;
}

Statement& Statement::bind(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
  check(sqlite3_bind_text64(statement_, next_parameter_++, text.data(), text.size(),
                            SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_optional(const std::optional<std::string>& text) {
  if (text)
    return bind(std::string_view(*text));
  check(sqlite3_bind_null(statement_, next_parameter_++));
  return *this;
}

Statement& Statement::bind_blob(const std::vector<uint8_t>& bytes) {
  // A zero-length blob must not bind as NULL.
  static const uint8_t kEmpty = 0;
  check(sqlite3_bind_blob64(statement_, next_parameter_++, bytes.empty() ? &kEmpty : bytes.data(),
                            bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW)
    return true;
  if (result == SQLITE_DONE)
    return false;
  // Any other result, including SQLITE_BUSY once the busy timeout has run out, is thrown.
  throw SqlError{result & 0xFF};
}

void Statement::run() {
  while (step()) {
  }
}

int64_t Statement::column_int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // Using the byte count keeps embedded zeros; a NULL column reads as an empty string.
  return text != nullptr
             ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
             : std::string();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
    return std::nullopt;
  return column_text(column);
}

std::vector<uint8_t> Statement::column_blob(int column) const {
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
  int size = sqlite3_column_bytes(statement_, column);
  return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  // When a transaction is already open, this one joins it: open_ stays false, so commit and the
  // destructor leave the outer transaction to decide.
  if (sqlite3_get_autocommit(db_.handle()) == 0)
    return;
  db_.exec(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
  open_ = true;
}

Transaction::~Transaction() {
  // Rolls back a transaction left uncommitted, for example when an exception unwinds. The result
  // is ignored because a destructor must not throw.
  if (open_)
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  if (!open_)
    return;
  // open_ is cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace platform::registry::sql
