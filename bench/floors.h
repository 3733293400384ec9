// The bare floors the benchmarks measure the program against, shared by the native
// benchmark and the window benchmark's helper: the least work that gives the same
// result as a command, on a workspace connection made by BenchWorkspace.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_workspace.h"

namespace tov::bench {

// The client list of the bench workspace's eight fields, hand-written: one prepared
// SELECT, the members written in their sorted order straight from the columns. The
// same text as `list_clients` (the benchmarks check it byte for byte).
std::string bare_list_clients(sqlite3* db);

// One row of an import: sample client `n` with a last and a next visit.
struct ImportSample {
  ClientSample client;
  std::string last, next;
};

// The import's rows: `count` new clients after the first `first_new - 1` ones, each with
// a last and a next visit; as stored values, and as the page's import sends them.
std::vector<ImportSample> import_samples(std::int64_t first_new, std::int64_t count);
Json import_rows(const std::vector<ImportSample>& samples);

// The rows through prepared INSERTs (a client and its two visits) in one transaction,
// from values already in their stored form. "" or the driver's error.
std::string bare_import(sqlite3* db, const std::vector<ImportSample>& samples);

std::int64_t max_client_id(sqlite3* db);
// Takes out what an import added, so every repetition imports into the same workspace.
void remove_clients_after(sqlite3* db, std::int64_t id);

}  // namespace tov::bench
