/*
 * Accepts or refuses JSON text in two passes. A SAX pass runs the text through Checker, which
 * tracks the nesting level and the listed keys seen in each open object, and stops at the first
 * breach. Only then does an ordinary parse of the same text build the value.
 */
#include "common/strict_json.h"

#include <algorithm>
#include <set>

namespace strict_json {
namespace {

using json = nlohmann::json;

// Checks structure only; the value itself is built by a second, ordinary parse
// once the text is known to be acceptable (and so no deeper than the limit).
class Checker : public nlohmann::json_sax<json> {
 public:
  explicit Checker(const Rules& rules) : rules_(rules) {}

  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    // depth_ is already the level of the object holding this key. With unique_key_depth 1 and "v"
    // listed, {"v":1,"v":2} is refused but {"a":{"v":1,"v":2}} passes.
    if (depth_ != rules_.unique_key_depth) return true;
    if (std::find(rules_.unique_keys.begin(), rules_.unique_keys.end(), name) == rules_.unique_keys.end()) return true;
    if (!keys_.back().insert(name).second) {
      error = "duplicate field `" + name + "`";
      return false;
    }
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    // An array's set stays empty; it is there so that keys_ has one entry per open level and the
    // pop in end_array matches.
    keys_.emplace_back();
    return true;
  }
  bool end_array() override {
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  bool enter() {
    ++depth_;
    if (rules_.max_depth != 0 && depth_ > rules_.max_depth) {
      error = "recursion limit exceeded";
      return false;
    }
    return true;
  }

  // Held by reference, so the rules must outlive the checker, as they do in parse().
  const Rules& rules_;
  std::size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
};

void set(std::string* out, std::string text) {
  if (out != nullptr) *out = std::move(text);
}

}  // namespace

std::optional<json> parse(std::string_view text, const Rules& rules, std::string* error) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    set(error, "unexpected byte-order mark at the start of the text");
    return std::nullopt;
  }
  Checker checker(rules);
  // The last two arguments refuse anything but white space after the value, and comments.
  if (!json::sax_parse(text.begin(), text.end(), &checker, json::input_format_t::json, true, false)) {
    set(error, checker.error.empty() ? std::string("invalid JSON") : checker.error);
    return std::nullopt;
  }
  // Exceptions are off, so a failure comes back as a discarded value.
  json value = json::parse(text.begin(), text.end(), nullptr, false, false);
  if (value.is_discarded()) {
    set(error, "invalid JSON");
    return std::nullopt;
  }
  return value;
}

}  // namespace strict_json
