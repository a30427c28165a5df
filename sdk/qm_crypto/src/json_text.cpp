// Depth-limited JSON parsing over nlohmann's parser callback.
#include "json_text.h"

#include <set>
#include <stdexcept>

namespace qm_crypto::detail {
namespace {
struct TooDeep : std::runtime_error {
  TooDeep() : std::runtime_error("JSON nesting is deeper than 128 levels") {}
};
}  // namespace

qm_base::Result<nlohmann::json, std::string> parse_json(std::string_view text,
                                                        std::vector<std::string>* repeated_top_level_keys) {
  std::vector<std::set<std::string>> keys_per_depth;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonDepth) {
      throw TooDeep();
    }
    if (repeated_top_level_keys != nullptr && event == Event::key && depth == 1) {
      if (keys_per_depth.empty()) keys_per_depth.emplace_back();
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!keys_per_depth.front().insert(key).second) repeated_top_level_keys->push_back(key);
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback, true);
  } catch (const TooDeep& e) {
    return qm_base::make_unexpected(std::string(e.what()));
  } catch (const nlohmann::json::exception& e) {
    return qm_base::make_unexpected(std::string(e.what()));
  }
}

}  // namespace qm_crypto::detail
