/*
 * Builds the benchmark floors on a raw SQLite connection: the client list written as JSON text
 * straight from one SELECT, the sample import rows in stored and sent form, an import through
 * prepared INSERTs in one transaction, and the id lookup and cleanup that undo an import. The
 * writers in the anonymous namespace all append to one output string, so the list is built without
 * an intermediate JSON value. Calling max_client_id before an import gives the id that
 * remove_clients_after then uses to take out what the import added.
 */
#include "floors.h"

#include <charconv>
#include <cstdio>

namespace tov::bench {
namespace {

// A JSON string literal of `text`, escaping only what JSON requires.
void bare_string(std::string& out, const unsigned char* text, int n) {
  out += '"';
  int start = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned char ch = text[i];
    // Plain bytes are not copied one by one but in runs from `start`; only a quote, a backslash or
    // a byte below 0x20 ends a run, so bytes of 0x80 and above pass through unchanged.
    if (ch != '"' && ch != '\\' && ch >= 0x20) continue;
    out.append(reinterpret_cast<const char*>(text) + start, static_cast<std::size_t>(i - start));
    char esc[8];
    if (ch == '"' || ch == '\\')
      std::snprintf(esc, sizeof esc, "\\%c", ch);
    else
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
    out += esc;
    start = i + 1;
  }
  // Copies the run after the last escape; when nothing needed escaping this is the whole text.
  out.append(reinterpret_cast<const char*>(text) + start, static_cast<std::size_t>(n - start));
  out += '"';
}

void bare_text_column(std::string& out, sqlite3_stmt* s, int col) {
  const unsigned char* text = sqlite3_column_text(s, col);
  // A NULL column gives a null pointer, written as JSON null.
  if (!text) {
    out += "null";
    return;
  }
  // The byte count is read after sqlite3_column_text, so it measures the text form of the value.
  bare_string(out, text, sqlite3_column_bytes(s, col));
}

void bare_number(std::string& out, double value) {
  char buf[32];
  // With no precision given, to_chars writes the shortest text that reads back as the same double.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
  // A whole value such as 3.0 comes out as "3", so ".0" is added to keep it a floating number;
  // "1e+20" already holds an "e" and is left as it is.
  if (std::string_view(buf, end).find_first_of(".e") == std::string_view::npos) out += ".0";
}

void bare_int(std::string& out, std::int64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

}  // namespace

std::string bare_list_clients(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  // Columns are id, created_at, updated_at, then the latest past visit (planned = 0) at 3, the
  // planned visit at 4, and f1 to f8 at 5 to 12.
  sqlite3_prepare_v2(db,
                     "SELECT id, created_at, updated_at, "
                     "(SELECT MAX(at) FROM visits v WHERE v.client_id = clients.id AND "
                     "v.planned = 0), "
                     "(SELECT at FROM visits v WHERE v.client_id = clients.id AND v.planned = 1), "
                     "f1, f2, f3, f4, f5, f6, f7, f8 FROM clients ORDER BY id DESC",
                     -1, &s, nullptr);
  std::string out = "[";
  while (sqlite3_step(s) == SQLITE_ROW) {
    // `out` is only "[" until the first object is written, so every object but the first gets a
    // leading comma.
    if (out.size() > 1) out += ',';
    // Members go in sorted key order rather than column order, so that the text matches
    // list_clients byte for byte.
    out += "{\"createdAt\":";
    bare_text_column(out, s, 1);
    static constexpr const char* kTextMembers[] = {",\"f1\":", ",\"f2\":", ",\"f3\":", ",\"f4\":"};
    for (int i = 0; i < 4; ++i) {
      out += kTextMembers[i];
      bare_text_column(out, s, 5 + i);
    }
    out += ",\"f5\":";
    if (sqlite3_column_type(s, 9) == SQLITE_NULL)
      out += "null";
    else
      bare_number(out, sqlite3_column_double(s, 9));
    out += ",\"f6\":";
    bare_text_column(out, s, 10);
    out += ",\"f7\":";
    if (sqlite3_column_type(s, 11) == SQLITE_NULL)
      out += "null";
    else
      out += sqlite3_column_int64(s, 11) ? "true" : "false";
    out += ",\"f8\":";
    bare_text_column(out, s, 12);
    out += ",\"id\":";
    bare_int(out, sqlite3_column_int64(s, 0));
    out += ",\"lastVisit\":";
    bare_text_column(out, s, 3);
    out += ",\"nextVisit\":";
    bare_text_column(out, s, 4);
    out += ",\"updatedAt\":";
    bare_text_column(out, s, 2);
    out += '}';
  }
  sqlite3_finalize(s);
  out += ']';
  return out;
}

std::vector<ImportSample> import_samples(std::int64_t first_new, std::int64_t count) {
  std::vector<ImportSample> rows;
  // Sample numbers run from first_new to first_new + count - 1, e.g. first_new 101 and count 100
  // give samples 101 to 200.
  rows.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t n = first_new + i;
    rows.push_back({client_sample(n), visit_date(n, 0), visit_date(n, 9)});
  }
  return rows;
}

Json import_rows(const std::vector<ImportSample>& samples) {
  Json rows = Json::array();
  std::int64_t line = 2;
  for (const ImportSample& s : samples) {
    const ClientSample& c = s.client;
    rows.push_back({{"line", line++},
                    {"values",
                     {{"f1", c.name},
                      {"f2", c.notes},
                      {"f3", c.phone},
                      {"f4", c.email},
                      {"f5", c.visits},
                      {"f6", c.since},
                      {"f7", c.vip},
                      {"f8", c.status}}},
                    {"lastVisit", s.last},
                    {"nextVisit", s.next}});
  }
  return rows;
}

std::string bare_import(sqlite3* db, const std::vector<ImportSample>& samples) {
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  sqlite3_stmt* client = nullptr;
  sqlite3_stmt* visit = nullptr;
  sqlite3_prepare_v3(db,
                     "INSERT INTO clients (created_at, updated_at, f1, f2, f3, f4, f5, f6, f7, "
                     "f8) VALUES (strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), "
                     "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, SQLITE_PREPARE_PERSISTENT, &client, nullptr);
  sqlite3_prepare_v3(db,
                     "INSERT INTO visits (client_id, at, planned, comment, created_at, "
                     "updated_at) VALUES (?, ?, ?, NULL, "
                     "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'), "
                     "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'))",
                     -1, SQLITE_PREPARE_PERSISTENT, &visit, nullptr);
  bool ok = true;
  for (const ImportSample& r : samples) {
    const ClientSample& c = r.client;
    // SQLITE_STATIC keeps only pointers, so each sample's strings must live until its step has
    // run; every row binds its values again before stepping.
    sqlite3_bind_text(client, 1, c.name.data(), static_cast<int>(c.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(client, 2, c.notes.data(), static_cast<int>(c.notes.size()), SQLITE_STATIC);
    sqlite3_bind_text(client, 3, c.phone.data(), static_cast<int>(c.phone.size()), SQLITE_STATIC);
    sqlite3_bind_text(client, 4, c.email.data(), static_cast<int>(c.email.size()), SQLITE_STATIC);
    sqlite3_bind_double(client, 5, c.visits);
    sqlite3_bind_text(client, 6, c.since.data(), static_cast<int>(c.since.size()), SQLITE_STATIC);
    sqlite3_bind_int64(client, 7, c.vip);
    sqlite3_bind_text(client, 8, c.status.data(), static_cast<int>(c.status.size()), SQLITE_STATIC);
    // Once a step fails, the short-circuit skips every later step, while the loop still runs to
    // the end.
    ok = ok && sqlite3_step(client) == SQLITE_DONE;
    sqlite3_reset(client);
    // The client just inserted, the owner of both visits below.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    for (int planned = 0; planned < 2; ++planned) {
      // Pass 0 inserts the last visit as a past one, pass 1 the next as planned.
      const std::string& at = planned ? r.next : r.last;
      sqlite3_bind_int64(visit, 1, id);
      sqlite3_bind_text(visit, 2, at.data(), static_cast<int>(at.size()), SQLITE_STATIC);
      sqlite3_bind_int(visit, 3, planned);
      ok = ok && sqlite3_step(visit) == SQLITE_DONE;
      sqlite3_reset(visit);
    }
  }
  sqlite3_finalize(client);
  sqlite3_finalize(visit);
  if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The message is taken before ROLLBACK, which could replace it; "failed" stands in when it is
    // empty.
    std::string message = sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return message.empty() ? "failed" : message;
  }
  return {};
}

std::int64_t max_client_id(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  // COALESCE gives 0 on an empty table, so removing everything after it clears every client.
  sqlite3_prepare_v2(db, "SELECT COALESCE(MAX(id), 0) FROM clients", -1, &s, nullptr);
  sqlite3_step(s);
  const std::int64_t id = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return id;
}

void remove_clients_after(sqlite3* db, std::int64_t id) {
  const std::string n = std::to_string(id);
  // The id is written from an integer, so only digits and a sign enter the SQL; visits go before
  // the clients they refer to.
  const std::string sql = "BEGIN; DELETE FROM visits WHERE client_id > " + n +
                          "; DELETE FROM clients WHERE id > " + n + "; COMMIT;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die("import cleanup", sqlite3_errmsg(db));
}

}  // namespace tov::bench
