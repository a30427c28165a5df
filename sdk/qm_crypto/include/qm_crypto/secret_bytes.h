// The wiping container and constant-time comparison the cryptography core
// keeps key material in: qm_base's, named here for the component's callers.
#pragma once

#include <qm_base/secret.h>

namespace qm_crypto {

using qm_base::ct_equal;
using qm_base::SecretBytes;
using qm_base::wipe;

}  // namespace qm_crypto
