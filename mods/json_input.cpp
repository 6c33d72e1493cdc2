/*
 * Turns bytes or a stream into a JSON value, with a syntax error coming back as a discarded value
 * and a reason instead of an exception. The public readers each hand parse_with_bound a small
 * lambda that runs the library's parse; they differ in their input and in whether text after the
 * value is an error. The builder counts open arrays and objects as the parser reports them and
 * ends the parse past the bound.
 */
#include "mods/json_input.h"

#include <istream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorl::mods {
namespace {

using json = nlohmann::json;

// The library's value builder, stopped at the first array or object past the nesting bound, and
// keeping the text of a parse error.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  explicit BoundedBuilder(json& result) : Base(result, false) {}

  bool start_object(std::size_t elements) { return enter() && Base::start_object(elements); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t elements) { return enter() && Base::start_array(elements); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  // Hides the base's member of this name. The library's parse is a template over the builder type,
  // so it calls this one.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    error_ = ex.what();
    return Base::parse_error(position, last_token, ex);
  }

  bool too_deep() const { return too_deep_; }
  // "line 1, column 2: syntax error ..." without the library's own prefix.
  std::string error() const {
    std::string_view text = error_;
    if (const size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    if (text.starts_with("parse error at ")) text.remove_prefix(15);
    return std::string(text);
  }

 private:
  bool enter() {
    // The array or object being opened is counted first, so level 64 passes and level 65 stops the
    // parse before it is built.
    if (++depth_ <= kMaxJsonNesting) return true;
    too_deep_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

// `parse(builder)` runs the library's SAX parse into the builder.
template <class Parse>
json parse_with_bound(Parse&& parse, std::string* why) {
  json result;
  BoundedBuilder builder(result);
  const bool ok = parse(builder);
  if (ok && !builder.too_deep() && !result.is_discarded()) return result;
  if (why != nullptr) {
    if (builder.too_deep()) {
      *why = "it nests deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    } else {
      const std::string error = builder.error();
      *why = error.empty() ? "it is not JSON" : "it is not JSON: " + error;
    }
  }
  // A failed parse can leave part of a value in `result`, so a fresh discarded value is returned.
  return json(json::value_t::discarded);
}

}  // namespace

json parse_bounded_json(std::span<const uint8_t> bytes, std::string* why) {
  return parse_with_bound(
      [&](BoundedBuilder& builder) {
        return json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json, true, false);
      },
      why);
}

json parse_first_json_value(std::span<const uint8_t> bytes, std::string* why) {
  return parse_with_bound(
      [&](BoundedBuilder& builder) {
        return json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json, false, false);
      },
      why);
}

json read_first_json_value(std::istream& stream, std::string* why) {
  if (!stream.good()) {
    if (why != nullptr) *why = "it cannot be read";
    return json(json::value_t::discarded);
  }
  return parse_with_bound(
      [&](BoundedBuilder& builder) {
        return json::sax_parse(stream, &builder, json::input_format_t::json, false, false);
      },
      why);
}

}  // namespace quorl::mods
