// The large answers on their way to the page through the helper in the web process: how
// an answer goes, and the count of those the helper has not taken yet. Kept bounded so
// that script in the page that asks for more never fills a descriptor table or memory.
#pragma once

#include <cstddef>

namespace tov::shell::detail {

// From this size on an answer goes through shared memory, when it can: WebKit would
// carry it in 8 KB pieces. Answers that carry a recovery key are far smaller, so their
// texts are always zeroed after use.
inline constexpr std::size_t kSharedBodyMin = 128 * 1024;

// Answers sent and not taken yet: a few, of this size together (any one answer may be
// larger, when it is the only one).
inline constexpr std::size_t kAnswersInFlight = 32;
inline constexpr std::size_t kAnswerBytesInFlight = std::size_t{1} << 30;

enum class AnswerWay {
  Body,    // in the response's body
  Shared,  // in a memory file to the helper
  Busy,    // refused: too many on their way
};

class AnswersInFlight {
 public:
  // How an answer of `size` bytes goes, the helper being there or not.
  AnswerWay way(bool helper_ready, std::size_t size) const {
    if (!helper_ready || size < kSharedBodyMin) return AnswerWay::Body;
    if (files_ >= kAnswersInFlight || (files_ > 0 && bytes_ + size > kAnswerBytesInFlight))
      return AnswerWay::Busy;
    return AnswerWay::Shared;
  }

  // An answer of `size` bytes went to the helper; counted under the generation returned.
  unsigned sent(std::size_t size) {
    ++files_;
    bytes_ += size;
    return generation_;
  }

  // The helper took the answer sent under `generation` (or its message ended): one of an
  // earlier web process counts no more.
  void taken(unsigned generation, std::size_t size) {
    if (generation != generation_) return;
    --files_;
    bytes_ -= size;
  }

  // The web process ended: what was sent to it went with it.
  void restart() {
    files_ = 0;
    bytes_ = 0;
    ++generation_;
  }

  std::size_t files() const { return files_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t files_ = 0;
  std::size_t bytes_ = 0;
  unsigned generation_ = 0;
};

}  // namespace tov::shell::detail
