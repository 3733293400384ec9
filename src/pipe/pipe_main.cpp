// tovarelle-pipe: the program without its window. The same start-up, dispatcher and
// worker pool, with the page's bridge replaced by standard input and output:
//
//   in:  {"id": <any>, "cmd": "<command name>", "args": {...}}      one per line
//   out: {"id": <same>, "ok": <result>} | {"id": <same>, "err": "<text>"}
//        {"event": "<name>", "payload": <value>}
//
// Answers are written in the order they finish. At end of input the runner waits for
// every pending answer and exits 0.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/startup.h"
#include "commands/dispatcher.h"
#include "lib/error_log.h"
#include "lib/json.h"
#include "lib/secret.h"

namespace {

std::mutex& out_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Straight to the descriptor: a stdio buffer would keep the last answers (a new recovery
// key among them) in memory after they are sent.
void write_line(std::string& line) {
  line += '\n';
  std::lock_guard lock(out_mutex());
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `id` is the request's id as JSON text.
void answer(const std::string& id, bool ok, std::string& json_text) {
  // The result is already compact JSON text: splice it in rather than re-parse it.
  std::string line = "{\"id\":" + id + (ok ? ",\"ok\":" : ",\"err\":") + json_text + "}";
  write_line(line);
  tov::secure_zero(line);
  tov::secure_zero(json_text);
}

void answer_error(const std::string& id, std::string_view text) {
  std::string json_text = tov::to_compact(tov::Json(text));
  answer(id, false, json_text);
}

// The words the window's channel uses for the same two faults.
const char* fault_text(tov::NotAnObject fault) {
  return fault == tov::NotAnObject::NotJson ? "malformed request: not valid JSON"
                                            : "malformed request: must be an object";
}

// The id to answer with: as written in the request, since a number read into a double
// (one beyond 64 bits) would come back rounded.
std::string id_text(const tov::Json& request, std::string_view line) {
  auto id = request.find("id");
  if (id == request.end()) return "null";
  if (id->is_number_float()) return tov::read_member_text(line, "id").value_or("null");
  return tov::to_compact(*id);
}

// Standard input a line at a time, leaving no copy of a line behind once it has been
// handed out: requests carry passwords. (A stream's own buffer would keep them.)
class LineReader {
 public:
  // The next line, without its line feed, in `line` (whose old content is zeroed first);
  // false at the end of input.
  bool next(std::string& line) {
    tov::secure_zero(line);
    if (line.capacity() > kChunk) std::string().swap(line);  // after an import's long line
    for (;;) {
      if (const std::size_t end = buf_.find('\n', start_); end != std::string::npos) {
        take(line, end - start_, 1);
        return true;
      }
      if (eof_) {
        if (start_ == buf_.size()) return false;
        take(line, buf_.size() - start_, 0);
        return true;
      }
      fill();
    }
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void take(std::string& line, std::size_t length, std::size_t feed) {
    line.assign(buf_, start_, length);
    tov::secure_zero(buf_.data() + start_, length + feed);
    start_ += length + feed;
  }

  void fill() {
    // Move what is left to the front; the space it leaves, and any buffer given up for a
    // larger one, is zeroed first.
    const std::size_t rest = buf_.size() - start_;
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, rest);
      tov::secure_zero(buf_.data() + rest, buf_.size() - rest);
      buf_.resize(rest);
      start_ = 0;
    }
    if (buf_.capacity() < rest + kChunk) {
      std::string larger;
      larger.reserve(std::max(2 * buf_.capacity(), rest + kChunk));
      larger.assign(buf_);
      tov::secure_zero(buf_);
      buf_.swap(larger);
    }
    buf_.resize(rest + kChunk);
    ssize_t n;
    do n = ::read(STDIN_FILENO, buf_.data() + rest, kChunk);
    while (n < 0 && errno == EINTR);
    buf_.resize(rest + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) eof_ = true;
  }

  std::string buf_;
  std::size_t start_ = 0;
  bool eof_ = false;
};

}  // namespace

int main() {
  auto state = tov::setup_app([](const std::string& event, const tov::Json& payload) {
    std::string line = tov::to_compact(tov::Json{{"event", event}, {"payload", payload}});
    write_line(line);
  });
  if (!state) {
    std::fprintf(stderr, "tovarelle-pipe: start-up failed: %s\n", state.error().display().c_str());
    return 1;
  }

  auto* dispatcher = new tov::Dispatcher(**state);  // lives until _exit
  LineReader reader;
  std::string line;
  // After each line, whichever way it ends: the reader's frames held the request's text.
  struct WipeStackAfter {
    ~WipeStackAfter() { tov::wipe_stack_below(); }
  };
  while (reader.next(line)) {
    const WipeStackAfter wipe;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = tov::parse_json_object(line);
    if (!parsed) {
      // The id when it can still be read, so the caller's request gets its answer.
      answer_error(tov::read_member_text(line, "id").value_or("null"), fault_text(parsed.error()));
      continue;
    }
    tov::Json& request = *parsed;
    const std::string id = id_text(request, line);
    tov::secure_zero(line);  // parsed: the text is no longer needed
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      answer_error(id, "malformed request: `cmd` must be a string");
      continue;
    }
    // Moved, not copied: an import's rows can be tens of megabytes.
    tov::Json args = tov::Json::object();
    if (auto given = request.find("args"); given != request.end()) args = std::move(*given);
    if (!args.is_object()) {
      answer_error(id, "malformed request: `args` must be an object");
      continue;
    }
    std::string name = cmd->get<std::string>();
    bool handled = dispatcher->invoke(name, std::move(args),
                                      [id](bool ok, std::string text) { answer(id, ok, text); });
    if (!handled) answer_error(id, tov::not_found_text(name));
  }
  dispatcher->wait_idle();
  // Like closing the window: no session is locked, nothing else of ours runs.
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check the sanitizer build makes at exit: it is made here.
  __lsan_do_leak_check();
#endif
  _exit(0);
}
