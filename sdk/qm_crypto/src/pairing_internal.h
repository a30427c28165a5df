// Private helpers of device pairing: writing and reading length-prefixed
// fields, and the phase rules the two state machines share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/pairing.h"

namespace qm_crypto::device_pairing::detail {

// Field bounds of the message layouts. Both machines read and write them, so
// they are kept once: a bound changed on one side only would split the protocol.
inline constexpr std::size_t kMaxRefBytes = 128;               // individual ref, handover record id
inline constexpr std::size_t kMaxCredentialIdBytes = 1023;     // passkey credential id
inline constexpr std::size_t kMaxStageBodyBytes = 65536;       // stage 1a and 1b bodies
inline constexpr std::size_t kMaxAttestationBytes = 8192;      // stage-2 attestation JSON
inline constexpr std::size_t kMaxAttachGrantBytes = 8192;      // stage-2 attach grant
inline constexpr std::size_t kMaxRevocationListBytes = 49152;  // stage-2 revocation list JSON
// Device shards start here: indices 0..3 are the VMK and Shards 1 to 3.
inline constexpr std::uint8_t kFirstDeviceShardIndex = 4;

// Appends LP(bytes): a 4-byte big-endian length, then the bytes.
// REQUIRES: bytes.size() < 2^32 (a ProgrammingError otherwise).
void append_lp(Bytes& out, ByteView bytes);
inline void append_lp(Bytes& out, std::string_view text) { append_lp(out, as_bytes(text)); }
// Appends LP of a big-endian unsigned 64-bit value (8 bytes).
void append_lp_u64(Bytes& out, std::uint64_t value);

// Reads length-prefixed fields from a byte string. Every read checks the
// length against what remains before it looks at the bytes.
class LpReader {
 public:
  explicit LpReader(ByteView bytes) : rest_(bytes) {}
  // The next field when its length is within [min, max]; nothing otherwise
  // (a length beyond the remaining bytes included).
  std::optional<ByteView> field(std::size_t min, std::size_t max);
  std::optional<ByteView> exact(std::size_t size) { return field(size, size); }
  // The next field as UTF-8 text of 1..max bytes; nothing otherwise.
  std::optional<std::string_view> text(std::size_t max);
  // The next field as an 8-byte big-endian value.
  std::optional<std::uint64_t> u64();
  // True when every byte has been consumed.
  bool done() const { return rest_.empty(); }

 private:
  ByteView rest_;
};

// The error of a step called in the wrong phase: Aborted once the machine
// has ended, OutOfOrder otherwise.
inline PairingError phase_error(PairingPhase phase) {
  return PairingError::of(phase == PairingPhase::Aborted ? PairingError::Kind::Aborted
                                                         : PairingError::Kind::OutOfOrder);
}

inline std::uint64_t read_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace qm_crypto::device_pairing::detail
