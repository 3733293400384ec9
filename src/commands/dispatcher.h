// The command dispatcher: command name to command, run on the worker pool.
//
// src/commands turns named calls with JSON arguments into work of the layers below and
// answers every call once, with a result or an error text. Handlers read their
// arguments through Args and zero the secret ones once used; they use src/workspace and
// below, never the window or the pipe.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "lib/args.h"
#include "lib/json.h"

namespace tov {

struct AppState;

// A command's answer: compact JSON text.
struct RawJson {
  std::string text;
};
using CommandResult = Result<RawJson>;

inline RawJson json_answer(const Json& value) {
  return {to_compact(value)};
}
inline RawJson null_answer() {
  return {"null"};
}

using CommandFn = CommandResult (*)(AppState&, Args&);

struct CommandSpec {
  std::string_view name;
  CommandFn fn;
};

// The program's command table (src/commands/command_table.cpp).
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// The one-shot answer to the page: ok with the result's JSON text, or not ok with the
// error value's JSON text (a JSON string).
using ReplyFn = std::function<void(bool ok, std::string json)>;

// A call's arguments, made by the worker that runs the call: the arguments, or the text
// of the error to answer instead (answered as it is, not logged).
using ArgsFn = std::move_only_function<std::expected<Json, std::string>()>;

class Dispatcher {
 public:
  // `threads` 0: one per logical processor (at least one).
  Dispatcher(AppState& state, std::size_t threads = 0);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Called on the main thread. Matches the name byte for byte and hands the call to a
  // worker; answers false (not handled) for an unknown name. Never blocks.
  bool invoke(std::string name, Json args, ReplyFn reply);
  // The same with arguments the worker makes first, so that reading a large call (an
  // import's rows) doesn't hold up the caller's thread.
  bool invoke(std::string name, ArgsFn make_args, ReplyFn reply);

  // Blocks until every command handed over so far has answered.
  void wait_idle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs one command to its end on the calling thread (the worker's body; tests use it).
// Answers {ok, json text}.
std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state, Json args);

// The shell's text for a name that matches no command.
std::string not_found_text(std::string_view name);

}  // namespace tov
