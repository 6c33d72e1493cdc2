// The mod system's JSON files in the data folder and in folder packages, read through the
// platform's reader of regular files (kept apart from the parsing in json_input.cpp, which the
// fuzz build of the file readers takes alone).
#include <system_error>

#include <nlohmann/json.hpp>

#include "mods/json_input.h"
#include "platform/safe_write.h"

namespace quorl::mods {

using json = nlohmann::json;

JsonFileReading read_json_file(const std::filesystem::path& path, uint64_t limit, json& value) {
  value = json(json::value_t::discarded);
  JsonFileReading reading;
  std::string text;
  platform::FileReadDetail detail;
  switch (platform::read_regular_file(path, text, limit, &detail)) {
    case platform::FileRead::read:
      break;
    case platform::FileRead::missing:
      reading.state = JsonFileReading::State::missing;
      return reading;
    case platform::FileRead::not_regular:
      reading.state = JsonFileReading::State::refused;
      reading.why = "it is not a regular file";
      return reading;
    case platform::FileRead::too_large:
      reading.state = JsonFileReading::State::refused;
      reading.why = "it is larger than " + std::to_string(limit) + " bytes";
      return reading;
    case platform::FileRead::failed:
      reading.state = JsonFileReading::State::refused;
      reading.why = "it cannot be read: " + std::error_code(detail.error, std::generic_category()).message();
      return reading;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  value = parse_first_json_value(std::span<const uint8_t>(bytes, text.size()), &reading.why);
  reading.state = value.is_discarded() ? JsonFileReading::State::refused : JsonFileReading::State::read;
  return reading;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorl::mods
