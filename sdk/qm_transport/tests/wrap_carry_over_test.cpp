// Wrap identities kept across commits, the JSON equality they rest on, and
// the order of sources when a share form is filled.
#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_transport/null_snapshot_backend.h"
#include "qm_transport/share.h"

namespace {

using qm_base::Json;
using qm_transport::carry_over_wraps;
using qm_transport::same_json_value;
using qm_wire_protocol::CloudWrappedVMK;
using qm_wire_protocol::WrappedVMKInput;

TEST(SameJsonValue, KindsMustMatch) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.5", "1.5", true},
      {"-1", "-1", true},
      {"-1", "18446744073709551615", false},
      {R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"({"n":{"m":1}})", R"({"n":{"m":1.0}})", false},
      {R"("x")", R"("x")", true},
      {"null", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_json_value(Json::parse(c.a), Json::parse(c.b)), c.same) << c.a << " " << c.b;
  }
  // Integers built in code compare by value whatever their stored kind.
  EXPECT_TRUE(same_json_value(Json(5), Json::parse("5")));
}

CloudWrappedVMK held(std::string id, std::string method, std::string material,
                     std::optional<Json> kdf, std::uint64_t counter) {
  CloudWrappedVMK w;
  w.wrap_id = std::move(id);
  w.method = std::move(method);
  w.wrapped_key_material = std::move(material);
  w.kdf_params = std::move(kdf);
  w.rotation_counter = counter;
  return w;
}

WrappedVMKInput sent(std::string method, std::string material, std::optional<Json> kdf) {
  WrappedVMKInput w;
  w.method = std::move(method);
  w.wrapped_key_material = std::move(material);
  w.kdf_params = std::move(kdf);
  return w;
}

TEST(CarryOverWraps, KeepsOnlyUnchangedWraps) {
  const std::vector<CloudWrappedVMK> heads = {
      held("id-1", "passphrase", "m1", Json::parse(R"({"t":3})"), 4),
      held("id-2", "recovery", "m2", std::nullopt, 5),
  };
  const std::vector<WrappedVMKInput> wraps = {
      sent("passphrase", "m1", Json::parse(R"({"t":3})")),    // unchanged
      sent("passphrase", "m1", Json::parse(R"({"t":3.0})")),  // 3 is not 3.0
      sent("recovery", "m2", Json::parse("{}")),              // present vs absent
      sent("recovery", "m2", std::nullopt),                   // unchanged
      sent("recovery", "m2", std::nullopt),                   // the same again
      sent("device", "m3", std::nullopt),                     // new
  };
  ASSERT_OK_AND_ASSIGN(auto made, carry_over_wraps(wraps, heads, 9));
  ASSERT_EQ(made.size(), wraps.size());
  EXPECT_EQ(made[0].wrap_id, "id-1");
  EXPECT_EQ(made[0].rotation_counter, 4u);
  EXPECT_EQ(made[3].wrap_id, "id-2");
  EXPECT_EQ(made[4].wrap_id, "id-2");
  EXPECT_EQ(made[4].rotation_counter, 5u);
  for (std::size_t i : {1u, 2u, 5u}) {
    EXPECT_EQ(made[i].wrap_id.size(), 36u) << i;
    EXPECT_EQ(made[i].wrap_id[14], '4') << i;
    EXPECT_EQ(made[i].rotation_counter, 9u) << i;
    EXPECT_EQ(made[i].method, wraps[i].method);
  }
  EXPECT_NE(made[1].wrap_id, made[2].wrap_id);

  // Without a head every wrap is new; without a counter they get 0.
  ASSERT_OK_AND_ASSIGN(made, carry_over_wraps(wraps, {}, std::nullopt));
  for (const auto& w : made) {
    EXPECT_EQ(w.wrap_id.size(), 36u);
    EXPECT_EQ(w.rotation_counter, 0u);
  }
}

TEST(FillFormFromVault, OwnPathThenMappedPathThenEmpty) {
  qm_transport::FormSchema schema;
  const auto field = [](std::string id, std::optional<std::string> path) {
    qm_transport::FormField f;
    f.id = std::move(id);
    f.label = "L " + f.id;
    f.field_type = "name";
    f.vault_path = std::move(path);
    return f;
  };
  schema.fields = {field("own", "person.name"),      field("own_empty", "person.none"),
                   field("mapped", std::nullopt),    field("nothing", std::nullopt),
                   field("own_wins", "person.name"), field("mapped_empty", std::nullopt)};
  schema.path_overrides = {{"own_empty", "person.phone"},
                           {"mapped", "person.phone"},
                           {"own_wins", "person.phone"},
                           {"mapped_empty", "person.none"}};
  const Json data = Json::parse(R"({"person":{"name":"Ada","phone":"555"}})");
  const auto filled = qm_transport::fill_form_from_vault(schema, data);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"own", "Ada"},  {"own_empty", "555"}, {"mapped", "555"},
      {"nothing", ""}, {"own_wins", "Ada"},  {"mapped_empty", ""},
  };
  ASSERT_EQ(filled.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(filled[i].id, want[i].first);
    EXPECT_EQ(filled[i].value, want[i].second) << want[i].first;
    EXPECT_EQ(filled[i].label, "L " + want[i].first);
    EXPECT_EQ(filled[i].field_type, "name");
  }
}

}  // namespace
