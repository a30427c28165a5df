// The envelope row's wrapped-key text.
#include "qm_vault/wrapped_vmk.h"

#include <gtest/gtest.h>
#include <qm_base/json.h>

namespace qm_vault {
namespace {

using qm_base::Json;

std::string text_of(const WrappedVMK& wrap) {
  auto text = to_json(wrap);
  EXPECT_TRUE(text.has_value());
  return text.value_or(std::string());
}

TEST(WrappedVmkTextTest, PlaceholderOfANodeWithoutItsOwnWrap) {
  WrappedVMK wrap{"unwrapped_placeholder",
                  {},
                  Json{{"note",
                        "no per-node VMK wrap at this layer; DEK derives from live VMK + "
                        "node_type"}}};
  EXPECT_EQ(
      text_of(wrap),
      R"({"method":"unwrapped_placeholder","wrapped_key_material":[],"kdf_params":)"
      R"({"note":"no per-node VMK wrap at this layer; DEK derives from live VMK + node_type"}})");
  // The vault store's own placeholder is written the same way.
  EXPECT_EQ(text_of(WrappedVMK::placeholder()), text_of(wrap));
}

TEST(WrappedVmkTextTest, KeyBytesAndParameters) {
  struct Case {
    const char* name;
    WrappedVMK wrap;
    const char* text;
  };
  Json descending = Json::object();
  descending["zeta"] = 1;
  descending["mid"] = Json::array({true, nullptr, "s"});
  descending["alpha"] = -2;
  const Case cases[] = {
      {"bytes as decimal numbers",
       {"m", {0, 7, 255}, std::nullopt},
       R"({"method":"m","wrapped_key_material":[0,7,255],"kdf_params":null})"},
      {"present JSON null",
       {"m", {}, Json(nullptr)},
       R"({"method":"m","wrapped_key_material":[],"kdf_params":null})"},
      {"members in ascending order",
       {"m", {1}, descending},
       R"({"method":"m","wrapped_key_material":[1],"kdf_params":{"alpha":-2,"mid":[true,null,"s"],"zeta":1}})"},
      {"escapes",
       {"a\"b\\c\nd\x01", {}, std::nullopt},
       R"({"method":"a\"b\\c\nd\u0001","wrapped_key_material":[],"kdf_params":null})"},
      {"solidus, DEL and non-ASCII unchanged",
       {"a/b\x7F\xC3\xA9", {}, Json{{"k\t", "\xE2\x80\x94/"}}},
       "{\"method\":\"a/b\x7F\xC3\xA9\",\"wrapped_key_material\":[],\"kdf_params\":{\"k\\t\":"
       "\"\xE2\x80\x94/\"}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(c.wrap), c.text);
  }
}

}  // namespace
}  // namespace qm_vault
