// Consent snapshot payloads: the five builders, their input checks and the
// readers the vault asks.
#include "qm_consent/snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/testing.h"

namespace qm_consent {
namespace {

using qm_base::Json;

const std::string kHash(64, 'a');

Json with_scopes(Json scopes) { return Json{{"policy", {{"scopes", std::move(scopes)}}}}; }

TEST(ConsentSnapshotTest, OnboardingPayloadInFull) {
  const Json payload = onboarding_snapshot_payload("did:zephrane:ind", "2024-05-01T10:00:00Z");
  const Json expected = R"({
    "node_class": "Audit", "node_type": "ConsentSnapshot", "ring": "R4", "status": "active",
    "subject_ref": "did:zephrane:ind", "effective_at": "2024-05-01T10:00:00Z",
    "policy": {"purpose_of_use": ["patient_request"], "minimum_necessary": true,
               "scopes": [{"kind": "node_type", "rule": "allow",
                           "value": ["Signal", "LifeMoment", "Claim", "Encounter", "Document",
                                     "DerivedArtifact"]}],
               "recipients": []},
    "extensions": {"consent_kind": "onboarding_capture"}})"_json;
  EXPECT_EQ(payload, expected);
  EXPECT_TRUE(is_capture_consent(payload));
  EXPECT_FALSE(is_revocation(payload));
  ASSERT_OK_AND_ASSIGN(const auto no_expiry, expiry(payload));
  EXPECT_FALSE(no_expiry.has_value());
}

TEST(ConsentSnapshotTest, AiFeaturesAndTermsPayloads) {
  ASSERT_OK_AND_ASSIGN(
      const Json ai, ai_features_snapshot_payload("me", "2024-05-01T10:00:00Z", "v1.2_b-3", kHash));
  EXPECT_EQ(ai["policy"]["recipients"],
            R"([{"display": "Third-party AI provider", "recipient_kind": "organization"}])"_json);
  EXPECT_EQ(ai["policy"]["scopes"], Json::array({delegation_scope()}));
  EXPECT_EQ(ai["extensions"],
            Json({{"consent_kind", "ai_features"},
                  {"features", {"veyra_general_knowledge", "visit_prep", "primora"}},
                  {"consent_text_version", "v1.2_b-3"},
                  {"consent_text_sha256", kHash}}));
  EXPECT_TRUE(is_ai_features_consent(ai));
  EXPECT_FALSE(is_capture_consent(ai));  // "patient_request" alone is not capture

  ASSERT_OK_AND_ASSIGN(
      const Json terms,
      terms_acceptance_snapshot_payload("me", "2024.1", kHash, "2024-03-10T01:30:15.75+02:00"));
  EXPECT_EQ(terms["effective_at"], "2024-03-09T23:30:15Z");
  EXPECT_EQ(terms["extensions"]["terms_accepted_at"], "2024-03-09T23:30:15Z");
  EXPECT_EQ(terms["policy"]["purpose_of_use"], Json::array({"other"}));
  EXPECT_TRUE(is_terms_acceptance(terms));
  EXPECT_EQ(terms_acceptance_in(terms),
            (TermsAcceptanceRecord{"2024.1", "2024-03-09T23:30:15Z", kHash, false}));
}

TEST(ConsentSnapshotTest, InputErrorsInTheirOrder) {
  using T = TermsAcceptanceInputErrorKind;
  using A = AiFeaturesConsentInputErrorKind;
  const std::string upper(64, 'A');
  const char* const t = "2024-01-01T00:00:00Z";
  const struct {
    std::string version;
    std::string hash;
    std::string at;
    TermsAcceptanceInputErrorKind kind;
    const char* text;
  } terms_cases[] = {
      {std::string(65, 'v'), kHash, t, T::InvalidVersion,
       "terms version is not a short ASCII label"},
      {"", kHash, t, T::InvalidVersion, "terms version is not a short ASCII label"},
      {"v 1", kHash, t, T::InvalidVersion, "terms version is not a short ASCII label"},
      {"v/1", upper, "x", T::InvalidVersion, "terms version is not a short ASCII label"},
      {"v1", upper, t, T::InvalidTextHash, "terms text hash is not a lowercase SHA-256 hex digest"},
      {"v1", kHash.substr(1), "x", T::InvalidTextHash,
       "terms text hash is not a lowercase SHA-256 hex digest"},
      {"v1", kHash, "2024-01-01 00:00:00", T::InvalidAcceptedAt,
       "terms acceptance time is not RFC 3339"},
      {"v1", kHash, "2024-01-01T00:00:00", T::InvalidAcceptedAt,
       "terms acceptance time is not RFC 3339"},
  };
  for (const auto& c : terms_cases) {
    EXPECT_ERROR(terms_acceptance_snapshot_payload("me", c.version, c.hash, c.at), c.kind, c.text)
        << c.version << " " << c.at;
  }
  EXPECT_OK(terms_acceptance_snapshot_payload("me", std::string(64, 'v'), kHash, t));

  EXPECT_ERROR(ai_features_snapshot_payload("me", t, "v 1", upper), A::InvalidVersion,
               "consent text version is not a short ASCII label");
  EXPECT_ERROR(ai_features_snapshot_payload("me", t, "v1", upper), A::InvalidTextHash,
               "consent text hash is not a lowercase SHA-256 hex digest");
}

TEST(ConsentSnapshotTest, DelegationPayloadCarriesTheReceipt) {
  const Json receipt = {{"consent_id", "c-1"}, {"version", "1"}};
  const Json payload = delegation_snapshot_payload(DelegationSnapshotInput{
      {Json{{"recipient_kind", "practitioner"}}},
      "did:zephrane:ind",
      "2024-05-01T10:00:00Z",
      "2024-06-01T10:00:00Z",
      receipt,
      kHash,
      "c-1",
      "share-9",
      "grant-3",
      {"notes.read.delegated"},
  });
  EXPECT_EQ(payload["subject_ref"], "did:zephrane:ind");
  EXPECT_EQ(payload["effective_at"], "2024-05-01T10:00:00Z");
  EXPECT_EQ(payload["expires_at"], "2024-06-01T10:00:00Z");
  EXPECT_EQ(payload["attestation"], Json({{"signed_by_ref", "did:zephrane:ind"},
                                          {"signed_at", "2024-05-01T10:00:00Z"},
                                          {"signature_hash", kHash}}));
  EXPECT_EQ(payload["policy"]["constraints"],
            Json({{"valid_from", "2024-05-01T10:00:00Z"}, {"valid_to", "2024-06-01T10:00:00Z"}}));
  EXPECT_EQ(payload["policy"]["purpose_of_use"], Json::array({"treatment"}));
  EXPECT_EQ(payload["policy"]["recipients"], R"([{"recipient_kind": "practitioner"}])"_json);
  EXPECT_EQ(payload["extensions"], Json({{"consent_kind", "clinician_delegation"},
                                         {"grant_id", "grant-3"},
                                         {"share_id", "share-9"},
                                         {"scopes", {"notes.read.delegated"}},
                                         {"consent_id", "c-1"},
                                         {"consent_receipt", receipt}}));
  EXPECT_EQ(extension_str(payload, "share_id"), "share-9");
  EXPECT_EQ(extension_str(payload, "scopes"), std::nullopt);
  ASSERT_OK_AND_ASSIGN(const auto until, expiry(payload));
  ASSERT_TRUE(until.has_value());
  EXPECT_EQ(rfc3339_seconds(*until), "2024-06-01T10:00:00Z");
}

TEST(ConsentSnapshotTest, RevocationCopiesWhatItRevokes) {
  const Json onboarding = onboarding_snapshot_payload("me", "2024-01-01T00:00:00Z");
  const Json revocation =
      revocation_snapshot_payload(onboarding, "node-7", "me-too", "2024-02-01T00:00:00Z", "moved");
  Json expected_policy = onboarding["policy"];
  expected_policy["revocation"] = {{"revoked", true},
                                   {"revoked_at", "2024-02-01T00:00:00Z"},
                                   {"revoked_by_ref", "me-too"},
                                   {"reason", "moved"}};
  EXPECT_EQ(revocation["policy"], expected_policy);
  EXPECT_EQ(revocation["extensions"], Json({{"consent_kind", "revocation"},
                                            {"revokes", "node-7"},
                                            {"revoked_consent_kind", "onboarding_capture"}}));
  EXPECT_EQ(revocation["subject_ref"], "me-too");
  EXPECT_EQ(revocation["effective_at"], "2024-02-01T00:00:00Z");
  EXPECT_TRUE(is_revocation(revocation));
  EXPECT_FALSE(is_capture_consent(revocation));

  const Json bare = revocation_snapshot_payload(
      Json{{"policy", 5}, {"extensions", {{"grant_id", 3}}}}, "n", "r", "t", "why");
  EXPECT_EQ(bare["extensions"],
            Json({{"consent_kind", "revocation"}, {"revokes", "n"}, {"grant_id", 3}}));
  EXPECT_EQ(bare["policy"].size(), 1U);
  const Json none = revocation_snapshot_payload(Json::object(), "n", "r", "t", "why");
  EXPECT_EQ(none["extensions"], Json({{"consent_kind", "revocation"}, {"revokes", "n"}}));
}

TEST(ConsentSnapshotTest, RevocationTest) {
  EXPECT_TRUE(is_revocation(R"({"extensions":{"consent_kind":"terms_acceptance"},
                                "policy":{"revocation":{"revoked":true}}})"_json));
  EXPECT_FALSE(is_revocation(R"({"policy":{"revocation":{"revoked":"true"}}})"_json));
  EXPECT_FALSE(is_revocation(R"({"extensions":{"consent_kind":5}})"_json));
  EXPECT_FALSE(is_revocation(Json::array()));
}

TEST(ConsentSnapshotTest, ScopeEvaluation) {
  const Json onboarding = onboarding_snapshot_payload("me", "t");
  EXPECT_TRUE(scopes_allow(onboarding, "Claim", "R1"));
  EXPECT_TRUE(scopes_allow(onboarding, "Claim", "R4"));
  EXPECT_FALSE(scopes_allow(onboarding, "ConsentSnapshot", "R1"));
  EXPECT_FALSE(scopes_allow(onboarding, "claim", "R1"));
  ASSERT_OK_AND_ASSIGN(const Json ai, ai_features_snapshot_payload("me", "t", "v1", kHash));
  EXPECT_FALSE(scopes_allow(ai, "Claim", "R1"));

  const struct {
    const char* name;
    Json payload;
    bool claim;
    bool signal;
  } cases[] = {
      {"allow all then deny Claim", with_scopes(R"([{"kind":"all","rule":"allow"},
                       {"kind":"node_type","rule":"deny","value":"Claim"}])"_json),
       false, true},
      {"deny first wins over a later allow",
       with_scopes(R"([{"kind":"node_type","rule":"deny","value":["Claim"]},
                       {"kind":"all","rule":"allow"}])"_json),
       false, true},
      {"unknown kind under deny refuses all",
       with_scopes(R"([{"kind":"all","rule":"allow"},{"kind":"person","rule":"deny"}])"_json),
       false, false},
      {"unknown kind under allow is ignored",
       with_scopes(R"([{"kind":"all","rule":"allow"},{"rule":"allow"}])"_json), true, true},
      {"scope without a rule is ignored",
       with_scopes(R"([{"kind":"all","rule":"allow"},{"kind":"all"}])"_json), true, true},
      {"ring", with_scopes(R"([{"kind":"ring","rule":"allow","value":"R2"}])"_json), true, true},
      {"other ring", with_scopes(R"([{"kind":"ring","rule":"allow","value":"R3"}])"_json), false,
       false},
      {"value of another type",
       with_scopes(R"([{"kind":"node_type","rule":"allow","value":{"Claim":1}}])"_json), false,
       false},
      {"unknown rule text", with_scopes(R"([{"kind":"all","rule":"Allow"}])"_json), false, false},
      {"empty scopes", with_scopes(Json::array()), false, false},
      {"scopes not an array", with_scopes(Json::object()), false, false},
      {"no policy", Json::object(), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scopes_allow(c.payload, "Claim", "R2"), c.claim) << c.name;
    EXPECT_EQ(scopes_allow(c.payload, "Signal", "R2"), c.signal) << c.name;
  }
}

TEST(ConsentSnapshotTest, TermsAcceptanceReadBack) {
  const auto payload = [](const char* kind, Json extra) {
    Json ext = std::move(extra);
    ext["consent_kind"] = kind;
    return Json{{"extensions", ext}};
  };
  const Json without_hash = {{"terms_version", "v2"},
                             {"terms_accepted_at", "2024-01-01T05:00:00.9-03:00"}};
  EXPECT_EQ(terms_acceptance_in(payload("ai_features", without_hash)),
            (TermsAcceptanceRecord{"v2", "2024-01-01T08:00:00Z", std::nullopt, true}));
  EXPECT_EQ(terms_acceptance_in(payload("terms_acceptance", without_hash)), std::nullopt);
  Json bad_hash = without_hash;
  bad_hash["terms_text_sha256"] = "ABC";
  EXPECT_EQ(terms_acceptance_in(payload("ai_features", bad_hash)),
            (TermsAcceptanceRecord{"v2", "2024-01-01T08:00:00Z", std::nullopt, true}));
  EXPECT_EQ(terms_acceptance_in(payload("terms_acceptance", bad_hash)), std::nullopt);
  Json bad_time = without_hash;
  bad_time["terms_text_sha256"] = kHash;
  bad_time["terms_accepted_at"] = "yesterday";
  EXPECT_EQ(terms_acceptance_in(payload("terms_acceptance", bad_time)), std::nullopt);
  Json bad_version = without_hash;
  bad_version["terms_version"] = "v 2";
  EXPECT_EQ(terms_acceptance_in(payload("ai_features", bad_version)), std::nullopt);
  EXPECT_EQ(terms_acceptance_in(payload("onboarding_capture", without_hash)), std::nullopt);
}

TEST(ConsentSnapshotTest, ExpiryTakesTheEarlierAndReportsBadTexts) {
  using E = ExpiryErrorKind;
  const auto payload = [](Json expires_at, Json valid_to) {
    Json p = Json::object();
    if (!expires_at.is_discarded()) p["expires_at"] = std::move(expires_at);
    if (!valid_to.is_discarded()) p["policy"]["constraints"]["valid_to"] = std::move(valid_to);
    return p;
  };
  const Json absent(Json::value_t::discarded);
  const struct {
    const char* name;
    Json payload;
    const char* answer;  // nullptr: nothing
  } answers[] = {
      {"null expires_at, valid_to", payload(nullptr, "2024-06-01T00:00:00Z"),
       "2024-06-01T00:00:00Z"},
      {"both: the earlier", payload("2024-06-01T00:00:00Z", "2024-05-31T23:00:00-02:00"),
       "2024-06-01T00:00:00Z"},
      {"both: the earlier, other way", payload("2024-06-01T01:00:00+02:00", "2024-06-01T00:00:00Z"),
       "2024-05-31T23:00:00Z"},
      {"neither", payload(absent, absent), nullptr},
      {"both null", payload(nullptr, nullptr), nullptr},
  };
  for (const auto& c : answers) {
    const auto r = expiry(c.payload);
    ASSERT_OK(r) << c.name;
    if (c.answer == nullptr) {
      EXPECT_FALSE(r->has_value()) << c.name;
    } else {
      ASSERT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ(rfc3339_seconds(**r), c.answer) << c.name;
    }
  }
  EXPECT_ERROR(expiry(payload(5, "2024-06-01T00:00:00Z")), E::NotAString, "expiry is not a string");
  EXPECT_ERROR(expiry(payload(absent, Json::array())), E::NotAString, "expiry is not a string");
  EXPECT_ERROR(expiry(payload("soon", 5)), E::Unparseable,
               "expiry soon: not an RFC 3339 date-time");
}

TEST(ConsentSnapshotTest, Rfc3339SecondsDropsTheFractionTowardThePast) {
  const struct {
    std::int64_t millis;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {1'714'557'600'500, "2024-05-01T10:00:00Z"},
      {-86'400'000LL * 365 * 100, "1870-01-25T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_seconds(qm_base::UnixTime::from_unix_millis(c.millis)), c.text) << c.millis;
  }
}

}  // namespace
}  // namespace qm_consent
