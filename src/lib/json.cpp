#include "lib/json.h"

#include "lib/text.h"

namespace tov {

std::string to_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8 is rare: leave its replacement to the writer so both agree byte for
  // byte. Valid text is escaped here without building a JSON value (long lists).
  if (!is_valid_utf8(text)) {
    out += to_compact(Json(std::string(text)));
    return;
  }
  static constexpr std::string_view kShort = "\"\"\\\\\bb\ff\nn\rr\tt";  // byte, escape letter
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    out += '\\';
    const std::size_t k = kShort.find(static_cast<char>(c));
    if (k != std::string_view::npos && k % 2 == 0) {
      out += kShort[k + 1];
    } else {
      out += "u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text, run);
  out += '"';
}

const char* json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point number";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tov

#include <algorithm>
#include <vector>

#include "lib/secret.h"

namespace tov {
namespace {

// Builds a value from the reader's events the way the library's own builder does (a
// member named twice keeps its last value), except that each object starts with room
// for eight members: an import's rows are small objects, and growing each of them one
// member at a time took a third of the reading.
class TreeBuilder {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(Json::number_integer_t v) { return add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
  bool number_float(Json::number_float_t v) { return add(v); }
  bool string(const std::string& v) { return add(v); }
  bool binary(Json::binary_t& v) { return add(Json::binary(std::move(v))); }
  bool start_object() {
    Json* object = place(Json::object());
    object->get_ptr<Json::object_t*>()->reserve(8);
    open_.push_back(object);
    return true;
  }
  bool start_array() {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool key(const std::string& k) {
    member_ = &(*open_.back())[k];
    return true;
  }
  bool end() {
    open_.pop_back();
    return true;
  }

 private:
  template <class Value>
  bool add(Value&& v) {
    place(Json(std::forward<Value>(v)));
    return true;
  }

  // Puts a value where the text has it: the root, the next element of the open array,
  // or the member whose key was just read.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    *member_ = std::move(v);
    return member_;
  }

  Json& root_;
  std::vector<Json*> open_;  // the containers not yet closed, innermost last
  Json* member_ = nullptr;
};

// Builds the value, counting the nesting on the way: the first container past the limit
// stops the parse, before it is built. With a record it also follows which object is
// which record, for the once-only rule; with a sink, it hands the elements of one
// top-level array member to the sink as it reads them, each built on its own.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, const JsonRecord* record) : tree_(root), root_(record) {}

  void stream(std::string_view name, ElementSink& sink) {
    stream_name_ = name;
    sink_ = &sink;
  }

  bool null() {
    next_record();
    return tree().null() && scalar_read();
  }
  bool boolean(bool v) {
    next_record();
    return tree().boolean(v) && scalar_read();
  }
  bool number_integer(Json::number_integer_t v) {
    next_record();
    return tree().number_integer(v) && scalar_read();
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    next_record();
    return tree().number_unsigned(v) && scalar_read();
  }
  bool number_float(Json::number_float_t v, const std::string&) {
    next_record();
    return tree().number_float(v) && scalar_read();
  }
  // The reader's own buffer holds each text after it is taken over; a request's texts may
  // be passwords, so none stays there (the buffer outlives this token).
  bool string(std::string& v) {
    next_record();
    const bool kept = tree().string(v);
    secure_zero(v);
    return kept && scalar_read();
  }
  bool binary(Json::binary_t& v) {
    next_record();
    return tree().binary(v) && scalar_read();
  }
  bool start_object(std::size_t) { return open(false) && tree().start_object(); }
  bool start_array(std::size_t) {
    const bool starts_stream = sink_ && !streaming_ && frames_.size() == 1 && stream_key_;
    if (!open(true)) return false;
    if (!starts_stream) return tree().start_array();
    streaming_ = true;
    sink_->begin();
    return tree_.start_array();  // the member's empty array; its elements go to the sink
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (frames_.size() == 1) stream_key_ = sink_ && k == stream_name_;
    if (f.record) {
      f.key = k;
      if (duplicate_.empty() && is_own(f, k)) {
        if (std::find(f.seen.begin(), f.seen.end(), k) != f.seen.end())
          duplicate_ = k;
        else
          f.seen.push_back(k);
      }
    }
    const bool kept = tree().key(k);
    secure_zero(k);
    return kept;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& duplicate() const { return duplicate_; }

 private:
  struct Frame {
    const JsonRecord* record;  // null: not a record, or one whose members nobody reads
    bool array;
    std::size_t index = 0;
    std::string key;                // the member being read, while inside a record
    std::vector<std::string> seen;  // own members named so far
  };

  // The streamed array is the second frame; each of its elements starts at the third.
  static constexpr std::size_t kStreamDepth = 2;

  // Where the value being read goes: the tree, or the element of the streamed array.
  TreeBuilder& tree() { return streaming_ && frames_.size() >= kStreamDepth ? element_ : tree_; }

  // After a scalar: when it is an element of the streamed array by itself, it is whole.
  bool scalar_read() {
    if (streaming_ && frames_.size() == kStreamDepth) sink_->element(element_value_);
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!streaming_) return tree_.end();
    if (frames_.size() < kStreamDepth) {  // the streamed array itself
      streaming_ = false;
      return tree_.end();
    }
    element_.end();
    if (frames_.size() == kStreamDepth) sink_->element(element_value_);
    return true;
  }

  bool is_own(const Frame& f, std::string_view k) const {
    const auto& own = f.record->members;
    return std::any_of(own.begin(), own.end(), [&](const auto& m) { return m.name == k; });
  }

  // The record of the value that starts now, from where it sits in its parent.
  const JsonRecord* next_record() {
    if (frames_.empty()) return root_;
    Frame& parent = frames_.back();
    if (!parent.record) return nullptr;
    if (!parent.array) {
      for (const auto& m : parent.record->members)
        if (m.name == parent.key) return m.record;
      return nullptr;
    }
    const std::size_t i = parent.index++;
    if (i < parent.record->positions.size()) return parent.record->positions[i];
    return parent.record->elements;
  }

  bool open(bool array) {
    const JsonRecord* record = next_record();
    if (frames_.size() >= kMaxJsonDepth) {
      too_deep_ = true;
      return false;  // stops the parse here
    }
    frames_.push_back(Frame{record, array, 0, {}, {}});
    return true;
  }

  TreeBuilder tree_;
  const JsonRecord* root_;
  std::vector<Frame> frames_;
  bool too_deep_ = false;
  std::string duplicate_;

  std::string_view stream_name_;
  ElementSink* sink_ = nullptr;
  bool stream_key_ = false;  // the top-level member being read is the streamed one
  bool streaming_ = false;   // inside the streamed array
  Json element_value_;
  TreeBuilder element_{element_value_};
};

Result<Json> parse_bounded(std::string_view text, const JsonRecord* record,
                           ElementSink* sink = nullptr, std::string_view stream_name = {}) {
  // The library takes a NUL byte for the end of the text, so a value followed by one and
  // then anything at all would read as that value. No JSON text holds a raw NUL: in a
  // string it must be escaped, and outside one only white space may stand.
  if (text.find('\0') != std::string_view::npos) return fail(json_error("invalid JSON"));
  Json value;
  BoundedBuilder builder(value, record);
  if (sink) builder.stream(stream_name, *sink);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  if (builder.too_deep())
    return fail(json_error("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep"));
  if (!parsed) return fail(json_error("invalid JSON"));
  if (!builder.duplicate().empty())
    return fail(json_error("duplicate field `" + builder.duplicate() + "`"));
  return value;
}

// Reads no value but the one asked for, keeping its text; stops at the first fault or past
// the depth limit.
class MemberText {
 public:
  explicit MemberText(std::string_view name) : name_(name) {}

  bool null() { return scalar("null"); }
  bool boolean(bool v) { return scalar(v ? "true" : "false"); }
  bool number_integer(Json::number_integer_t v) { return scalar(std::to_string(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(std::to_string(v)); }
  // The number's own text: the value is rounded to a double.
  bool number_float(Json::number_float_t, const std::string& written) { return scalar(written); }
  bool string(std::string& v) {
    const bool go_on = wanted_ ? scalar(to_compact(Json(v))) : scalar({});
    secure_zero(v);  // as in BoundedBuilder
    return go_on;
  }
  bool binary(Json::binary_t&) { return scalar("null"); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    wanted_ = depth_ == 1 && k == name_;
    secure_zero(k);
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  std::optional<std::string> found;

 private:
  bool scalar(std::string text) {
    if (depth_ == 1 && wanted_) found = std::move(text);
    wanted_ = false;
    return depth_ > 0;  // a bare scalar is no object
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;
    if (wanted_) found.reset();  // the member now holds a container
    wanted_ = false;
    return ++depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::string_view name_;
  std::size_t depth_ = 0;
  bool wanted_ = false;
};

}  // namespace

std::optional<std::string> read_member_text(std::string_view text, std::string_view name) {
  MemberText reader(name);
  Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.found;
}

Result<Json> parse_json(std::string_view text) {
  return parse_bounded(text, nullptr);
}

namespace {

std::expected<Json, NotAnObject> as_object(Result<Json> parsed) {
  if (!parsed) return std::unexpected(NotAnObject::NotJson);
  if (!parsed->is_object()) return std::unexpected(NotAnObject::OtherValue);
  return std::move(*parsed);
}

}  // namespace

std::expected<Json, NotAnObject> parse_json_object(std::string_view text) {
  return as_object(parse_json(text));
}

std::expected<Json, NotAnObject> parse_json_object(std::string_view text, std::string_view name,
                                                   ElementSink& sink) {
  return as_object(parse_bounded(text, nullptr, &sink, name));
}

Result<Json> parse_json_strict(std::string_view text, const JsonRecord& record) {
  return parse_bounded(text, &record);
}

}  // namespace tov
