/*
 * Looks commands up by name, runs each call on an asio thread pool worker and hands the reply
 * callback an ok flag and text. The text is the command's JSON on success, or its error as compact
 * JSON. Arguments arrive as parsed Json or as raw text. Raw text goes to the command's text
 * handler when it has one; otherwise it is parsed once and then freed. A pending count kept under
 * a mutex, signalled through a condition variable, lets wait_idle and the destructor block until
 * every posted call has replied.
 */
#include "commands/dispatcher.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include "lib/error_log.h"
#include "lib/secret.h"

namespace tov {

const CommandSpec* find_command(std::string_view name) {
  // A linear scan; the first entry whose name matches wins, and nullptr means no such command.
  for (const CommandSpec& c : command_table())
    if (c.name == name) return &c;
  return nullptr;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string args_text_error(NotAnObject fault) {
  return fault == NotAnObject::NotJson ? "The call's arguments are not valid JSON."
                                       : "The arguments must be an object.";
}

std::expected<Json, std::string> args_from_text(std::string_view text) {
  auto parsed = parse_json_object(text);
  if (parsed) return std::move(*parsed);
  return std::unexpected(args_text_error(parsed.error()));
}

namespace {

using Answer = std::pair<bool, std::string>;

template <class Fn, class... Rest>
Answer run_with(Fn fn, AppState& state, Rest&&... rest) {
  // The system's time zone as it is now, for the local times the command stores (the
  // database's localtime_r, unlike localtime, never looks for a change by itself).
  tzset();
  CommandResult result = fn(state, std::forward<Rest>(rest)...);
  wipe_stack_below();  // what the command's calls left, its key work among them
  if (result) return {true, std::move(result->text)};
  // A failed command still answers: false, with its error turned into the page's form and
  // compacted.
  return {false, to_compact(Json(error_to_ui(result.error())))};
}

Answer run_on(const CommandSpec& command, AppState& state, Json& args) {
  Args reader(command.name, args);
  return run_with(command.fn, state, reader);
}

Answer run_on(const CommandSpec& command, AppState& state, std::unique_ptr<ArgsText>& args) {
  // The text handler reads the text itself, and args lives on until the task frees it after the
  // reply.
  if (command.read_text) return run_with(command.read_text, state, command.name, args->text());
  auto parsed = args_from_text(args->text());
  args.reset();  // the text may hold a password: it goes once it is read
  // Unparseable text answers false with the message as a JSON string, without running the command.
  if (!parsed) return {false, to_compact(Json(parsed.error()))};
  return run_on(command, state, *parsed);
}

}  // namespace

std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state, Json args) {
  return run_on(command, state, args);
}

std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state,
                                         std::unique_ptr<ArgsText> args) {
  return run_on(command, state, args);
}

struct Dispatcher::Impl {
  AppState& state;
  asio::thread_pool pool;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t pending = 0;

  Impl(AppState& s, std::size_t threads) : state(s), pool(threads) {}
};

static std::size_t worker_count(std::size_t requested) {
  if (requested) return requested;
  // hardware_concurrency may answer 0 when it cannot tell, so at least one worker is always made.
  return std::max(1u, std::thread::hardware_concurrency());
}

Dispatcher::Dispatcher(AppState& state, std::size_t threads)
    : impl_(std::make_unique<Impl>(state, worker_count(threads))) {}

Dispatcher::~Dispatcher() {
  // Every posted call has replied before the pool's threads are joined and Impl is freed under
  // them.
  wait_idle();
  impl_->pool.join();
}

bool Dispatcher::invoke(std::string name, Json args, ReplyFn reply) {
  return post(std::move(name), std::move(args), std::move(reply));
}

bool Dispatcher::invoke(std::string name, std::unique_ptr<ArgsText> args, ReplyFn reply) {
  return post(std::move(name), std::move(args), std::move(reply));
}

template <class CallArgs>
bool Dispatcher::post(std::string name, CallArgs args, ReplyFn reply) {
  const CommandSpec* command = find_command(name);
  // An unknown name is neither posted nor counted, and false tells the caller nothing will reply.
  if (!command) return false;
  {
    std::lock_guard lock(impl_->mutex);
    // Counted before posting, so wait_idle cannot see zero while a call is queued but not yet
    // running.
    ++impl_->pending;
  }
  asio::post(impl_->pool, [impl = impl_.get(), command, args = std::move(args),
                           reply = std::move(reply)]() mutable {
    {
      CallArgs mine = std::move(args);
      auto [ok, text] = run_on(*command, impl->state, mine);
      reply(ok, std::move(text));
    }  // the arguments go only after the answer: freeing a large call's values takes a while
    std::lock_guard lock(impl->mutex);
    // Only the last call to finish wakes the waiters.
    if (--impl->pending == 0) impl->idle.notify_all();
  });
  return true;
}

void Dispatcher::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [&] { return impl_->pending == 0; });
}

}  // namespace tov
