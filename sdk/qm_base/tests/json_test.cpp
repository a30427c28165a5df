// The strict JSON reader, duplicate-key recording, the compact writer, JSON
// Pointer (RFC 6901) and lenient member access.
#include "qm_base/json.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace {

using qm_base::Json;
using qm_base::json_pointer;
using qm_base::json_text;
using qm_base::JsonErrorKind;
using qm_base::parse_json;
using qm_base::parse_json_recording_duplicates;

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The display text of the error parse_json gives for `text`; "" (and a
// failure) when it reads.
std::string error_of(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_IS_ERROR(parsed) << text;
  return parsed ? std::string() : parsed.error().message();
}

TEST(ParseJson, ObjectsKeepKeysInByteOrder) {
  ASSERT_OK_AND_ASSIGN(const Json v, parse_json(R"({"b":1,"a":2,"B":3,"ab":4,"\u00e9":5})"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : v.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(ParseJson, NestingLimitIs128Levels) {
  EXPECT_OK(parse_json(nested_arrays(128)));
  EXPECT_ERROR(parse_json(nested_arrays(129)), JsonErrorKind::DepthLimit,
               "recursion limit exceeded");
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += R"({"a":)";
  objects += "1" + std::string(129, '}');
  EXPECT_ERROR(parse_json(objects), JsonErrorKind::DepthLimit, "recursion limit exceeded");
  // A caller may ask for a tighter limit.
  EXPECT_OK(parse_json(nested_arrays(127), 127));
  EXPECT_ERROR_KIND(parse_json(nested_arrays(128), 127), JsonErrorKind::DepthLimit);
  // Deep input far beyond the limit is refused without exhausting the stack.
  EXPECT_ERROR_KIND(parse_json(nested_arrays(100000)), JsonErrorKind::DepthLimit);
}

TEST(ParseJson, RefusesNumbersThatAreNotFinite) {
  EXPECT_ERROR(parse_json("1e400"), JsonErrorKind::NumberOutOfRange, "number out of range");
  EXPECT_ERROR(parse_json("[-1e400]"), JsonErrorKind::NumberOutOfRange, "number out of range");
  for (const char* text : {"NaN", "Infinity", "-Infinity", "[nan]"}) {
    EXPECT_ERROR_KIND(parse_json(text), JsonErrorKind::Syntax) << text;
  }
}

TEST(ParseJson, IntegersStayIntegersWhileTheyFit64Bits) {
  ASSERT_OK_AND_ASSIGN(
      const Json v,
      parse_json("[18446744073709551615,-9223372036854775808,18446744073709551616,-0,1.0]"));
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[0].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(v[1].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_TRUE(v[3].is_number_integer());
  EXPECT_TRUE(v[4].is_number_float());
}

TEST(ParseJson, RefusesMalformedTextAndBadStrings) {
  for (const char* text : {
           "",
           " ",
           "1 2",
           "{} x",
           "{\"a\":1,}",
           "[1,]",
           "{'a':1}",
           "tru",
           "01",
           "\"\xFF\"",          // not UTF-8
           "\"\xC0\xAF\"",      // overlong
           "\"\xED\xA0\x80\"",  // encoded surrogate
           "\"\\ud800\"",       // lone high surrogate escape
           "\"\\udc00x\"",      // lone low surrogate escape
           "\"a\nb\"",          // raw control character
           "\xEF\xBB\xBF{}",    // byte order mark
           "/* c */ 1",
       }) {
    EXPECT_ERROR_KIND(parse_json(text), JsonErrorKind::Syntax) << text;
  }
  // A raw NUL byte is no JSON, wherever it stands; nothing after it slips through.
  using std::string_view_literals::operator""sv;
  for (const std::string_view text : {"{}\0"sv, "{} \0 x"sv, "[1]\0]"sv, "\"a\0b\""sv, "\0"sv}) {
    EXPECT_ERROR_KIND(parse_json(text), JsonErrorKind::Syntax) << text.size();
  }
  EXPECT_OK(parse_json(" \t\r\n{\"a\" : [ 1 , 2 ] }\n"));
  ASSERT_OK_AND_ASSIGN(const Json emoji, parse_json(R"("\ud83d\ude00")"));
  EXPECT_EQ(emoji.get<std::string>(), "\xF0\x9F\x98\x80");
}

TEST(ParseJson, ErrorsNeverQuoteTheInput) {
  const std::string message = error_of("{\"key\":\"hunter2\x01\"}");
  EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  EXPECT_NE(message.find("line 1"), std::string::npos) << message;
  EXPECT_EQ(error_of("[hunter2]").find("hunter"), std::string::npos);
}

TEST(ParseJson, RefusesRepeatedKeys) {
  EXPECT_ERROR(parse_json(R"({"a":1,"a":1})"), JsonErrorKind::DuplicateKey, "duplicate key `a`");
  EXPECT_ERROR(parse_json(R"({"x":[{"b":null,"b":2}]})"), JsonErrorKind::DuplicateKey,
               "duplicate key `b`");
}

TEST(ParseJsonRecordingDuplicates, ListsRepeatsPerObjectPointerAndKeepsTheLastValue) {
  ASSERT_OK_AND_ASSIGN(
      const qm_base::ParsedJson parsed,
      parse_json_recording_duplicates(
          R"({"a":1,"a":2,"o":{"x":1,"x":2,"x":3,"y":0},"l":[0,{"k":0,"k":1}],"s/t":{"q":1,"q":2}})"));
  const auto& d = parsed.duplicates;
  EXPECT_EQ(std::vector<std::string>(d.keys_at("").begin(), d.keys_at("").end()),
            std::vector<std::string>{"a"});
  EXPECT_EQ(d.keys_at("/o").size(), 2u);
  EXPECT_EQ(d.keys_at("/l/1").size(), 1u);
  EXPECT_EQ(d.keys_at("/s~1t").size(), 1u);
  EXPECT_TRUE(d.keys_at("/l").empty());
  EXPECT_EQ(parsed.value["a"], 2);
  EXPECT_EQ(parsed.value["o"]["x"], 3);
}

TEST(ParseJsonRecordingDuplicates, AReplacedValueTakesItsRepeatsAlong) {
  ASSERT_OK_AND_ASSIGN(
      const qm_base::ParsedJson parsed,
      parse_json_recording_duplicates(
          R"({"o":{"x":1,"x":2,"n":{"z":1,"z":2}},"o2":{"w":1,"w":1},"o":{"x":3}})"));
  EXPECT_TRUE(parsed.duplicates.keys_at("/o").empty());
  EXPECT_TRUE(parsed.duplicates.keys_at("/o/n").empty());
  EXPECT_EQ(parsed.duplicates.keys_at("/o2").size(), 1u);  // a sibling sharing the prefix
  EXPECT_EQ(parsed.duplicates.keys_at("").size(), 1u);
  EXPECT_EQ(parsed.value["o"], Json::parse(R"({"x":3})"));
}

TEST(JsonText, WritesCompactSortedTextWithCanonicalNumbersAndEscapes) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = Json::array({true, nullptr});
  EXPECT_EQ(json_text(v), R"({"a":[true,null],"b":1})");

  Json numbers = Json::array({1.0, 1500.0, 0.001, 1e16, 1e-6, 1, -5, UINT64_MAX,
                              std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(json_text(numbers), "[1.0,1500.0,0.001,1e+16,1e-6,1,-5,18446744073709551615,null]");

  EXPECT_EQ(json_text(Json("q\"\\\n\t\b\f\r\x01\x1f\x7f/\xC3\xA9")),
            "\"q\\\"\\\\\\n\\t\\b\\f\\r\\u0001\\u001f\x7f/\xC3\xA9\"");
  EXPECT_EQ(json_text(Json::object({{"k\"", 1}})), R"({"k\"":1})");
  EXPECT_EQ(json_text(Json::object()), "{}");
  EXPECT_EQ(json_text(Json::array()), "[]");
}

TEST(JsonText, ReplacesIllFormedUtf8SoTheTextReadsBack) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},              // truncated: one replacement
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong: two
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    const std::string text = json_text(Json(c.in));
    EXPECT_EQ(text, c.out);
    EXPECT_OK(parse_json(text));
  }
}

TEST(JsonPointer, Rfc6901Examples) {
  ASSERT_OK_AND_ASSIGN(const Json doc, parse_json(R"({
      "foo": ["bar", "baz"], "": 0, "a/b": 1, "c%d": 2, "e^f": 3,
      "g|h": 4, "i\\j": 5, "k\"l": 6, " ": 7, "m~n": 8})"));
  struct Case {
    const char* pointer;
    Json expected;
  } cases[] = {
      {"", doc},         {"/foo", Json::array({"bar", "baz"})},
      {"/foo/0", "bar"}, {"/", 0},
      {"/a~1b", 1},      {"/c%d", 2},
      {"/e^f", 3},       {"/g|h", 4},
      {"/i\\j", 5},      {"/k\"l", 6},
      {"/ ", 7},         {"/m~0n", 8},
  };
  for (const auto& c : cases) {
    const Json* found = json_pointer(doc, c.pointer);
    ASSERT_NE(found, nullptr) << c.pointer;
    EXPECT_EQ(*found, c.expected) << c.pointer;
  }
}

TEST(JsonPointer, MalformedOrUnmatchedPointersGiveNull) {
  ASSERT_OK_AND_ASSIGN(const Json doc,
                       parse_json(R"({"foo":["bar","baz"],"~1":1,"n":{"x":null}})"));
  for (const char* pointer :
       {"foo", "/nope", "/foo/2", "/foo/-", "/foo/01", "/foo/+1", "/foo/ 1", "/foo/1x", "/foo/0/x",
        "/~2", "/~", "/~1", "/foo/18446744073709551616"}) {
    EXPECT_EQ(json_pointer(doc, pointer), nullptr) << pointer;
  }
  // "~01" unescapes to "~1" (not to "/"), naming the key "~1".
  ASSERT_NE(json_pointer(doc, "/~01"), nullptr);
  EXPECT_EQ(*json_pointer(doc, "/~01"), 1);
  const Json* null_member = json_pointer(doc, "/n/x");
  ASSERT_NE(null_member, nullptr);
  EXPECT_TRUE(null_member->is_null());
}

TEST(LenientAccess, AMemberOfTheWrongTypeCountsAsMissing) {
  ASSERT_OK_AND_ASSIGN(
      const Json o,
      parse_json(
          R"({"s":"x","b":true,"i":-3,"u":18446744073709551615,"f":2.5,"a":[1],"o":{},"n":null})"));
  EXPECT_EQ(qm_base::get_str(o, "s"), "x");
  EXPECT_FALSE(qm_base::get_str(o, "b"));
  EXPECT_FALSE(qm_base::get_str(o, "n"));
  EXPECT_FALSE(qm_base::get_str(o, "missing"));
  EXPECT_EQ(qm_base::get_bool(o, "b"), true);
  EXPECT_FALSE(qm_base::get_bool(o, "s"));
  EXPECT_EQ(qm_base::get_i64(o, "i"), -3);
  EXPECT_FALSE(qm_base::get_i64(o, "u"));  // beyond int64
  EXPECT_FALSE(qm_base::get_i64(o, "f"));  // a double never counts as an integer
  EXPECT_EQ(qm_base::get_u64(o, "u"), UINT64_MAX);
  EXPECT_FALSE(qm_base::get_u64(o, "i"));
  EXPECT_EQ(qm_base::get_f64(o, "f"), 2.5);
  EXPECT_EQ(qm_base::get_f64(o, "i"), -3.0);
  EXPECT_NE(qm_base::get_array(o, "a"), nullptr);
  EXPECT_EQ(qm_base::get_array(o, "o"), nullptr);
  EXPECT_NE(qm_base::get_object(o, "o"), nullptr);
  EXPECT_EQ(qm_base::get_object(o, "a"), nullptr);
  // Not an object at all.
  EXPECT_FALSE(qm_base::get_str(Json::array({"s"}), "s"));
  EXPECT_EQ(qm_base::get_member(Json("s"), "s"), nullptr);
}

}  // namespace
