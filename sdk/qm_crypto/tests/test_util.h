// Small helpers shared by the cryptography core's tests.
#pragma once

#include <qm_base/encoding.h>

#include <string>
#include <string_view>

#include "internal.h"
#include "qm_crypto/bytes.h"

namespace qm_crypto::test {

// Hex text (spaces ignored) to bytes; an invalid literal fails the test loudly.
inline Bytes hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n') compact.push_back(c);
  }
  auto decoded = qm_base::hex_decode(compact);
  if (!decoded) throw std::invalid_argument("bad hex literal in test");
  return *decoded;
}

inline std::string to_hex(ByteView bytes) { return qm_base::hex_encode(bytes); }

}  // namespace qm_crypto::test
