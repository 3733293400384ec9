// Key material that erases itself: every buffer here is overwritten with zeros
// before its memory is released or when its value moves elsewhere.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "lib/args.h"

namespace tov {

// Zeroes a range the compiler may not optimise away.
inline void secure_zero(void* p, std::size_t n) {
  sodium_memzero(p, n);
}
inline void secure_zero(std::string& s) {
  // Zero the whole capacity: a shrunk string still holds old bytes past its size.
  s.resize(s.capacity());
  secure_zero(s.data(), s.size());
  s.clear();
}

// Overwrites the 64 KiB of the calling thread's stack below the caller's frame: what the
// functions it called left there (a cipher's block buffer, a hash's message words, a
// parser's token) once they have returned, then clears the vector registers, which a
// cipher leaves holding its round keys. Secrets pass through library code that doesn't
// wipe its own frames.
void wipe_stack_below();

// A fixed-size secret; move-only, zero when destroyed and once moved from.
template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() { bytes_.fill(0); }
  ~SecretBytes() { secure_zero(bytes_.data(), N); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }

  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t, N> span() const { return bytes_; }
  void wipe() { secure_zero(bytes_.data(), N); }
  bool is_zero() const { return sodium_is_zero(bytes_.data(), N) == 1; }

  // An explicit copy, for the rare place that needs two owners of one key.
  SecretBytes clone() const {
    SecretBytes c;
    c.bytes_ = bytes_;
    return c;
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// The workspace's 256-bit data key.
using DataKey = SecretBytes<32>;

// A text secret (password, recovery key, hexadecimal key): zeroed on destruction.
class SecretString {
 public:
  SecretString() = default;
  // Takes the text over and zeroes what the move leaves behind: a short text lives in the
  // string's own buffer, which a move copies rather than hands over.
  explicit SecretString(std::string&& s) : s_(std::move(s)) { secure_zero(s); }
  ~SecretString() { secure_zero(s_); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& o) noexcept : s_(std::move(o.s_)) { secure_zero(o.s_); }
  SecretString& operator=(SecretString&& o) noexcept {
    if (this != &o) {
      secure_zero(s_);
      s_ = std::move(o.s_);
      secure_zero(o.s_);
    }
    return *this;
  }

  const std::string& str() const { return s_; }
  std::string& mut() { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

// A secret argument of a command, read into zeroing storage; the copy left in the
// arguments is erased when the command ends, on every path.
class SecretArg {
 public:
  SecretArg(Args& args, std::string_view key) : args_(args), key_(key) {}
  ~SecretArg() { args_.scrub(key_); }
  SecretArg(const SecretArg&) = delete;
  SecretArg& operator=(const SecretArg&) = delete;

  Status read() {
    auto text = args_.text(key_);
    if (!text) return fail(text.error());
    value_ = SecretString(std::move(*text));
    return {};
  }
  std::string_view str() const { return value_.str(); }

 private:
  Args& args_;
  std::string_view key_;
  SecretString value_;
};

}  // namespace tov
