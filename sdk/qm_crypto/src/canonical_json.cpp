// The canonical JSON writer: see canonical_json.h for the form it writes.
#include "qm_crypto/canonical_json.h"

#include <nlohmann/json.hpp>
#include <qm_base/json.h>
#include <qm_base/numbers.h>

namespace qm_crypto {
namespace {

void write_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      break;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case Type::number_float:
      out += qm_base::json_number_text(value.get<double>());
      break;
    case Type::string:
      qm_base::write_json_string(out, value.get_ref<const std::string&>());
      break;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case Type::object: {
      // nlohmann's default object is a std::map<std::string, ...>, whose key
      // order is the bytewise order the canonical form needs.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out += key;
        out += "\":";
        write_value(out, member);
      }
      out.push_back('}');
      break;
    }
    case Type::binary:
      // Binary values never come from JSON text; write their bytes as an array.
      out.push_back('[');
      for (std::size_t i = 0; i < value.get_binary().size(); ++i) {
        if (i != 0) out.push_back(',');
        out += std::to_string(value.get_binary()[i]);
      }
      out.push_back(']');
      break;
  }
}

}  // namespace

std::string canonical_json(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace qm_crypto
