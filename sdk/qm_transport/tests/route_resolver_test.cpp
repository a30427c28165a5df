// Resolving capabilities against configured base URLs and building the
// egress requests of the gateway.
#include "qm_transport/route_resolver.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace {

using qm_transport::Capability;
using qm_transport::EgressErrorKind;
using qm_transport::RouteMethod;
using qm_transport::RouteResolver;
using qm_transport::Service;

TEST(RouteResolver, TrailingSlashesAndEmptyBaseUrls) {
  for (const std::string base : {"https://m.test", "https://m.test/", "https://m.test///"}) {
    RouteResolver resolver({{Service::LlmMedium, base}});
    auto resolved = resolver.resolve(Capability::LlmMediumGenerate);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->url, "https://m.test/v1/llm/generate") << base;
    EXPECT_EQ(resolved->method, RouteMethod::Post);
    EXPECT_EQ(resolved->service, Service::LlmMedium);
    EXPECT_EQ(resolved->capability, Capability::LlmMediumGenerate);
  }
  RouteResolver relative({{Service::SchemaRegistry, ""}});
  EXPECT_EQ(relative.resolve(Capability::SchemaGet)->url, "/v1/schema");
  EXPECT_EQ(RouteResolver().resolve(Capability::SchemaGet), std::nullopt);
}

TEST(RouteResolver, OnlyConfiguredServicesBuildRequests) {
  RouteResolver resolver({{Service::LlmMedium, "https://medium.test"},
                          {Service::VaultService, "https://v.test"},
                          {Service::EncounterService, "https://e.test"},
                          {Service::VcGateway, "https://vc.test"}});
  EXPECT_TRUE(resolver.is_service_available(Service::LlmMedium));
  EXPECT_FALSE(resolver.is_service_available(Service::LlmLarge));
  EXPECT_ERROR(
      resolver.build_egress_request(Capability::LlmLargeGenerate, qm_base::Json{{"a", 1}}, {}),
      EgressErrorKind::ServiceDisabled, "Egress service disabled");

  qm_transport::PolicyContext policy;
  policy.request_id = "r9";
  ASSERT_OK_AND_ASSIGN(auto request,
                       resolver.build_egress_request(Capability::LlmMediumClassify,
                                                     qm_base::Json{{"a", 1}}, policy));
  EXPECT_EQ(request.service, "qm-llm-medium");
  EXPECT_EQ(request.endpoint, "https://medium.test/v1/llm/classify");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, (qm_base::Json{{"a", 1}}));
  EXPECT_EQ(request.policy.request_id, "r9");
  EXPECT_EQ(request.timeout_ms, std::nullopt);
  EXPECT_TRUE(request.headers.empty());

  const struct {
    Capability capability;
    const char* category;
    const char* method;
  } cases[] = {
      {Capability::VaultAuthLogin, "auth", "POST"},
      {Capability::EncounterAuditExport, "audit", "GET"},
      {Capability::EncounterShareView, "share", "GET"},
      {Capability::VcVerify, "credential", "POST"},
      {Capability::LlmMediumModelInfo, "clinical", "GET"},
      {Capability::VaultManifest, "vault", "GET"},
  };
  for (const auto& c : cases) {
    ASSERT_OK_AND_ASSIGN(auto built, resolver.build_egress_request(c.capability, std::nullopt, {}));
    EXPECT_EQ(built.payload_category, c.category) << qm_transport::as_str(c.capability);
    EXPECT_EQ(built.method, c.method) << qm_transport::as_str(c.capability);
    EXPECT_EQ(built.body, std::nullopt);
  }
}

TEST(RouteResolver, CapabilitiesComeFromTheTableAlone) {
  EXPECT_EQ(RouteResolver::capabilities_for(Service::LlmLarge),
            (std::vector<Capability>{Capability::LlmLargeClassify, Capability::LlmLargeReason,
                                     Capability::LlmLargeGenerate, Capability::LlmLargeModelInfo}));
  EXPECT_EQ(RouteResolver::capabilities_for(Service::SchemaRegistry),
            std::vector<Capability>{Capability::SchemaGet});
  EXPECT_EQ(RouteResolver::capabilities_for(Service::VaultService).size(), 14u);
  EXPECT_EQ(qm_transport::capability_from_str("VAULT.UPSERT"), std::nullopt);
  EXPECT_EQ(qm_transport::capability_from_str("vault.upsert "), std::nullopt);
  EXPECT_EQ(qm_transport::capability_from_str("vault"), std::nullopt);
  EXPECT_EQ(qm_transport::capability_from_str("vc.issue"), Capability::VcIssue);
}

}  // namespace
