// Opening, keying and installing workspace databases against real SQLCipher files.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "db/keying.h"
#include "db/session.h"
#include "db/sql.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "workspace/accounts.h"
#include "workspace/workspace.h"

namespace tov {
namespace {

using test::TempDir;
using test::TestWorkspace;

// random_key fills a DataKey with libsodium's random bytes, so each call gives a different key.
DataKey random_key() {
  DataKey k;
  randombytes_buf(k.data(), k.size());
  return k;
}

// file_head returns at most n bytes from the start of the file, and fewer when the file is
// shorter, because the string is trimmed to the count actually read.
std::string file_head(const std::filesystem::path& p, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

TEST(OpenWorkspace, NewDatabaseIsEncryptedOwnerOnlyAndComplete) {
  TestWorkspace ws;
  ws.lock();  // close, so the file on disk is whole
  const std::string head = file_head(ws.db_path(), 16);
  ASSERT_EQ(head.size(), 16u);
  // rfind with position 0 tests for a prefix. An unencrypted SQLite file starts with this text, so
  // a mismatch means the header is encrypted.
  EXPECT_NE(head.rfind("SQLite format 3", 0), 0u) << "database file is in the clear";
  struct stat st {};
  ASSERT_EQ(::stat(ws.db_path().c_str(), &st), 0);
  // The database file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ws.reopen();
  // The new database has exactly these tables and indexes. SQLite's internal objects are excluded
  // by the NOT LIKE filter.
  EXPECT_EQ(ws.scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                      "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "clients,fields,meta,visits,visits_by_client,visits_one_planned");
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'visit_fields_removed'"), "1");
  EXPECT_EQ(ws.scalar("PRAGMA foreign_keys"), "1");
  // The rollback journal runs in delete mode, not WAL.
  EXPECT_EQ(ws.scalar("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM pragma_table_info('fields') WHERE name = 'auto_fill'"),
            "1");
}

TEST(OpenWorkspace, WrongKeyIsRefusedAndTheOpenSessionStays) {
  TestWorkspace ws;
  ws.exec("INSERT INTO meta (key, value) VALUES ('probe', 'kept')");
  ws.lock();
  // A snapshot of up to the first MiB of the closed file, compared later to show that the failed
  // open wrote nothing.
  const std::string before = file_head(ws.db_path(), 1 << 20);
  ws.reopen();
  // The handle of the live session, used to check that the failed open did not replace it.
  sqlite3* first = ws.db();

  DataKey wrong = random_key();
  Status s = open_workspace(ws.state(), ws.account_id(), std::move(wrong));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, AppError::Kind::Msg);
  EXPECT_EQ(s.error().text, "Couldn't unlock the database. The data file may be damaged.");
  // The key given to the failed open is left zeroed.
  EXPECT_TRUE(wrong.is_zero());
  // The earlier Session is untouched and still works.
  EXPECT_EQ(ws.db(), first);
  EXPECT_EQ(ws.scalar("SELECT value FROM meta WHERE key = 'probe'"), "kept");
  ws.lock();
  // The file's bytes are unchanged after the failed attempt and the later close.
  EXPECT_EQ(file_head(ws.db_path(), 1 << 20), before);
}

TEST(OpenWorkspace, FileThatIsNotADatabaseIsRefused) {
  TempDir dir;
  AppState state(dir.path());
  const std::string id = new_account_id();
  std::filesystem::create_directories(*account_dir(dir.path(), id));
  // The file has the database's name and 4096 bytes of 'x', so the open must fail when it reads
  // the file and not because the file is missing.
  std::ofstream(*account_dir(dir.path(), id) / "tovarelle.db") << std::string(4096, 'x');
  Status s = open_workspace(state, id, random_key());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "Couldn't unlock the database. The data file may be damaged.");
  // No session is installed after the refusal.
  EXPECT_FALSE(state.session);
}

// A database keyed with the workspace's own key (a restored backup's can be made by
// anyone) whose schema is not the program's: refused as a damaged file, before anything
// of it runs: an endless view in place of a table never hangs the open.
TEST(OpenWorkspace, ASchemaOfAnotherMakerIsRefusedWithoutRunningIt) {
  // Each case changes the schema of a correctly keyed workspace in one way that is not the
  // program's own.
  struct Case {
    const char* name;
    const char* sql;
  } cases[] = {
      {"a recursive view in place of clients",
       "DROP TABLE clients; CREATE VIEW clients AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
       "SELECT n + 1 FROM r) SELECT n AS id, '' AS created_at, '' AS updated_at FROM r;"},
      {"a trigger that empties clients",
       "CREATE TRIGGER wipe AFTER INSERT ON clients BEGIN DELETE FROM clients; END;"},
      {"a view beside the tables", "CREATE VIEW everyone AS SELECT * FROM clients;"},
      {"a table of another name", "CREATE TABLE notes (x TEXT);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorkspace ws;
    ws.exec("INSERT INTO meta (key, value) VALUES ('probe', 'kept')");
    // Foreign keys are turned off before each change is applied.
    ws.exec(std::string("PRAGMA foreign_keys = OFF; ") + c.sql);
    ws.lock();
    // The correct key is used, so the refusal can come only from the schema check.
    Status s = open_workspace(ws.state(), ws.account_id(), ws.key());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "Couldn't unlock the database. The data file may be damaged.");
    EXPECT_FALSE(ws.state().session);
  }
  // The program's own indexes (a field's, SQLite's for a unique column) are its schema.
  TestWorkspace ws;
  ws.exec("ALTER TABLE clients ADD COLUMN f7 TEXT; CREATE INDEX idx_f7 ON clients (f7);");
  ws.lock();
  // A field column with its idx_ index passes the schema check, and the open succeeds.
  EXPECT_TRUE(open_workspace(ws.state(), ws.account_id(), ws.key()));
  // After an open, trusted_schema is off.
  EXPECT_EQ(ws.scalar("PRAGMA trusted_schema"), "0");
}

TEST(OpenWorkspace, MalformedAccountIdIsUnknown) {
  TempDir dir;
  AppState state(dir.path());
  // The ids are an empty string, a path that climbs out of the directory, one with a hyphen, and
  // one with 33 hex digits. The four-digit "00ff" below passes this check, so length matters as
  // well as the characters.
  for (const char* id : {"", "../x", "abc-def", "0123456789abcdef0123456789abcdef0"}) {
    Status s = open_workspace(state, id, random_key());
    ASSERT_FALSE(s) << id;
    EXPECT_EQ(s.error().text, "Unknown account.") << id;
  }
  EXPECT_FALSE(state.session);
}

// A well-formed id whose directory does not exist fails at the database open, not at the id check.
TEST(OpenWorkspace, MissingDirectoryIsADatabaseError) {
  TempDir dir;
  AppState state(dir.path());
  DataKey key = random_key();
  Status s = open_workspace(state, "00ff", std::move(key));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, AppError::Kind::Db);
  EXPECT_FALSE(state.session);
}

// How many of this process's file descriptors are open on `path`.
int open_fds_on(const std::filesystem::path& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == path) ++n;
  }
  return n;
}

TEST(OpenWorkspace, SecondWorkspaceReplacesTheFirstOnlyWhenInstalled) {
  TestWorkspace ws;
  // While the workspace is open, exactly one descriptor is held on its database file.
  EXPECT_EQ(open_fds_on(ws.db_path()), 1);
  const std::string other = new_account_id();
  // The second account's directory is made first, so opening it with a random key creates a new
  // database there.
  std::filesystem::create_directories(*account_dir(ws.data_dir(), other));

  ASSERT_TRUE(open_workspace(ws.state(), other, random_key()));
  // Installing the second session closes the first one's connection, not just replacing it.
  EXPECT_EQ(open_fds_on(ws.db_path()), 0) << "the replaced connection is still open";
  {
    // The session is read only while session_mutex is held.
    std::lock_guard lock(ws.state().session_mutex);
    ASSERT_TRUE(ws.state().session);
    EXPECT_EQ(ws.state().session->account_id, other);
    EXPECT_EQ(ws.state().session->dir, *account_dir(ws.data_dir(), other));
  }
  // A failed open (wrong key for the first workspace) leaves the second one in place.
  ASSERT_FALSE(open_workspace(ws.state(), ws.account_id(), random_key()));
  // The lock is held until the end of the test, and the session still belongs to the second
  // account.
  std::lock_guard lock(ws.state().session_mutex);
  EXPECT_EQ(ws.state().session->account_id, other);
}

// drop_session is called with session_mutex held. It clears all four members: the key is zeroed,
// the connection is closed and the id and directory are emptied.
TEST(DropSession, ClosesTheConnectionAndZeroesTheKey) {
  TestWorkspace ws;
  std::lock_guard lock(ws.state().session_mutex);
  Session& s = *ws.state().session;
  ASSERT_FALSE(s.key.is_zero());
  drop_session(s);
  EXPECT_TRUE(s.key.is_zero());
  EXPECT_FALSE(s.db);
  EXPECT_TRUE(s.account_id.empty());
  EXPECT_TRUE(s.dir.empty());
}

// A moved-from DataKey is zeroed, so no copy of the key bytes is left behind in the source.
TEST(DataKey, MovedFromIsZero) {
  DataKey a = random_key();
  DataKey b = std::move(a);
  EXPECT_TRUE(a.is_zero());  // NOLINT(bugprone-use-after-move): the point of the test
  EXPECT_FALSE(b.is_zero());
}

TEST(Keying, ChangeKeyReencryptsUnderTheNewKey) {
  TempDir dir;
  const auto path = dir / "t.db";
  DataKey first = random_key();
  DataKey second = random_key();
  {
    // The block closes the connection before the file is opened again.
    Result<Database> db = open_database(path, first);
    ASSERT_TRUE(db) << db.error().debug();
    ASSERT_TRUE(exec_batch(db->get(), "CREATE TABLE t (x); INSERT INTO t VALUES (42);"));
    ASSERT_TRUE(change_key(db->get(), second));
  }
  Result<Database> old_key = open_database(path, first);
  ASSERT_FALSE(old_key);
  // Opening with the old key fails with the same unlock message as a damaged file.
  EXPECT_EQ(old_key.error().text, kUnlockFailedMessage);
  Result<Database> new_key = open_database(path, second);
  ASSERT_TRUE(new_key);
  Statement s = *Statement::prepare(new_key->get(), "SELECT x FROM t");
  ASSERT_TRUE(*s.step());
  // The row written before the key change reads back under the new key.
  EXPECT_EQ(*s.get_i64(0), 42);
}

// The key goes in through sqlite3_key_v2, but the file must be the one that the plain
// statement PRAGMA key = "x'<64 hex digits>'"; gives (SQLCipher 4 defaults, raw key), so
// files written by either open with the other: older files, restored backups, tools.
TEST(Keying, FileIsTheOneThePragmaKeyStatementGives) {
  TempDir dir;
  DataKey key = random_key();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string statement = "PRAGMA key = \"x'";
  // Each byte becomes two lowercase hex digits, high half first. For example, 0xA3 gives "a3".
  for (std::uint8_t byte : key.span()) {
    statement += kDigits[byte >> 4];
    statement += kDigits[byte & 0x0F];
  }
  statement += "'\";";
  const auto open_with_statement = [&](const std::filesystem::path& path) {
    sqlite3* handle = nullptr;
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    Database db(handle);
    EXPECT_EQ(sqlite3_exec(handle, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
  };
  // read_x returns the value, or a description of what failed, so a mismatch shows up in the
  // comparison.
  const auto read_x = [](sqlite3* db) -> std::string {
    Result<Statement> s = Statement::prepare(db, "SELECT x FROM t");
    if (!s) return "error: " + s.error().text;
    Result<bool> row = s->step();
    if (!row || !*row) return "no row";
    return s->column_text(0);
  };

  {
    Result<Database> written = open_database(dir / "by_key_v2.db", key);
    ASSERT_TRUE(written) << written.error().debug();
    ASSERT_TRUE(exec_batch(written->get(), "CREATE TABLE t (x); INSERT INTO t VALUES ('v2');"));
  }
  {
    Database db = open_with_statement(dir / "by_key_v2.db");
    EXPECT_EQ(read_x(db.get()), "v2");
    Statement version = *Statement::prepare(db.get(), "PRAGMA cipher_version");
    ASSERT_TRUE(*version.step());
    // The cipher version starts with "4.", matching the SQLCipher 4 defaults the file format
    // relies on.
    EXPECT_EQ(version.column_text(0).substr(0, 2), "4.");
  }
  {
    // A new file is created and keyed by the statement alone.
    Database db = open_with_statement(dir / "by_statement.db");
    ASSERT_TRUE(exec_batch(db.get(), "CREATE TABLE t (x); INSERT INTO t VALUES ('pragma');"));
  }
  // open_database, which keys through sqlite3_key_v2, reads the file that the statement made.
  Result<Database> reopened = open_database(dir / "by_statement.db", key);
  ASSERT_TRUE(reopened) << reopened.error().debug();
  EXPECT_EQ(read_x(reopened->get()), "pragma");
  // The statement holds the key in hex, so it is wiped once it is no longer needed.
  secure_zero(statement);
}

// --- The statement layer and the transaction guard ---

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own encrypted database in a fresh temporary directory, with a
    // single-column table t.
    Result<Database> opened = open_database(dir_ / "t.db", key_);
    ASSERT_TRUE(opened);
    db_ = std::move(*opened);
    ASSERT_TRUE(exec_batch(db_.get(), "CREATE TABLE t (v)"));
  }
  // count is a helper that returns the number of rows in t.
  std::int64_t count() {
    Statement s = *Statement::prepare(db_.get(), "SELECT count(*) FROM t");
    EXPECT_TRUE(*s.step());
    return *s.get_i64(0);
  }
  TempDir dir_;
  DataKey key_ = random_key();
  Database db_;
};

TEST_F(SqlTest, BindsAndReadsEveryKind) {
  Statement ins = *Statement::prepare(db_.get(), "INSERT INTO t VALUES (?1)");
  // The values are a NULL, a negative integer, a real number and a three-byte string with a NUL
  // inside.
  const SqlValue values[] = {SqlValue{}, SqlValue{std::int64_t{-7}}, SqlValue{2.5},
                             SqlValue{std::string("a\0b", 3)}};
  for (const SqlValue& v : values) {
    ASSERT_TRUE(ins.bind(1, v));
    ASSERT_TRUE(ins.run());
    // reset lets the same prepared insert be bound and run again for the next value.
    ins.reset();
  }
  Statement sel = *Statement::prepare(db_.get(), "SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(*sel.step());
  // NULL reads as an empty optional through get_opt_text, but get_text treats it as an error.
  EXPECT_FALSE(sel.get_opt_text(0)->has_value());
  EXPECT_FALSE(sel.get_text(0));
  ASSERT_TRUE(*sel.step());
  EXPECT_EQ(*sel.get_i64(0), -7);
  // get_text on an integer fails, and the message names the column's type, index and name.
  EXPECT_EQ(sel.get_text(0).error().text, "Invalid column type Integer at index: 0, name: v");
  ASSERT_TRUE(*sel.step());
  EXPECT_EQ(sel.column_double(0), 2.5);
  ASSERT_TRUE(*sel.step());
  // The embedded NUL is kept, so the full three bytes come back.
  EXPECT_EQ(*sel.get_text(0), std::string("a\0b", 3));
  EXPECT_FALSE(*sel.step());
}

TEST_F(SqlTest, ErrorsCarryTheDatabaseMessage) {
  Result<Statement> bad = Statement::prepare(db_.get(), "SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, AppError::Kind::Db);
  EXPECT_EQ(bad.error().text, "near \"SELEC\": syntax error");
  // With a unique index on v and one row of 1, a second insert of 1 must fail.
  ASSERT_TRUE(exec_batch(db_.get(), "CREATE UNIQUE INDEX tv ON t (v); INSERT INTO t VALUES (1)"));
  Status dup = exec_batch(db_.get(), "INSERT INTO t VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text, "UNIQUE constraint failed: t.v");
}

TEST_F(SqlTest, TransactionRollsBackUnlessCommitted) {
  {
    // The guard leaves the block without commit, so its destructor rolls the insert back.
    auto tx = Transaction::begin(db_.get());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(exec_batch(db_.get(), "INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(count(), 0);
  // Autocommit is back on, so no transaction is left open after the rollback.
  EXPECT_TRUE(sqlite3_get_autocommit(db_.get()));
  {
    auto tx = Transaction::begin(db_.get());
    ASSERT_TRUE(exec_batch(db_.get(), "INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(SqlTest, FailedCommitRollsBackOnRelease) {
  // A deferred foreign key fails at COMMIT; the transaction stays open until release.
  ASSERT_TRUE(exec_batch(db_.get(),
                         "PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE c (p REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED);"));
  {
    auto tx = Transaction::begin(db_.get());
    // The child row points at a missing parent, which a deferred key lets through until COMMIT.
    ASSERT_TRUE(exec_batch(db_.get(), "INSERT INTO c VALUES (5); INSERT INTO t VALUES (1)"));
    Status committed = tx->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().text, "FOREIGN KEY constraint failed");
    // The failed COMMIT leaves the transaction open, with autocommit still off.
    EXPECT_FALSE(sqlite3_get_autocommit(db_.get()));
  }
  // Releasing the guard rolls back, so neither insert remains.
  EXPECT_TRUE(sqlite3_get_autocommit(db_.get()));
  EXPECT_EQ(count(), 0);
}

TEST(FieldColumn, NamesComeFromTheId) {
  EXPECT_EQ(field_column(12), "f12");
  EXPECT_EQ(field_index(12), "idx_f12");
  // Negative ids are not refused: -3 gives f-3.
  EXPECT_EQ(field_column(-3), "f-3");
}

}  // namespace
}  // namespace tov
