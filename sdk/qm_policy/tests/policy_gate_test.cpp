// The query policy gate: decisions and reasons, the audit and query
// identifiers, question sanitising, the plan and its JSON text, and the
// redaction of JSON contexts.
#include "qm_policy/policy_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adversarial.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_policy {
namespace {

using qm_base::Json;
using Ids = std::optional<std::vector<std::string>>;
using Fields = std::vector<std::string>;

class FixedVerifier : public ConsentVerifier {
 public:
  explicit FixedVerifier(bool verified) : verified_(verified) {}
  ConsentVerification verify(const std::vector<std::string>& ids) const override {
    ++calls;
    last_ids = ids;
    return {verified_, "ignored", {"ignored too"}};
  }
  mutable int calls = 0;
  mutable std::vector<std::string> last_ids;

 private:
  bool verified_;
};

qm_base::Result<PolicyGate, PolicyError> gate_with(void (*change)(PolicyConfig&)) {
  PolicyConfig config;
  change(config);
  return PolicyGate::create(std::move(config));
}

TEST(CheckQuery, DecisionsFollowSettingsConsentAndFindings) {
  const std::string ssn = "Is 123-45-6789 my number?";
  const std::string card = "card 4111111111111111";
  const std::string plain = "How did I sleep last week?";
  const PolicyGate defaults = PolicyGate::with_defaults();
  ASSERT_OK_AND_ASSIGN(const PolicyGate no_consent,
                       gate_with([](PolicyConfig& c) { c.require_consent_check = false; }));
  ASSERT_OK_AND_ASSIGN(const PolicyGate no_redact,
                       gate_with([](PolicyConfig& c) { c.redact_sensitive = false; }));
  const PolicyGate refusing =
      PolicyGate::with_defaults().with_consent_verifier(std::make_shared<FixedVerifier>(false));
  const PolicyGate accepting =
      PolicyGate::with_defaults().with_consent_verifier(std::make_shared<FixedVerifier>(true));
  const Fields ssn_field = {"query_pii:[SSN_REDACTED]"};
  const char* kRedact = "Query contains sensitive data, consent not verified";
  const char* kEscalate = "Consent verification required";
  const char* kPassed = "Policy check passed";

  const struct {
    const char* name;
    const PolicyGate& gate;
    std::string text;
    Ids ids;
    PolicyDecision decision;
    const char* reason;
    Fields fields;
    bool consent_verified;
  } cases[] = {
      {"ssn, no ids", defaults, ssn, std::nullopt, PolicyDecision::Redact, kRedact, ssn_field,
       false},
      {"ssn, one id", defaults, ssn, Ids{{"c-1"}}, PolicyDecision::Allow, kPassed, ssn_field, true},
      {"ssn, empty list", defaults, ssn, Ids{Fields{}}, PolicyDecision::Redact, kRedact, ssn_field,
       false},
      {"plain, empty list",
       defaults,
       plain,
       Ids{Fields{}},
       PolicyDecision::Escalate,
       kEscalate,
       {},
       false},
      {"plain, no ids",
       defaults,
       plain,
       std::nullopt,
       PolicyDecision::Escalate,
       kEscalate,
       {},
       false},
      {"verifier says no", refusing, ssn, Ids{{"c-1"}}, PolicyDecision::Redact, kRedact, ssn_field,
       false},
      {"verifier says no, plain",
       refusing,
       plain,
       Ids{{"c-1"}},
       PolicyDecision::Escalate,
       kEscalate,
       {},
       false},
      {"verifier says yes", accepting, ssn, Ids{{"c-1"}}, PolicyDecision::Allow, kPassed, ssn_field,
       true},
      {"consent not required", no_consent, ssn, std::nullopt, PolicyDecision::Allow, kPassed,
       ssn_field, true},
      {"consent not required, plain",
       no_consent,
       plain,
       std::nullopt,
       PolicyDecision::Allow,
       kPassed,
       {},
       true},
      {"redaction off",
       no_redact,
       card,
       std::nullopt,
       PolicyDecision::Escalate,
       kEscalate,
       {},
       false},
      {"ingest operation",
       defaults,
       "ingest_file",
       std::nullopt,
       PolicyDecision::Escalate,
       kEscalate,
       {},
       false},
  };
  for (const auto& c : cases) {
    const PolicyCheckResult result = c.gate.check_query(c.text, c.ids);
    EXPECT_EQ(result.decision, c.decision) << c.name;
    EXPECT_EQ(result.reason, c.reason) << c.name;
    EXPECT_EQ(result.redacted_fields, c.fields) << c.name;
    EXPECT_EQ(result.consent_verified, c.consent_verified) << c.name;
    ASSERT_TRUE(result.audit_id.has_value()) << c.name;
    EXPECT_EQ(result.audit_id->size(), 16u) << c.name;
    EXPECT_NE(result.decision, PolicyDecision::Deny) << c.name;
  }
}

TEST(CheckQuery, DisabledGateAllowsWithoutLooking) {
  ASSERT_OK_AND_ASSIGN(const PolicyGate gate,
                       gate_with([](PolicyConfig& c) { c.enabled = false; }));
  const PolicyCheckResult result = gate.check_query("SSN 123-45-6789, a@b.io", std::nullopt);
  EXPECT_EQ(result, (PolicyCheckResult{
                        PolicyDecision::Allow, "Policy gate disabled", {}, false, std::nullopt}));
}

TEST(CheckQuery, VerifierSeesTheIdentifiersOnlyWhenThereAreSome) {
  auto verifier = std::make_shared<FixedVerifier>(true);
  PolicyGate gate = PolicyGate::with_defaults();
  gate.set_consent_verifier(verifier);
  (void)gate.check_query("hello", Ids{Fields{}});
  (void)gate.check_query("hello", std::nullopt);
  EXPECT_EQ(verifier->calls, 0);
  EXPECT_EQ(gate.check_query("hello", Ids{{"a", "b"}}).decision, PolicyDecision::Allow);
  EXPECT_EQ(verifier->calls, 1);
  EXPECT_EQ(verifier->last_ids, (Fields{"a", "b"}));
  // A verifier installed later replaces the earlier one.
  gate.set_consent_verifier(std::make_shared<FixedVerifier>(false));
  EXPECT_EQ(gate.check_query("hello", Ids{{"a"}}).decision, PolicyDecision::Escalate);
  EXPECT_EQ(verifier->calls, 1);
}

TEST(CheckQuery, ListsFoundKindsInTableOrder) {
  const PolicyGate gate = PolicyGate::with_defaults();
  EXPECT_EQ(
      gate.check_query("call 555-123-4567 or mail me@example.com", Ids{{"c"}}).redacted_fields,
      (Fields{"query_pii:[EMAIL_REDACTED]", "query_pii:[PHONE_REDACTED]"}));
  EXPECT_EQ(gate.check_query("4111111111111111 123-45-6789 x@y.org 555.123.4567", Ids{{"c"}})
                .redacted_fields,
            (Fields{"query_pii:[SSN_REDACTED]", "query_pii:[CARD_REDACTED]",
                    "query_pii:[EMAIL_REDACTED]", "query_pii:[PHONE_REDACTED]"}));
}

TEST(Identifiers, AuditAndQueryIdsAreShortDigestsOfLengthAndText) {
  // SHA-256 of "<byte length>:<first 50 characters>" (audit) and
  // "<byte length>:<whole text>" (query), first eight bytes in hex.
  const struct {
    const char* text;
    const char* audit_id;
    const char* query_id;
  } cases[] = {
      {"ingest_file", "168ddc5123f670ac", "168ddc5123f670ac"},
      {"What is my SSN 123-45-6789?", "766550350d5a3d9b", "766550350d5a3d9b"},
      {"Show the blood pressure readings from the last three months, please, thanks",
       "9d9cace264fd098a", "e3897b1e7c45fed3"},
      // 50 characters, not 50 bytes: "ü" is one character of two bytes.
      {"Wie hoch ist mein Blutdruck über die letzten drei Monate gewesen, bitte?",
       "95337422dcfd5ae9", "451c87565739ec3f"},
      {"", "ba768b331fd86cec", "ba768b331fd86cec"},
  };
  const PolicyGate gate = PolicyGate::with_defaults();
  for (const auto& c : cases) {
    EXPECT_EQ(gate.check_query(c.text).audit_id, c.audit_id) << c.text;
    EXPECT_EQ(gate.create_query_plan(c.text, 1, 5).query_id, c.query_id) << c.text;
  }

  const std::string head(50, 'q');
  const std::string a = head + "first tail";
  const std::string b = head + "other tail";
  EXPECT_EQ(gate.check_query(a).audit_id, gate.check_query(b).audit_id);
  EXPECT_NE(gate.create_query_plan(a, 1, 5).query_id, gate.create_query_plan(b, 1, 5).query_id);
  EXPECT_NE(gate.check_query(a).audit_id, gate.check_query(head + "longer tail").audit_id);
}

TEST(SanitizeQuery, ReplacesOnlyTheFourKinds) {
  const struct {
    const char* question;
    const char* expected;
  } cases[] = {
      {"id 123456789", "id 123456789"},
      {"call 555-123-4567", "call [PHONE_REDACTED]"},
      {"card 4111111111111111", "card [CARD_REDACTED]"},
      {"card 4111 1111 1111 1111", "card 4111 1111 1111 1111"},
      {"ssn 123-45-6789 and a.b@c.org", "ssn [SSN_REDACTED] and [EMAIL_REDACTED]"},
      {"born 01/02/1980, MRN 12345", "born 01/02/1980, MRN 12345"},
      {"", ""},
  };
  ASSERT_OK_AND_ASSIGN(const PolicyGate gate,
                       gate_with([](PolicyConfig& c) { c.enabled = false; }));
  for (const auto& c : cases) EXPECT_EQ(gate.sanitize_query(c.question), c.expected);
}

TEST(QueryPlanTest, TiersFollowTheMaximum) {
  const PolicyGate gate = PolicyGate::with_defaults();
  const struct {
    std::uint32_t max_tier;
    bool tier1, tier2, tier3;
  } cases[] = {{0, false, false, false},
               {1, true, false, false},
               {2, true, true, false},
               {3, true, true, true},
               {7, true, true, true}};
  for (const auto& c : cases) {
    const QueryPlan plan = gate.create_query_plan("q", c.max_tier, 8);
    EXPECT_EQ(plan.tier1_enabled, c.tier1) << c.max_tier;
    EXPECT_EQ(plan.tier2_enabled, c.tier2) << c.max_tier;
    EXPECT_EQ(plan.tier3_enabled, c.tier3) << c.max_tier;
    EXPECT_EQ(plan.max_tier, c.max_tier);
  }
}

TEST(QueryPlanTest, CopiesTheSettingsAndTheIdentifiers) {
  ASSERT_OK_AND_ASSIGN(const PolicyGate gate, gate_with([](PolicyConfig& c) {
                         c.deterministic_first = false;
                         c.require_consent_check = false;
                         c.redact_sensitive = false;
                         c.max_context_tokens = 1234;
                         c.audit_all_queries = false;
                       }));
  const QueryPlan plan = gate.create_query_plan("mail x@y.org", 2, 20, Ids{{"c-1", "c-2"}});
  EXPECT_EQ(plan.original_query, "mail x@y.org");
  EXPECT_EQ(plan.sanitized_query, "mail [EMAIL_REDACTED]");  // the settings play no part
  EXPECT_FALSE(plan.tier0_required);
  EXPECT_EQ(plan.retrieval_top_k, 20u);
  EXPECT_TRUE(plan.rerank_enabled);
  EXPECT_EQ(plan.max_context_tokens, 1234u);
  EXPECT_TRUE(plan.include_edges);
  EXPECT_EQ(plan.node_type_filter, std::nullopt);
  EXPECT_FALSE(plan.consent_required);
  EXPECT_EQ(plan.consent_ids, (Fields{"c-1", "c-2"}));
  EXPECT_FALSE(plan.redaction_enabled);
  EXPECT_FALSE(plan.audit_enabled);
}

TEST(QueryPlanTest, JsonHasTheSeventeenMembersInOrder) {
  const PolicyGate gate = PolicyGate::with_defaults();
  const QueryPlan plan = gate.create_query_plan("What is my SSN 123-45-6789?", 2, 10);
  EXPECT_EQ(plan.to_json(),
            "{\n"
            "  \"query_id\": \"766550350d5a3d9b\",\n"
            "  \"original_query\": \"What is my SSN 123-45-6789?\",\n"
            "  \"sanitized_query\": \"What is my SSN [SSN_REDACTED]?\",\n"
            "  \"tier0_required\": true,\n"
            "  \"tier1_enabled\": true,\n"
            "  \"tier2_enabled\": true,\n"
            "  \"tier3_enabled\": false,\n"
            "  \"max_tier\": 2,\n"
            "  \"retrieval_top_k\": 10,\n"
            "  \"rerank_enabled\": true,\n"
            "  \"max_context_tokens\": 4096,\n"
            "  \"include_edges\": true,\n"
            "  \"node_type_filter\": null,\n"
            "  \"consent_required\": true,\n"
            "  \"consent_ids\": [],\n"
            "  \"redaction_enabled\": true,\n"
            "  \"audit_enabled\": true\n"
            "}");

  QueryPlan listed =
      gate.create_query_plan("é/\"\\\t\x01", 0, 18446744073709551615u, Ids{{"c-1", "c-2"}});
  listed.node_type_filter = std::vector<std::string>{"Claim"};
  const std::string text = listed.to_json();
  EXPECT_NE(text.find("  \"original_query\": \"é/\\\"\\\\\\t\\u0001\",\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  \"retrieval_top_k\": 18446744073709551615,\n"), std::string::npos);
  EXPECT_NE(text.find("  \"node_type_filter\": [\n    \"Claim\"\n  ],\n"), std::string::npos);
  EXPECT_NE(text.find("  \"consent_ids\": [\n    \"c-1\",\n    \"c-2\"\n  ],\n"),
            std::string::npos);
  ASSERT_OK_AND_ASSIGN(const Json parsed, qm_base::parse_json(text));
  EXPECT_EQ(parsed.size(), 17u);

  // A question that is not UTF-8 cannot be written: the text is empty.
  EXPECT_EQ(gate.create_query_plan("bad \xFF", 1, 1).to_json(), "");
}

TEST(RedactContext, BlanksMembersWhoseKeysHoldATerm) {
  const PolicyGate gate = PolicyGate::with_defaults();
  const Json context = {
      {"Password", "hunter2"},
      {"user_api_key", {{"id", 1}}},
      {"classname", {1, 2}},
      {"note", "my password is hunter2"},
      {"items", {{{"SECRET_token", true}, {"ok", nullptr}}}},
      {"count", 3},
  };
  const Json expected = {
      {"Password", "[REDACTED]"},
      {"user_api_key", "[REDACTED]"},
      {"classname", "[REDACTED]"},
      {"note", "my password is hunter2"},
      {"items", {{{"SECRET_token", "[REDACTED]"}, {"ok", nullptr}}}},
      {"count", 3},
  };
  EXPECT_EQ(gate.redact_context(context), expected);
  EXPECT_EQ(gate.redact_context(Json("password")), Json("password"));

  ASSERT_OK_AND_ASSIGN(const PolicyGate off,
                       gate_with([](PolicyConfig& c) { c.redact_sensitive = false; }));
  EXPECT_EQ(off.redact_context(context), context);
}

// An object holding {"password": 1} at `depth` (the outermost value is 0).
Json nested_at(std::size_t depth) {
  Json value = {{"password", 1}};
  for (std::size_t i = 0; i < depth; ++i)
    value = (i % 2 == 0) ? Json::array({value}) : Json{{"k", value}};
  return value;
}

TEST(RedactContext, LooksAtKeysDownToDepthTen) {
  const PolicyGate gate = PolicyGate::with_defaults();
  EXPECT_NE(gate.redact_context(nested_at(10)).dump().find("[REDACTED]"), std::string::npos);
  EXPECT_EQ(gate.redact_context(nested_at(11)), nested_at(11));
  EXPECT_EQ(gate.redact_context(nested_at(0)), (Json{{"password", "[REDACTED]"}}));
}

TEST(RedactContext, TermsMatchLiterallyInAnyCase) {
  const auto literal_terms = [](PolicyConfig& c) { c.sensitive_fields = {"a.b", "c+", "ssn"}; };
  ASSERT_OK_AND_ASSIGN(const PolicyGate gate, gate_with(literal_terms));
  const Json context = {{"A.B", 1}, {"axb", 2}, {"C+", 3}, {"ccc", 4}, {"  \n", 5}, {"SSN", 6}};
  EXPECT_EQ(gate.redact_context(context),
            (Json{{"A.B", "[REDACTED]"},
                  {"axb", 2},
                  {"C+", "[REDACTED]"},
                  {"ccc", 4},
                  {"  \n", 5},  // "ssn" is not turned into white-space classes
                  {"SSN", "[REDACTED]"}}));

  ASSERT_OK_AND_ASSIGN(const PolicyGate none,
                       gate_with([](PolicyConfig& c) { c.sensitive_fields.clear(); }));
  EXPECT_EQ(none.redact_context(Json{{"", 1}, {"\n", 2}, {"password", 3}}),
            (Json{{"", "[REDACTED]"}, {"\n", 2}, {"password", 3}}));
}

TEST(RedactContext, DeepValuesNeitherOverflowNorEscapeTheStrictReader) {
  const PolicyGate gate = PolicyGate::with_defaults();
  Json deep = Json::array();
  Json* innermost = &deep;
  for (int i = 0; i < 200'000; ++i) {
    innermost->push_back(Json::array());
    innermost = &innermost->back();
  }
  innermost->push_back(Json{{"password", "x"}});
  const Json copy = gate.redact_context(deep);
  const Json* walk = &copy;
  std::size_t depth = 0;
  while (walk->is_array() && !walk->empty()) {
    walk = &walk->front();
    ++depth;
  }
  EXPECT_EQ(depth, 200'001u);
  EXPECT_EQ(*walk, (Json{{"password", "x"}}));  // far below depth 10: unchanged

  ASSERT_OK_AND_ASSIGN(const Json read, gate.redact_context_text(R"({"api_key": "k", "n": [1]})"));
  EXPECT_EQ(read, (Json{{"api_key", "[REDACTED]"}, {"n", {1}}}));
  EXPECT_ERROR(gate.redact_context_text(std::string(200, '[') + std::string(200, ']')),
               PolicyErrorKind::InvalidJson,
               "The JSON text cannot be read: recursion limit exceeded");
  EXPECT_ERROR(gate.redact_context_text(R"({"a": 1, "a": 2})"), PolicyErrorKind::InvalidJson,
               "The JSON text cannot be read: duplicate key `a`");
}

TEST(PolicyGateTest, TermsThatCannotFormAPatternAreRefused) {
  PolicyConfig config;
  config.sensitive_fields = {"ok", "bad\xFF"};
  const auto gate = PolicyGate::create(std::move(config));
  EXPECT_ERROR_KIND(gate, PolicyErrorKind::SensitivePatternInvalid);
  ASSERT_IS_ERROR(gate);
  EXPECT_EQ(gate.error().code(), "sensitive_pattern_invalid");
}

TEST(PolicyGateTest, DecisionsHaveTheirWrittenForms) {
  EXPECT_EQ(to_string(PolicyDecision::Allow), "Allow");
  EXPECT_EQ(to_string(PolicyDecision::Deny), "Deny");
  EXPECT_EQ(to_string(PolicyDecision::Escalate), "Escalate");
  EXPECT_EQ(to_string(PolicyDecision::Redact), "Redact");
}

TEST(PolicyGateTest, HostileQuestionsFinishQuicklyAndComeOutScrubbed) {
  const PolicyGate gate = PolicyGate::with_defaults();
  for (const auto& hostile : testing::hostile_texts()) {
    std::string sanitized;
    const double seconds = testing::seconds_for([&] {
      (void)gate.check_query(hostile.text);
      sanitized = gate.sanitize_query(hostile.text);
    });
    EXPECT_LT(seconds, testing::kQuickSeconds) << hostile.name;
    EXPECT_TRUE(gate.check_query(sanitized, Ids{{"c"}}).redacted_fields.empty()) << hostile.name;
  }
  EXPECT_EQ(gate.sanitize_query(testing::run("a.") + "@" + testing::run("b.") + "org"),
            "[EMAIL_REDACTED]");
  // A question that is not UTF-8 cannot be examined: it is all redacted.
  EXPECT_EQ(gate.sanitize_query("a \xFF 555-123-4567"), "[SSN_REDACTED]");
  EXPECT_EQ(gate.check_query("a \xFF").decision, PolicyDecision::Redact);
}

}  // namespace
}  // namespace qm_policy
