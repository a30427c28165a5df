#include "qm_transport/router.h"

#include <gtest/gtest.h>

#include <string>

namespace qm_transport {
namespace {

TEST(RouterTest, NamesRoundTripExactly) {
  ASSERT_EQ(all_capabilities().size(), 60u);
  for (std::size_t i = 0; i < all_capabilities().size(); ++i) {
    const Capability c = all_capabilities()[i];
    EXPECT_EQ(static_cast<std::size_t>(c), i);
    EXPECT_EQ(capability_from_str(as_str(c)), c) << as_str(c);
    EXPECT_EQ(route(c).path.front(), '/');
  }
  EXPECT_EQ(as_str(Capability::VaultUpsert), "vault.upsert");
  EXPECT_EQ(as_str(Capability::SchemaGet), "schema.get");
  for (const std::string_view wrong :
       {"Vault.upsert", " vault.upsert", "vault.upsert ", "vault", ""}) {
    EXPECT_FALSE(capability_from_str(wrong).has_value()) << wrong;
  }
  EXPECT_EQ(qm_base::to_json_text(Capability::LlmMediumGenerate), "\"llm_medium.generate\"");
}

TEST(RouterTest, RoutesAndServices) {
  const Route update = route(Capability::ExternalAccessConnectionUpdate);
  EXPECT_EQ(as_str(update.method), "PATCH");
  EXPECT_EQ(update.path, route(Capability::ExternalAccessConnectionCreate).path);
  EXPECT_EQ(route(Capability::VaultManifest).method, RouteMethod::Get);
  EXPECT_EQ(route(Capability::VaultPresignDownload).method, RouteMethod::Post);
  EXPECT_EQ(payload_category(Capability::VaultAuthLogin), "auth");
  EXPECT_EQ(payload_category(Capability::AsrDiarize), "clinical");

  const std::pair<Capability, Capability> medium_large[] = {
      {Capability::LlmMediumClassify, Capability::LlmLargeClassify},
      {Capability::LlmMediumReason, Capability::LlmLargeReason},
      {Capability::LlmMediumGenerate, Capability::LlmLargeGenerate},
      {Capability::LlmMediumModelInfo, Capability::LlmLargeModelInfo},
  };
  for (const auto& [medium, large] : medium_large) {
    EXPECT_EQ(route(large).service, Service::LlmLarge);
    EXPECT_EQ(as_str(route(large).service), "qm-llm-large");
    EXPECT_EQ(route(large).path, route(medium).path);
  }
  EXPECT_EQ(capabilities_of(Service::AsrCloud),
            (std::vector<Capability>{Capability::AsrTranscribe, Capability::AsrDiarize,
                                     Capability::AsrStatus}));
  const std::pair<Service, std::size_t> runs[] = {
      {Service::VaultService, 14}, {Service::EncounterService, 16}, {Service::ExternalAccess, 4},
      {Service::Ledger, 2},        {Service::EgressGateway, 4},     {Service::VcGateway, 8},
      {Service::AsrCloud, 3},      {Service::LlmMedium, 4},         {Service::LlmLarge, 4},
      {Service::SchemaRegistry, 1}};
  std::size_t first = 0;
  for (const auto& [service, count] : runs) {
    const auto caps = capabilities_of(service);
    ASSERT_EQ(caps.size(), count) << as_str(service);
    EXPECT_EQ(static_cast<std::size_t>(caps.front()), first);
    first += count;
  }
  EXPECT_EQ(request_url(Capability::SchemaGet, "https://schema.example//"),
            "https://schema.example/v1/schema");
}

}  // namespace
}  // namespace qm_transport
