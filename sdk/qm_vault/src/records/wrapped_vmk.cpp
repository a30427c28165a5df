// Writer of the envelope row's wrapped-key text.
#include "qm_vault/wrapped_vmk.h"

#include <qm_base/json.h>

namespace qm_vault {

std::string to_json(const WrappedVMK& wrap) {
  std::string out = "{\"method\":";
  qm_base::write_json_string(out, wrap.method);
  out += ",\"wrapped_key_material\":[";
  for (std::size_t i = 0; i < wrap.wrapped_key_material.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(wrap.wrapped_key_material[i]);
  }
  out += "],\"kdf_params\":";
  out += wrap.kdf_params ? qm_base::json_text(*wrap.kdf_params) : std::string("null");
  out.push_back('}');
  return out;
}

}  // namespace qm_vault
