#pragma once
// A thin owner of an SQLite connection and its statements. Failures throw
// SqlError, which the registry turns into a result code at its surface; every
// value reaches SQL through a bound parameter.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::sql {

struct SqlError {
  int code;  // SQLite primary result code
};

class Database {
 public:
  enum class Access { kRead, kWrite };
  // Throws SqlError when the file cannot be opened. A link at `path` is never
  // followed. kRead never writes the file; kWrite creates it when missing.
  Database(const std::string& path, Access access, int busy_timeout_ms);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // True when SQLite could only open the file for reading.
  bool read_only() const;
  // Runs fixed SQL without parameters.
  void exec(const char* sql);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the parameters in order, starting at 1.
  Statement& bind(int64_t value);
  Statement& bind(std::string_view text);
  Statement& bind_optional(const std::optional<std::string>& text);  // nullopt binds NULL
  Statement& bind_blob(const std::vector<uint8_t>& bytes);

  // Steps once: true when a row came back.
  bool step();
  // Steps to the end.
  void run();

  int64_t column_int(int column) const;
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::vector<uint8_t> column_blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int next_parameter_ = 1;
};

// BEGIN IMMEDIATE (writes) or BEGIN (reads) at construction; rolls back
// unless commit() was called. Inside a transaction already open it does
// nothing: the outer one commits or rolls back the whole.
class Transaction {
 public:
  enum class Kind { kRead, kWrite };
  Transaction(Database& db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace platform::registry::sql
