// SRP-6a for catastrophic recovery: the device proves knowledge of the
// recovery phrase to the vault service without sending it.
//
// Group: RFC 5054's 2048-bit group (g = 2), hash SHA-256. The user name I is
// the Individual DID as given; the password P is the canonical phrase. The
// composition is fixed by the service and differs from RFC 2945/5054 in two
// places: M1 = H(A, B, S) and M2 = H(A, M1, S), and the session key is S
// itself. Numbers are hashed in their minimal big-endian form.
//
// Stateless; any thread.
#pragma once

#include <qm_base/env.h>
#include <qm_base/result.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qm_crypto/bytes.h"
#include "qm_crypto/secret_bytes.h"

namespace qm_crypto {

enum class SrpVerifierErrorKind : std::uint8_t { EmptyMnemonic, EmptyIndividualDid };
enum class SrpClientErrorKind : std::uint8_t {
  EmptyMnemonic,
  EmptyIndividualDid,
  EmptySalt,
  EmptyBPub,
  ProcessReplyFailed
};

}  // namespace qm_crypto

template <>
struct qm_base::ErrorCases<qm_crypto::SrpVerifierErrorKind> {
  using K = qm_crypto::SrpVerifierErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EmptyMnemonic, "empty_mnemonic", "mnemonic is empty after canonicalization"},
      {K::EmptyIndividualDid, "empty_individual_did", "individual_did is empty"},
  };
};

template <>
struct qm_base::ErrorCases<qm_crypto::SrpClientErrorKind> {
  using K = qm_crypto::SrpClientErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::EmptyMnemonic, "empty_mnemonic", "mnemonic is empty after canonicalization"},
      {K::EmptyIndividualDid, "empty_individual_did", "individual_did is empty"},
      {K::EmptySalt, "empty_salt", "salt is empty"},
      {K::EmptyBPub, "empty_b_pub", "b_pub is empty"},
      {K::ProcessReplyFailed, "process_reply_failed", "SRP client process_reply failed"},
  };
};

namespace qm_crypto {

struct SrpVerifierError : qm_base::Error<SrpVerifierErrorKind> {
  using Error::Error;
};

// The detail of ProcessReplyFailed says why the server value was refused
// (diagnostics only).
struct SrpClientError : qm_base::Error<SrpClientErrorKind> {
  using Error::Error;
};

struct SrpVerifier {
  Bytes salt;      // 32 bytes, a function of the DID alone
  Bytes verifier;  // v = g^x mod N, minimal big-endian form
};

struct SrpClientHandshake {
  Bytes a_pub;              // A, minimal big-endian form
  Bytes m1;                 // 32 bytes
  Bytes expected_m2;        // 32 bytes
  SecretBytes session_key;  // S, minimal big-endian form
};

// The salt (HKDF of the DID: salt "zp-srp6a-salt-v1", info
// "srp6a-mnemonic-salt") and verifier to register with the vault service.
qm_base::Result<SrpVerifier, SrpVerifierError> derive_srp_verifier(std::string_view phrase,
                                                                   std::string_view individual_did);

// The client side of one handshake with fresh randomness. Checks in order:
// empty canonical phrase, blank DID, empty salt, empty B; a B that is 0 mod N
// fails with ProcessReplyFailed. The private value comes from the
// environment's random source (a failing source is a ProgrammingError).
qm_base::Result<SrpClientHandshake, SrpClientError> compute_srp_client_handshake(
    std::string_view phrase, std::string_view individual_did, ByteView salt, ByteView b_pub,
    const qm_base::Env& env = qm_base::Env::system());

// Constant-time comparison of the expected and received server proofs;
// false when the lengths differ.
[[nodiscard]] bool verify_server_m2(ByteView expected_m2, ByteView received_m2);

}  // namespace qm_crypto
