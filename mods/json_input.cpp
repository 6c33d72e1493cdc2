#include "mods/json_input.h"

#include <cstdio>
#include <istream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace quorl::mods {
namespace {

using json = nlohmann::json;

// The library's value builder, stopped at the first array or object past the nesting bound.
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
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonNesting) return true;
    too_deep_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
};

// `parse(builder)` runs the library's SAX parse into the builder.
template <class Parse>
json parse_with_bound(Parse&& parse) {
  json result;
  BoundedBuilder builder(result);
  const bool ok = parse(builder);
  if (builder.too_deep()) {
    std::printf("A JSON file nests deeper than %zu levels; it is not read\n", kMaxJsonNesting);
  }
  if (!ok || builder.too_deep() || result.is_discarded()) return json(json::value_t::discarded);
  return result;
}

}  // namespace

json parse_bounded_json(std::span<const uint8_t> bytes) {
  return parse_with_bound([&](BoundedBuilder& builder) {
    return json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::json, true, false);
  });
}

json read_first_json_value(std::istream& stream) {
  if (!stream.good()) return json(json::value_t::discarded);
  return parse_with_bound([&](BoundedBuilder& builder) {
    return json::sax_parse(stream, &builder, json::input_format_t::json, false, false);
  });
}

bool is_regular_input(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (!ec && status.type() == std::filesystem::file_type::regular) return true;
  const std::u8string text = path.u8string();
  std::printf("%s is not a regular file; it is not read\n", std::string(text.begin(), text.end()).c_str());
  return false;
}

}  // namespace quorl::mods
