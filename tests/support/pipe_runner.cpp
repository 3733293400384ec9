/*
 * Drives the tovarelle-pipe binary in two ways. run_pipe writes all requests to a file, runs the
 * binary once through the shell with that file as input, and parses each output line. PipeProcess
 * forks and execs the binary on two pipes and keeps it running. Its call() writes one JSON request
 * with a fresh id and reads until the line answering that id comes back, keeping event lines
 * aside. finish() closes the input and reaps the child, and the destructor does the same.
 */
#include "support/pipe_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tov::test {

Json PipeRun::answer(const Json& id) const {
  // Returns the first line carrying that id; event lines without an id are skipped.
  for (const Json& line : lines)
    if (line.contains("id") && line["id"] == id) return line;
  return nullptr;
}

PipeRun run_pipe(const std::filesystem::path& xdg, const std::vector<std::string>& requests) {
  const auto in = xdg / "pipe-in.txt";
  const auto out = xdg / "pipe-out.txt";
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& r : requests) f << r << '\n';
  }
  // XDG_DATA_HOME is set for this one command only, so the test process's environment stays
  // unchanged.
  std::string cmd = "XDG_DATA_HOME='" + xdg.string() + "' '" TOVARELLE_PIPE_PATH "' < '" +
                    in.string() + "' > '" + out.string() + "'";
  int status = std::system(cmd.c_str());
  PipeRun run;
  // A child ended by a signal reports -1 instead of an exit status.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) {
    run.texts.push_back(line);
    // Parses without throwing. An unparsable line is kept as a marker string, so lines and texts
    // stay index for index.
    Json v = Json::parse(line, nullptr, false);
    run.lines.push_back(v.is_discarded() ? Json("<unparsable: " + line + ">") : v);
  }
  return run;
}

}  // namespace tov::test

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace tov::test {

PipeProcess::PipeProcess(const std::filesystem::path& xdg) {
  int to_child[2], from_child[2];
  // On a pipe failure pid_ stays -1, so finish() and the destructor do nothing and return -1.
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::execl(TOVARELLE_PIPE_PATH, "tovarelle-pipe", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  // Without this, a write to a child that has already exited would kill the test process instead
  // of returning an error.
  std::signal(SIGPIPE, SIG_IGN);
}

PipeProcess::~PipeProcess() {
  finish();
}

int PipeProcess::finish() {
  if (pid_ <= 0) return -1;
  // The child ends on end of input, so the input must close before waitpid or the wait would never
  // return.
  if (in_ >= 0) ::close(std::exchange(in_, -1));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (out_ >= 0) ::close(std::exchange(out_, -1));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Json PipeProcess::call(const std::string& cmd, const Json& args) {
  // Ids start at 1 and grow per call, so each answer is matched to its own request.
  const int id = next_id_++;
  std::string line = to_compact(Json{{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
  if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return Json{{"err", "<write failed>"}};
  for (;;) {
    std::size_t nl;
    // The buffer can still hold lines read after an earlier answer. Lines that are neither events
    // nor this answer are dropped.
    while ((nl = buffer_.find('\n')) != std::string::npos) {
      Json v = Json::parse(buffer_.substr(0, nl), nullptr, false);
      buffer_.erase(0, nl + 1);
      if (v.is_object() && v.contains("event")) {
        events_.push_back(v);
      } else if (v.is_object() && v.value("id", Json()) == Json(id)) {
        return v;
      }
    }
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    // End of output or a read error means the child's output is closed and the answer will never
    // come.
    if (n <= 0) return Json{{"err", "<pipe closed>"}};
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

Json PipeProcess::ok(const std::string& cmd, const Json& args) {
  Json answer = call(cmd, args);
  EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
  // Null Json when the answer has no ok, after the expectation has already failed the test.
  return answer.value("ok", Json());
}

std::string PipeProcess::err(const std::string& cmd, const Json& args) {
  Json answer = call(cmd, args);
  EXPECT_TRUE(answer.contains("err")) << cmd << ": " << answer.dump();
  return answer.contains("err") && answer["err"].is_string() ? answer["err"].get<std::string>()
                                                             : "";
}

}  // namespace tov::test
