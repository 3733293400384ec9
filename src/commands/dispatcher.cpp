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
  for (const CommandSpec& c : command_table())
    if (c.name == name) return &c;
  return nullptr;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

std::pair<bool, std::string> run_on(const CommandSpec& command, AppState& state, Json& args) {
  Args reader(command.name, args);
  // The system's time zone as it is now, for the local times the command stores (the
  // database's localtime_r, unlike localtime, never looks for a change by itself).
  tzset();
  CommandResult result = command.fn(state, reader);
  wipe_stack_below();  // what the command's calls left, its key work among them
  if (result) return {true, std::move(result->text)};
  return {false, to_compact(Json(error_to_ui(result.error())))};
}

}  // namespace

std::pair<bool, std::string> run_command(const CommandSpec& command, AppState& state, Json args) {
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
  return std::max(1u, std::thread::hardware_concurrency());
}

Dispatcher::Dispatcher(AppState& state, std::size_t threads)
    : impl_(std::make_unique<Impl>(state, worker_count(threads))) {}

Dispatcher::~Dispatcher() {
  wait_idle();
  impl_->pool.join();
}

bool Dispatcher::invoke(std::string name, Json args, ReplyFn reply) {
  return invoke(
      std::move(name),
      [args = std::move(args)]() mutable -> std::expected<Json, std::string> {
        return std::move(args);
      },
      std::move(reply));
}

bool Dispatcher::invoke(std::string name, ArgsFn make_args, ReplyFn reply) {
  const CommandSpec* command = find_command(name);
  if (!command) return false;
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->pending;
  }
  asio::post(impl_->pool, [impl = impl_.get(), command, make_args = std::move(make_args),
                           reply = std::move(reply)]() mutable {
    {
      auto args = make_args();
      auto [ok, text] = args ? run_on(*command, impl->state, *args)
                             : std::pair{false, to_compact(Json(args.error()))};
      reply(ok, std::move(text));
    }  // the arguments go only after the answer: freeing an import's rows takes a while
    std::lock_guard lock(impl->mutex);
    if (--impl->pending == 0) impl->idle.notify_all();
  });
  return true;
}

void Dispatcher::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [&] { return impl_->pending == 0; });
}

}  // namespace tov
