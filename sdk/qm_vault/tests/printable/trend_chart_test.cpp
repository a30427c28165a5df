// Chart points, sparklines, hex text and small record sets.
#include "qm_vault/trend_chart.h"

#include <gtest/gtest.h>

#include "qm_base/json.h"

namespace qm_vault {
namespace {

using qm_base::Json;

TEST(ChartPoints, PlacesPointsInTheBox) {
  PlotBox box{.n = 5,
              .left = 6,
              .width = 300,
              .right = 10,
              .top = 8,
              .height = 66,
              .bottom = 12,
              .vmin = 0,
              .vmax = 10};
  const std::vector<double> values = {10, 0};
  auto pts = chart_points(values, 2, box);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], "148.0,8.0");   // vmax at the top
  EXPECT_EQ(pts[1], "219.0,54.0");  // vmin at H - B
  box.n = 1;
  EXPECT_EQ(chart_points(std::vector<double>{5}, 0, box)[0], "148.0,31.0");
}

TEST(ChartPoints, AllEqualValuesDoNotDivideByZero) {
  const PlotBox box{.n = 2,
                    .left = 0,
                    .width = 100,
                    .right = 0,
                    .top = 0,
                    .height = 50,
                    .bottom = 0,
                    .vmin = 4,
                    .vmax = 4};
  auto pts = chart_points(std::vector<double>{4, 4}, 0, box);
  EXPECT_EQ(pts, (std::vector<std::string>{"0.0,25.0", "100.0,25.0"}));
}

TEST(ChartPoints, OneDecimalRounding) {
  const PlotBox box{.n = 1,
                    .left = 0,
                    .width = 24.5,
                    .right = 0,
                    .top = 0,
                    .height = 1,
                    .bottom = 0,
                    .vmin = 0,
                    .vmax = 1};
  EXPECT_EQ(chart_points(std::vector<double>{1}, 0, box)[0], "12.2,0.0");  // 12.25 ties to even
}

TEST(Sparkline, WorkedExamples) {
  EXPECT_EQ(trend_sparkline_svg({}, std::nullopt),
            "<div class=\"nochart\">no encoded values</div>");
  const std::vector<TrendPoint> one = {{"2024-01-01", 5}};
  const std::string single = trend_sparkline_svg(one, std::nullopt);
  EXPECT_NE(single.find("points=\"148.0,31.0\""), std::string::npos) << single;
  EXPECT_NE(single.find("r=\"3.2\""), std::string::npos);
  const std::vector<TrendPoint> two = {{"2024-01-01", 10}, {"2024-01-02", 20}};
  const std::string banded = trend_sparkline_svg(two, Band{12, 18});
  EXPECT_EQ(banded,
            "<svg viewBox=\"0 0 300 66\" width=\"300\" height=\"66\" class=\"spark\" role=\"img\" "
            "aria-label=\"trend\"><rect x=\"6\" y=\"19.9\" width=\"284\" height=\"22.3\" "
            "fill=\"#5a48d6\" opacity=\"0.08\"/><line x1=\"6\" y1=\"42.1\" x2=\"290\" y2=\"42.1\" "
            "stroke=\"#8592a1\" stroke-width=\"0.6\" stroke-dasharray=\"2 2\"/><line x1=\"6\" "
            "y1=\"19.9\" x2=\"290\" y2=\"19.9\" stroke=\"#8592a1\" stroke-width=\"0.6\" "
            "stroke-dasharray=\"2 2\"/><polyline points=\"6.0,49.5 290.0,12.5\" fill=\"none\" "
            "stroke=\"#5a48d6\" stroke-width=\"2\" stroke-linejoin=\"round\" "
            "stroke-linecap=\"round\"/><circle cx=\"6.0\" cy=\"49.5\" r=\"2\" fill=\"#B89B6D\" "
            "stroke=\"#fff\" stroke-width=\"0.8\"/><circle cx=\"290.0\" cy=\"12.5\" r=\"3.2\" "
            "fill=\"#B89B6D\" stroke=\"#fff\" stroke-width=\"0.8\"/></svg>");
  // Inside a wider band every dot is the line colour; an inverted band has height 0.
  const std::string inside = trend_sparkline_svg(two, Band{0, 30});
  EXPECT_EQ(inside.find("#B89B6D"), std::string::npos);
  EXPECT_NE(trend_sparkline_svg(two, Band{18, 12}).find("height=\"0.0\""), std::string::npos);
}

TEST(RecordSets, HexReplacedCodingsMeans) {
  std::string hex;
  const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x10};
  hex_text(bytes, hex);
  EXPECT_EQ(hex, "00ff10");
  hex.clear();
  hex_text_prefix(bytes, 8, hex);
  EXPECT_EQ(hex, "00ff10");
  hex.clear();
  hex_text_prefix(bytes, 1, hex);
  EXPECT_EQ(hex, "00");

  std::vector<qm_vault_core::DecryptedNode> nodes(2);
  nodes[0].payload = Json::parse(R"({"extensions":{"replaces":["a",3,"b"]}})");
  nodes[1].payload = Json::parse(R"({"extensions":{"replaces":"c"}})");
  std::unordered_set<std::string> ids;
  replaced_ids(nodes, ids);
  EXPECT_EQ(ids, (std::unordered_set<std::string>{"a", "b"}));

  const std::vector<Json> codings = {Json::parse(R"({"code":"E11.9"})"), Json(4)};
  auto norm = normalised_codings(codings);
  EXPECT_EQ(norm[0], Json::parse(R"({"system":"","code":"E11.9","display":null})"));
  EXPECT_EQ(norm[1], Json::parse(R"({"system":"","code":"","display":null})"));

  auto means = daily_means({{"2024-01-02", {10.0, 4}}, {"2024-01-03", {1.0, 0}}});
  ASSERT_EQ(means.size(), 1u);
  EXPECT_EQ(means[0], (std::pair<std::string, double>{"2024-01-02", 2.5}));
}

}  // namespace
}  // namespace qm_vault
