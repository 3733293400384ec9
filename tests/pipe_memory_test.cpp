// What a running tovarelle-pipe keeps in memory once the work with a secret is done: its
// writable mappings, read through /proc/PID/mem, hold no password typed (right, wrong or
// new), no recovery key it answered and no data key, in any form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "support/pipe_runner.h"
#include "support/temp_dir.h"
#include "workspace/keys.h"
#include "workspace/vault.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Long enough and not on the common list, so account creation accepts it.
constexpr const char* kPassword = "a quiet evening 31";

// Every writable mapping of the process, read whole.
std::vector<std::string> writable_memory(int pid) {
  std::vector<std::string> regions;
  // maps lists each mapping's address range and permissions, and the bytes themselves are read
  // from mem at those addresses.
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  // If mem can't be opened, the list comes back empty. expect_nothing_left then fails on its
  // marker check instead of passing.
  if (mem < 0) return regions;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    // Only mappings with w as the second permission letter are read, and vvar pages are skipped.
    if (perms.size() < 2 || perms[1] != 'w' || line.find("[vvar") != std::string::npos) continue;
    const std::size_t dash = range.find('-');
    // The addresses are hexadecimal, so a range of 7f00-7f10 is a region of 0x10 bytes.
    const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // A sanitizer's shadow memory is reserved by the terabyte and holds nothing of ours.
    if (end - start > (std::size_t{1} << 30)) continue;
    std::string bytes(end - start, '\0');
    // pread at the virtual address reads the other process's memory. A partial read keeps only the
    // n bytes returned, and a failed read drops the region.
    const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (n > 0) regions.push_back(bytes.substr(0, static_cast<std::size_t>(n)));
  }
  ::close(mem);
  return regions;
}

// sodium_bin2hex writes a terminating NUL, hence the extra byte that is popped afterwards. The
// result is the hex form a leak might take.
std::string hex(const DataKey& key) {
  std::string out(2 * DataKey::size() + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), key.data(), DataKey::size());
  out.pop_back();
  return out;
}

// Recomputes the workspace's data key in this process, from the vault file on disk and the
// password, so it can be searched for in the other process's memory. On failure it records a test
// failure and returns a default DataKey.
DataKey data_key_of(const fs::path& workspace, const std::string& password) {
  auto vault = load_vault(workspace);
  EXPECT_TRUE(vault);
  auto key = unwrap_data_key(vault->password, password);
  EXPECT_TRUE(key && *key);
  return key && *key ? std::move(**key) : DataKey();
}

struct Secret {
  std::string what;
  std::string bytes;
};

class PipeMemory : public testing::Test {
 public:  // the cases below drive it from outside
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the program is not dumpable: only root can read it";
  }

  // The create answer is the recovery key. app_status then gives the id of the unlocked account,
  // which workspace() and login() use.
  std::string create(const std::string& password) {
    Json key =
        pipe().ok("create_account",
                  {{"organisation", "Salon Rita"}, {"username", "Anna"}, {"password", password}});
    id_ = pipe().ok("app_status")["unlockedAccount"];
    return key.get<std::string>();
  }
  fs::path workspace() const { return xdg_ / "com.tovarelle.desktop" / "accounts" / id_; }
  // Uses call rather than ok, because a wrong password is expected to answer with err.
  Json login(const std::string& password) {
    return pipe().call("login", {{"accountId", id_}, {"username", "Anna"}, {"password", password}});
  }
  // Both the raw key bytes and their hex text are searched for.
  void add_key(const char* what, const DataKey& key) {
    secrets_.push_back({std::string(what) + " (raw)",
                        std::string(reinterpret_cast<const char*>(key.data()), DataKey::size())});
    secrets_.push_back({std::string(what) + " (hexadecimal)", hex(key)});
  }
  void add_recovery_key(const char* what, const std::string& key) {
    secrets_.push_back({what, key});
    // The recovery key is searched for both as given and with its dashes removed.
    std::string digits = key;
    std::erase(digits, '-');
    secrets_.push_back({std::string(what) + " without dashes", digits});
  }

  // Fails the test for each secret found; the data directory's path, which the program
  // keeps, shows that the memory was read at all.
  void expect_nothing_left() {
    pipe().ok("app_status");  // the last secret's answer is surely done with
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> memory = writable_memory(pipe().pid());
    auto found = [&](const std::string& needle) {
      return std::any_of(memory.begin(), memory.end(), [&](const std::string& region) {
        return region.find(needle) != std::string::npos;
      });
    };
    ASSERT_TRUE(found((xdg_ / "com.tovarelle.desktop").string())) << "memory not read";
    for (const Secret& s : secrets_) EXPECT_FALSE(found(s.bytes)) << s.what << " is still there";
  }

  test::TempDir xdg_;
  // Kept in an optional so each case can destroy one process and start a fresh one.
  std::optional<test::PipeProcess> pipe_;
  test::PipeProcess& pipe() { return *pipe_; }
  std::string id_;
  std::vector<Secret> secrets_;
};

TEST_F(PipeMemory, NoSecretOutlivesItsWork) {
  struct Case {
    const char* name;
    std::function<void(PipeMemory&)> run;
  } cases[] = {
      {"created, mistyped, signed in, locked",
       [](PipeMemory& t) {
         t.add_recovery_key("the recovery key", t.create(kPassword));
         t.pipe().ok("lock");
         // contains checks which member the answer has: err for the wrong password and ok for the
         // right one.
         EXPECT_TRUE(t.login("a wrong password 7").contains("err"));
         EXPECT_TRUE(t.login(kPassword).contains("ok"));
         t.pipe().ok("set_auto_lock_minutes", {{"minutes", 5}});
         t.pipe().ok("lock");
         t.add_key("the data key", data_key_of(t.workspace(), kPassword));
         t.secrets_.push_back({"the password", kPassword});
         t.secrets_.push_back({"the mistyped password", "a wrong password 7"});
       }},
      {"password changed, locked",
       [](PipeMemory& t) {
         t.add_recovery_key("the first recovery key", t.create(kPassword));
         const Json changed = t.pipe().ok("change_password", {{"currentPassword", kPassword},
                                                              {"newPassword", "the new one 42"}});
         t.add_recovery_key("the new recovery key", changed.get<std::string>());
         t.pipe().ok("lock");
         t.add_key("the new data key", data_key_of(t.workspace(), "the new one 42"));
         t.secrets_.push_back({"the password", kPassword});
         t.secrets_.push_back({"the new password", "the new one 42"});
       }},
      {"workspace deleted",
       [](PipeMemory& t) {
         t.add_recovery_key("the recovery key", t.create(kPassword));
         // Derived before the delete, because the vault file it reads is gone afterwards.
         t.add_key("the data key", data_key_of(t.workspace(), kPassword));
         EXPECT_EQ(t.pipe().ok("delete_workspace",
                               {{"password", kPassword}, {"confirmName", "Salon Rita"}}),
                   nullptr);
         t.secrets_.push_back({"the password", kPassword});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A process of its own for each: what one leaves must not hide behind another.
    pipe_.reset();
    // A fresh data directory for each case, so create() makes the only account.
    fs::remove_all(xdg_ / "com.tovarelle.desktop");
    pipe_.emplace(xdg_.path());
    secrets_.clear();
    c.run(*this);
    expect_nothing_left();
  }
}

}  // namespace
}  // namespace tov
