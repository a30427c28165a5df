// The canonical JSON writer: see canonical_json.h for the form it writes. Its
// number and string rules are the core's shared ones; only the object keys
// stay unescaped, as every signed record of this form has had them.
#include "qm_crypto/canonical_json.h"

#include <qm_base/json.h>

namespace qm_crypto {

std::string canonical_json(const nlohmann::json& value) {
  return qm_base::json_text(value, qm_base::JsonKeys::kVerbatim);
}

}  // namespace qm_crypto
