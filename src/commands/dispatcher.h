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
// A command that reads its arguments' JSON text itself, as it works (an import stores its
// rows while it reads them). `command` is its name, for the argument errors.
using TextCommandFn = CommandResult (*)(AppState&, std::string_view command,
                                        std::string_view args_text);

struct CommandSpec {
  std::string_view name;
  CommandFn fn;
  // Called instead of `fn` when the call's arguments come as text (the window's calls).
  TextCommandFn read_text = nullptr;
};

// The program's command table (src/commands/command_table.cpp).
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// The one-shot answer to the page: ok with the result's JSON text, or not ok with the
// error value's JSON text (a JSON string).
using ReplyFn = std::function<void(bool ok, std::string json)>;

// A call's arguments as the JSON text the caller received, alive for as long as this is
// (a request body that zeroes itself, a mapping of shared memory).
class ArgsText {
 public:
  virtual ~ArgsText() = default;
  virtual std::string_view text() const = 0;
};

// A call's arguments read from their text, or the error to answer instead (answered as it
// is, not logged).
std::expected<Json, std::string> args_from_text(std::string_view text);
// That error for a text that holds no JSON object.
std::string args_text_error(NotAnObject fault);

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
  // The same with the arguments' text, read by the worker, so that reading a large call
  // (an import's rows) doesn't hold up the caller's thread.
  bool invoke(std::string name, std::unique_ptr<ArgsText> args, ReplyFn reply);

  // Blocks until every command handed over so far has answered.
  void wait_idle();

 private:
  template <class CallArgs>
  bool post(std::string name, CallArgs args, ReplyFn reply);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs one command to its end on the calling thread (the worker's body; tests use it).
// Answers {ok, json text}.
std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state, Json args);
// The same from the arguments' text, as the window's calls run.
std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state,
                                         std::unique_ptr<ArgsText> args);

// The shell's text for a name that matches no command.
std::string not_found_text(std::string_view name);

}  // namespace tov
