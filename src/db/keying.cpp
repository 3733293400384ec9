#include "db/keying.h"

#include <array>
#include <string>

#include "db/io_watch.h"

namespace tov {
namespace {

// x ' 64 digits ' : the raw-key form SQLCipher recognises, so it derives nothing.
constexpr std::size_t kKeyTextSize = 2 + 2 * DataKey::size() + 1;

// The key text in a fixed buffer that zeroes itself.
class KeyText {
 public:
  explicit KeyText(const DataKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text_[0] = 'x';
    text_[1] = '\'';
    for (std::size_t i = 0; i < DataKey::size(); ++i) {
      text_[2 + 2 * i] = kDigits[key.data()[i] >> 4];
      text_[3 + 2 * i] = kDigits[key.data()[i] & 0x0F];
    }
    text_[kKeyTextSize - 1] = '\'';
  }
  ~KeyText() { secure_zero(text_.data(), text_.size()); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;

  const char* data() const { return text_.data(); }
  int size() const { return static_cast<int>(text_.size()); }

 private:
  std::array<char, kKeyTextSize> text_{};
};

}  // namespace

Status apply_key(sqlite3* db, const DataKey& key) {
  KeyText text(key);
  if (sqlite3_key_v2(db, "main", text.data(), text.size()) != SQLITE_OK)
    return fail(db_error("the database key could not be applied"));
  return {};
}

Status change_key(sqlite3* db, const DataKey& key) {
  KeyText text(key);
  // The re-key answers SQLITE_OK even when a page could not be written (it rolls back
  // and drops the code), so the cause is taken from the file operations themselves.
  IoWatch watch;
  int rc = sqlite3_rekey_v2(db, "main", text.data(), text.size());
  if (rc == SQLITE_OK) rc = watch.first_failure();
  if (rc != SQLITE_OK)
    return fail(
        db_error(std::string("the database could not be re-keyed (") + sqlite3_errstr(rc) + ")"));
  return {};
}

}  // namespace tov
