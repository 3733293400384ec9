#include "shell/bridge/shared_requests.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include "shell/main_thread.h"
#include "shell/memory_file.h"

namespace tov::shell::detail {
namespace {

// How long a call waits for its text.
constexpr guint kRequestWaitMs = 3000;

// A request's text in its memory file, mapped read-only until this goes; `released`
// goes after it, on whichever thread read the text.
class MappedText final : public ArgsText {
 public:
  static std::unique_ptr<MappedText> map(int fd, std::shared_ptr<void> released) {
    const std::size_t size = sealed_file_size(fd, kRequestMax);
    if (size == 0) return nullptr;
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    return std::unique_ptr<MappedText>(new MappedText(data, size, std::move(released)));
  }
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;
  ~MappedText() override { munmap(data_, size_); }

  std::string_view text() const override { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedText(void* data, std::size_t size, std::shared_ptr<void> released)
      : data_(data), size_(size), released_(std::move(released)) {}
  void* data_;
  std::size_t size_;
  std::shared_ptr<void> released_;
};

// Answers the helper's message that brought a request's memory file once the last owner
// of this goes, on any thread: until then the helper counts the file as in flight.
std::shared_ptr<void> release_when_done(WebKitUserMessage* message) {
  return std::shared_ptr<void>(g_object_ref(message), [](void* m) {
    post_to_main([m] {
      auto* message = static_cast<WebKitUserMessage*>(m);
      webkit_user_message_send_reply(
          message, webkit_user_message_new("tovarelle.request.released", nullptr));
      g_object_unref(message);
    });
  });
}

}  // namespace

SharedRequests::Text::~Text() {
  if (fd_ >= 0) close(fd_);
}

// The text and the call travel separately, so either may come first: a call before its
// text waits for it (a while, and a few at most); a token that came already and was
// taken, that another call waits for, or that the helper can't have written, is refused
// at once.
void SharedRequests::serve(const Call& call, Target target, const std::string& token) {
  if (auto kept = book_.take_kept(token)) return run_with(call, target, std::move(*kept));
  if (!book_.may_wait(token)) return refuse_(call, kNoSharedRequest);
  auto* expiry = new std::pair<SharedRequests*, std::string>(this, token);
  const guint timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRequestWaitMs,
      +[](gpointer p) {
        auto* e = static_cast<std::pair<SharedRequests*, std::string>*>(p);
        e->first->expire(e->second);
        return G_SOURCE_REMOVE;
      },
      expiry, +[](gpointer p) { delete static_cast<std::pair<SharedRequests*, std::string>*>(p); });
  if (auto oldest = book_.wait(token, Waiter{call, std::move(target), timeout})) {
    g_source_remove(oldest->timeout);
    refuse_(oldest->call, kNoSharedRequest);
  }
}

void SharedRequests::expire(const std::string& token) {
  // Its time-out is the one running now.
  if (auto waiter = book_.expire(token)) refuse_(waiter->call, kNoSharedRequest);
}

// Runs the call with the arguments read from the text's memory file (closed here). The
// command's worker reads them straight from the mapping and unmaps it as soon as they
// are read.
void SharedRequests::run_with(const Call& call, const Target& target, Text text) {
  auto mapped = MappedText::map(text.fd(), text.released());
  text = Text(-1, nullptr);  // the mapping keeps the memory
  if (!mapped) return refuse_(call, kNoSharedRequest);
  run_(call, target, std::move(mapped));
}

void SharedRequests::arrived(WebKitUserMessage* message, const std::string& live_nonce) {
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1)
    return;
  const char* nonce = nullptr;
  const char* token = nullptr;
  g_variant_get(params, "(&s&s)", &nonce, &token);
  const auto serial = request_serial(token);
  // Taken from the message rather than copied: one descriptor a request, not two.
  int* stolen = g_unix_fd_list_steal_fds(fds, nullptr);
  Text text{stolen[0], release_when_done(message)};
  g_free(stolen);
  if (live_nonce.empty() || nonce != live_nonce || !serial ||
      sealed_file_size(text.fd(), kRequestMax) == 0)
    return;
  if (auto ready = book_.arrived(token, *serial, std::move(text))) {
    g_source_remove(ready->first.timeout);
    run_with(ready->first.call, ready->first.target, std::move(ready->second));
  }
}

void SharedRequests::forget() {
  for (Waiter& w : book_.forget()) {
    g_source_remove(w.timeout);
    w.call.drop();
  }
}

}  // namespace tov::shell::detail
