// Device revocation list: wire reading, verification order, supersession,
// lookups and signing the next version.
#include "qm_crypto/revocation_list.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <qm_base/unicode.h>

#include "qm_base/testing.h"

namespace qm_crypto {
namespace {

using Kind = RevocationListError::Kind;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class RevocationListTest : public ::testing::Test {
 protected:
  DidKeyPair individual = DidKeyPair::generate_individual();
  std::string health_id = individual.did().id;

  // A signed wire list with the given devices, built through sign_next.
  RevocationListResult<RevocationListWire> signed_list(const std::vector<std::string>& devices) {
    VerifiedRevocationList list = VerifiedRevocationList::empty(health_id);
    SignedNextList next;
    for (const auto& device : devices) {
      QM_TRY_ASSIGN(next, list.sign_next(individual, device, 7, kHashA, "2026-01-02T03:04:05Z"));
      QM_TRY_ASSIGN(list,
                    next.to_wire(individual.did()).verify(health_id, individual.public_key()));
    }
    return next.to_wire(individual.did());
  }

  // The same list as this device holds it after verifying it.
  RevocationListResult<VerifiedRevocationList> verified_list(
      const std::vector<std::string>& devices) {
    QM_TRY_ASSIGN(const RevocationListWire wire, signed_list(devices));
    return wire.verify(health_id, individual.public_key());
  }

  // Re-signs a wire list after a test changed its content, so that the check
  // under test is the one that fails.
  void resign(RevocationListWire& wire) {
    const std::string text =
        revocation_list::payload(wire.individual_did, wire.version, *wire.issued_at, wire.entries);
    wire.payload = text;
    wire.signature_hex = qm_base::hex_encode(individual.sign(as_bytes(text)));
  }

  Kind verify_error(const RevocationListWire& wire) {
    auto result = wire.verify(health_id, individual.public_key());
    EXPECT_IS_ERROR(result);
    return result ? Kind::AlreadyListed : result.error().kind;
  }
};

TEST_F(RevocationListTest, SignNextVerifiesAndRoundTripsThroughJson) {
  ASSERT_OK_AND_ASSIGN(const auto wire, signed_list({"did:zephrane:b", "did:zephrane:a"}));
  EXPECT_EQ(wire.version, 2u);
  ASSERT_EQ(wire.entries.size(), 2u);
  EXPECT_EQ(wire.entries[0].device_did, "did:zephrane:a");
  EXPECT_EQ(wire.payload,
            "device_revocation_list:individual_did=" + health_id +
                "|version=2|issued_at=2026-01-02T03:04:05Z|entries=did:zephrane:a@7#" + kHashA +
                ",did:zephrane:b@7#" + kHashA);
  const auto parsed = RevocationListWire::from_json(wire.to_json());
  ASSERT_OK(parsed);
  EXPECT_EQ(*parsed, wire);
  const auto verified = parsed->verify(health_id, individual.public_key());
  ASSERT_OK(verified);
  EXPECT_EQ(verified->entries, wire.entries);

  // The verified list's own wire form has neither signer_did nor payload and still verifies.
  const auto reduced = verified->to_wire();
  ASSERT_TRUE(reduced.has_value());
  EXPECT_FALSE(reduced->signer_did.has_value());
  EXPECT_FALSE(reduced->payload.has_value());
  EXPECT_EQ(reduced->to_json().find("payload"), std::string::npos);
  EXPECT_TRUE(reduced->verify(health_id, individual.public_key()).has_value());
}

TEST_F(RevocationListTest, EmptyListPayloadEndsWithEntries) {
  EXPECT_EQ(revocation_list::payload("did:x", 3, "t", {}),
            "device_revocation_list:individual_did=did:x|version=3|issued_at=t|entries=");
}

TEST_F(RevocationListTest, FromJsonReadingRules) {
  const std::string minimal = R"({"entries":[],"version":0,"individual_did":"did:x"})";
  ASSERT_TRUE(RevocationListWire::from_json(minimal).has_value());
  EXPECT_TRUE(
      RevocationListWire::from_json(
          R"({"individual_did":"d","version":1,"entries":[{"device_did":"x","head_version":1,"head_manifest_hash":"h","extra":[1]}],"signer_did":null,"other":{}})")
          .has_value());
  const char* bad[] = {
      R"({"version":0,"entries":[]})",                                   // missing required
      R"({"individual_did":"d","version":0,"entries":[],"version":0})",  // repeated member
      R"({"individual_did":"d","version":-1,"entries":[]})",             // wrong type
      R"({"individual_did":"d","version":1.0,"entries":[]})",
      R"({"individual_did":"d","version":0,"entries":{}})",
      R"({"individual_did":"d","version":0,"entries":[{"device_did":"x","head_version":1}]})",
      R"({"individual_did":"d","version":0,"entries":[]} x)",  // trailing text
      R"(["d",null,null,0,null,[],null,null])",                // not an object
      "",
  };
  for (const char* text : bad) {
    auto result = RevocationListWire::from_json(text);
    ASSERT_IS_ERROR(result) << text;
    EXPECT_EQ(result.error().kind, Kind::Malformed) << text;
    EXPECT_ERROR_TEXT(result, "revocation list is malformed");
  }
}

TEST_F(RevocationListTest, VersionZeroNeedsNoKeyButMustBeEmpty) {
  RevocationListWire wire;
  wire.individual_did = health_id;
  wire.signer_did = "anything";
  wire.payload = "anything";
  Ed25519PublicKey no_key{};
  const auto verified = wire.verify(health_id, no_key);
  ASSERT_OK(verified);
  EXPECT_EQ(*verified, VerifiedRevocationList::empty(health_id));
  EXPECT_FALSE(verified->to_wire().has_value());

  wire.signature_hex = "00";
  EXPECT_EQ(verify_error(wire), Kind::Malformed);
  wire.signature_hex.reset();
  wire.entries.push_back({"did:a", 1, kHashA});
  EXPECT_EQ(verify_error(wire), Kind::Malformed);
}

TEST_F(RevocationListTest, WrongHealthIdComesFirst) {
  RevocationListWire wire;
  wire.individual_did = "did:other";
  wire.version = 5;
  wire.entries.push_back({"bad did", 1, "XYZ"});
  EXPECT_EQ(verify_error(wire), Kind::WrongHealthId);
}

TEST_F(RevocationListTest, MalformedContentIsRefusedEvenWhenSigned) {
  struct Case {
    const char* name;
    void (*change)(RevocationListWire&);
  };
  const Case cases[] = {
      {"upper-case hash", [](RevocationListWire& w) { w.entries[0].head_manifest_hash[3] = 'A'; }},
      {"63-char hash", [](RevocationListWire& w) { w.entries[0].head_manifest_hash.pop_back(); }},
      {"65-char hash", [](RevocationListWire& w) { w.entries[0].head_manifest_hash += "a"; }},
      {"space in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a b"; }},
      {"nbsp in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a\u00a0b"; }},
      {"comma in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a,b"; }},
      {"equals in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a=b"; }},
      {"at in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a@b"; }},
      {"bar in did", [](RevocationListWire& w) { w.entries[0].device_did = "did:a|b"; }},
      {"empty did", [](RevocationListWire& w) { w.entries[0].device_did = ""; }},
      {"out of order", [](RevocationListWire& w) { std::swap(w.entries[0], w.entries[1]); }},
      {"duplicate",
       [](RevocationListWire& w) { w.entries[1].device_did = w.entries[0].device_did; }},
      {"bar in issued_at", [](RevocationListWire& w) { w.issued_at = "2026|x"; }},
      {"empty issued_at", [](RevocationListWire& w) { w.issued_at = ""; }},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(auto wire, signed_list({"did:a", "did:b"}));
    c.change(wire);
    if (wire.issued_at && !wire.issued_at->empty()) resign(wire);
    EXPECT_EQ(verify_error(wire), Kind::Malformed) << c.name;
  }
}

TEST_F(RevocationListTest, EntryBoundIs4096) {
  ASSERT_OK_AND_ASSIGN(auto wire, signed_list({"did:a"}));
  wire.entries.clear();
  for (int i = 0; i < 4096; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "did:%05d", i);
    wire.entries.push_back({name, 1, kHashA});
  }
  resign(wire);
  EXPECT_TRUE(wire.verify(health_id, individual.public_key()).has_value());
  wire.entries.push_back({"did:99999", 1, kHashA});
  resign(wire);
  EXPECT_EQ(verify_error(wire), Kind::Malformed);
}

TEST_F(RevocationListTest, SignerAndSignatureChecks) {
  ASSERT_OK_AND_ASSIGN(const auto good, signed_list({"did:a"}));
  // Upper case and surrounding white space are accepted and normalised.
  auto loose = good;
  loose.signer_public_key_hex = " " + qm_base::ascii_upper(*good.signer_public_key_hex) + "\n";
  loose.signature_hex = "\t" + qm_base::ascii_upper(*good.signature_hex) + " ";
  const auto verified = loose.verify(health_id, individual.public_key());
  ASSERT_OK(verified);
  EXPECT_EQ(verified->signer_public_key_hex, good.signer_public_key_hex);
  EXPECT_EQ(verified->signature_hex, good.signature_hex);

  auto no_did = good;
  no_did.signer_did.reset();
  no_did.payload.reset();
  EXPECT_TRUE(no_did.verify(health_id, individual.public_key()).has_value());

  struct Case {
    const char* name;
    void (*change)(RevocationListWire&);
    Kind expected;
  };
  const Case cases[] = {
      {"no key", [](RevocationListWire& w) { w.signer_public_key_hex.reset(); }, Kind::WrongSigner},
      {"31-byte key", [](RevocationListWire& w) { w.signer_public_key_hex->resize(62); },
       Kind::WrongSigner},
      {"other signer did", [](RevocationListWire& w) { w.signer_did = "did:zephrane:other"; },
       Kind::WrongSigner},
      {"payload off by one byte", [](RevocationListWire& w) { w.payload->back() ^= 1; },
       Kind::Malformed},
      {"no signature", [](RevocationListWire& w) { w.signature_hex.reset(); },
       Kind::InvalidSignature},
      {"63-byte signature", [](RevocationListWire& w) { w.signature_hex->resize(126); },
       Kind::InvalidSignature},
      {"not hex", [](RevocationListWire& w) { (*w.signature_hex)[0] = 'g'; },
       Kind::InvalidSignature},
      {"other content",
       [](RevocationListWire& w) {
         w.entries[0].head_version = 8;
         w.payload.reset();
       },
       Kind::InvalidSignature},
  };
  for (const auto& c : cases) {
    auto wire = good;
    c.change(wire);
    EXPECT_EQ(verify_error(wire), c.expected) << c.name;
  }

  // A list signed by another key is not this Health ID's list.
  const auto stranger = DidKeyPair::generate_individual();
  EXPECT_ERROR_KIND(good.verify(health_id, stranger.public_key()), Kind::WrongSigner);
}

TEST_F(RevocationListTest, Supersession) {
  ASSERT_OK_AND_ASSIGN(auto v1, verified_list({"did:a"}));
  ASSERT_OK_AND_ASSIGN(auto v2, verified_list({"did:a", "did:b"}));
  EXPECT_TRUE(v1.supersedes(nullptr).has_value());
  EXPECT_TRUE(v2.supersedes(&v1).has_value());
  EXPECT_ERROR_KIND(v1.supersedes(&v2), Kind::Older);

  auto resigned = v2;
  resigned.signature_hex = std::string(128, '0');
  resigned.issued_at = "later";
  EXPECT_TRUE(resigned.supersedes(&v2).has_value());

  auto changed = v2;
  changed.entries[1].head_version = 99;
  EXPECT_ERROR_KIND(changed.supersedes(&v2), Kind::Conflicting);
  auto dropped = v2;
  dropped.version = 3;
  dropped.entries.erase(dropped.entries.begin());
  EXPECT_ERROR_KIND(dropped.supersedes(&v2), Kind::Conflicting);
  auto lower_but_agreeing = v1;
  lower_but_agreeing.version = 0;
  EXPECT_ERROR_KIND(lower_but_agreeing.supersedes(&v1), Kind::Older);
  auto other_id = v2;
  other_id.individual_did = "did:other";
  EXPECT_ERROR_KIND(other_id.supersedes(&v1), Kind::WrongHealthId);
}

TEST_F(RevocationListTest, LookupsAndAllows) {
  const auto empty = VerifiedRevocationList::empty(health_id);
  EXPECT_TRUE(empty.allows("did:a", 1, kHashA));
  ASSERT_OK_AND_ASSIGN(const auto list, verified_list({"did:c", "did:a", "did:b"}));
  ASSERT_NE(list.entry("did:b"), nullptr);
  EXPECT_EQ(list.entry("did:b")->head_version, 7u);
  EXPECT_FALSE(list.contains("did:"));
  EXPECT_FALSE(list.contains("did:d"));
  EXPECT_TRUE(list.allows("did:b", 7, kHashA));
  EXPECT_FALSE(list.allows("did:b", 8, kHashA));
  EXPECT_FALSE(list.allows("did:b", 7, kHashB));
  EXPECT_TRUE(list.allows("did:z", 1, kHashB));
}

TEST_F(RevocationListTest, SignNextRefusals) {
  ASSERT_OK_AND_ASSIGN(const auto list, verified_list({"did:a"}));
  EXPECT_ERROR_KIND(list.sign_next(individual, "did:a", 1, kHashA, "t"), Kind::AlreadyListed);
  EXPECT_ERROR_KIND(list.sign_next(individual, "did b", 1, kHashA, "t"), Kind::Malformed);
  EXPECT_ERROR_KIND(list.sign_next(individual, "did:b", 1, "ABC", "t"), Kind::Malformed);
  EXPECT_ERROR_KIND(list.sign_next(individual, "did:b", 1, kHashA, ""), Kind::Malformed);
  EXPECT_ERROR_KIND(list.sign_next(individual, "did:b", 1, kHashA, "a|b"), Kind::Malformed);

  // A list at the bound cannot grow into one every receiver refuses.
  auto full = list;
  full.entries.clear();
  for (int i = 0; i < 4096; ++i)
    full.entries.push_back({"did:" + std::to_string(100000 + i), 1, kHashA});
  EXPECT_ERROR_KIND(full.sign_next(individual, "did:z", 1, kHashA, "t"), Kind::Malformed);

  auto last = list;
  last.version = UINT64_MAX;
  EXPECT_ERROR_KIND(last.sign_next(individual, "did:b", 1, kHashA, "t"), Kind::Malformed);
}

TEST_F(RevocationListTest, StoredFormWritesAbsentAsNull) {
  EXPECT_EQ(
      VerifiedRevocationList::empty("did:x").to_json(),
      R"({"individual_did":"did:x","version":0,"issued_at":null,"entries":[],"signer_public_key_hex":null,"signature_hex":null})");
}

}  // namespace
}  // namespace qm_crypto
