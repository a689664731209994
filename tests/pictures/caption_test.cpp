// What the pictures say about their aggregate: the file by its base name
// alone (never a folder), the mode, law, seed and precision where known;
// the set law and the local slope in the plot; the viewer's scale bar,
// axes, depth colours and ready signal in the page.

#include "pictures/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "picture_checks.h"
#include "pictures/colours.h"
#include "pictures/plot.h"
#include "pictures/render.h"
#include "pictures/viewer.h"

using namespace aggregate::detail;

namespace {

using analysis::Vec3;
using pictures::PictureFormat;
using pictures::PictureSource;

TEST(Caption, BaseNameDropsEveryFolder) {
  struct Case {
    const char* path;
    const char* base;
  };
  for (const Case& c : {Case{"cca_n300_kf4.5_df1.8_17.dat", "cca_n300_kf4.5_df1.8_17.dat"},
                        Case{"soot/cca_17.dat", "cca_17.dat"}, Case{"/home/someone/runs/b/x.dat", "x.dat"},
                        Case{"C:\\Users\\someone\\x.xyz", "x.xyz"}, Case{"../a/./b.dat", "b.dat"},
                        Case{"runs/b/", "b"}, Case{"", ""}}) {
    EXPECT_EQ(pictures::base_name(c.path), c.base) << c.path;
  }
}

TEST(Caption, SourceLineSaysWhatIsKnownAndNoFolder) {
  struct Case {
    PictureSource source;
    const char* line;
  };
  const Case cases[] = {
      {{"/data/soot/cca_n300_kf4.5_df1.8_17.dat", "cca", 4.5, 1.8, 17, "reference"},
       "cca_n300_kf4.5_df1.8_17.dat \u00b7 cca \u00b7 kf 4.5 \u00b7 Df 1.8 \u00b7 seed 17 \u00b7 reference"},
      {{"runs\\pca_3.dat", "pca", 1.3, 2.5, std::nullopt, "refined"},
       "pca_3.dat \u00b7 pca \u00b7 kf 1.3 \u00b7 Df 2.5 \u00b7 refined"},
      {{"/tmp/chain_n5_1.dat", "chain", 4.5, 1.8, 1, std::nullopt}, "chain_n5_1.dat \u00b7 chain \u00b7 seed 1"},
      {{"/tmp/x.xyz", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "x.xyz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictures::source_line(c.source), c.line);
    EXPECT_EQ(pictures::source_line(c.source).find_first_of("/\\"), std::string::npos);
  }
}

std::vector<Vec3> chain(int n) {
  std::vector<Vec3> v;
  for (int i = 0; i < n; ++i) v.push_back({2.0 * i, 0.3 * std::sin(i * 0.4), 0});
  return v;
}

TEST(Caption, AggregateCaptionLabelsTheFitsStandardError) {
  const auto q = analysis::quality(chain(300), std::nullopt, 1e-2);
  const PictureSource s{"/home/someone/a/b/chain.dat", "chain", std::nullopt, std::nullopt, 4, std::nullopt};
  const std::string c = pictures::aggregate_caption(q, s);
  EXPECT_EQ(c.find("/home"), std::string::npos) << c;
  EXPECT_NE(c.find("chain.dat \u00b7 chain \u00b7 seed 4"), std::string::npos) << c;
  EXPECT_NE(c.find("fit s.e."), std::string::npos) << c;
  EXPECT_EQ(c.find("\u00b1"), std::string::npos) << c;
  EXPECT_NE(c.find("solid spheres"), std::string::npos) << c;
  EXPECT_EQ(pictures::with_source("", s), pictures::source_line(s));
  EXPECT_EQ(pictures::with_source("x", std::nullopt), "x");
}

// The folder of the file cannot reach a picture: the same bytes for the
// file named with and without one.
TEST(Caption, PicturesAreTheSameWhateverTheFolder) {
  const auto v = chain(60);
  const auto q = analysis::quality(v, std::nullopt, 1e-2);
  const PictureSource bare{"chain_n60_3.dat", "chain", std::nullopt, std::nullopt, 3, "reference"};
  PictureSource deep = bare;
  deep.file = "/home/someone/a very long folder/runs/chain_n60_3.dat";
  auto render = [&](const PictureSource& s) {
    pictures::RenderOptions o;
    o.width = 400, o.caption = "N = 60", o.source = s;
    return pictures::render_aggregate(v, {}, o, PictureFormat::png);
  };
  auto plot = [&](const PictureSource& s) {
    pictures::PlotOptions o;
    o.caption = "one chain", o.source = s;
    const std::vector<analysis::FractalFit> one = {q.fit};
    return pictures::plot_fits(one, o, PictureFormat::png);
  };
  auto page = [&](const PictureSource& s) {
    pictures::ViewerOptions o;
    o.title = "t", o.caption = "c", o.source = s;
    return pictures::viewer_page(v, {}, o);
  };
  EXPECT_EQ(render(bare), render(deep));
  EXPECT_EQ(plot(bare), plot(deep));
  EXPECT_EQ(page(bare), page(deep));
  EXPECT_EQ(page(deep).find("someone"), std::string::npos);
  EXPECT_NE(page(deep).find("chain_n60_3.dat \u00b7 chain \u00b7 seed 3 \u00b7 reference"), std::string::npos);
  // The source does show: a picture without it differs.
  pictures::RenderOptions plain;
  plain.width = 400, plain.caption = "N = 60";
  EXPECT_NE(pictures::render_aggregate(v, {}, plain, PictureFormat::png), render(bare));
}

std::size_t dark_pixels(const picture_checks::Image& image, int from_row, int to_row) {
  std::size_t n = 0;
  for (int y = from_row; y < to_row; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto& p = image.at(x, y);
      if (p.r < 60 && p.g < 60 && p.b < 60) ++n;
    }
  return n;
}

std::size_t blue_pixels(const picture_checks::Image& image, int from_row, int to_row) {
  std::size_t n = 0;
  for (int y = from_row; y < to_row; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto& p = image.at(x, y);
      if (p.b > 140 && p.r < 90 && p.g < 130) ++n;
    }
  return n;
}

TEST(Plot, DrawsTheLocalSlopeAndTheSetLaw) {
  // A real record (a chain, whose local slope is about 1): the panel of the
  // local slope takes the lowest quarter above the caption, with the
  // slope's curve in it; the set law adds its dashed lines.
  const auto q = analysis::quality(chain(400), std::nullopt, 1e-2);
  ASSERT_FALSE(q.fit.local_slope.empty());
  const std::vector<analysis::FractalFit> one = {q.fit};
  pictures::PlotOptions with, without, flat;
  with.law = analysis::Law{2.0, 1.0};
  flat.local_slope = false;
  const auto a = picture_checks::decode_png(pictures::plot_fits(one, with, PictureFormat::png));
  const auto b = picture_checks::decode_png(pictures::plot_fits(one, without, PictureFormat::png));
  const auto c = picture_checks::decode_png(pictures::plot_fits(one, flat, PictureFormat::png));
  EXPECT_EQ(a.height, std::lround(a.width * 0.98));
  EXPECT_EQ(c.height, std::lround(c.width * 0.72));
  const int panel_top = int(a.height * 0.62), panel_bottom = int(a.height * 0.92);
  EXPECT_GT(blue_pixels(b, panel_top, panel_bottom), 300u);
  EXPECT_GT(dark_pixels(a, 0, a.height), dark_pixels(b, 0, b.height) + 300);
  EXPECT_GT(dark_pixels(a, panel_top, panel_bottom), dark_pixels(b, panel_top, panel_bottom) + 200);
}

TEST(Viewer, PageHasScaleBarAxesDepthColoursAndReadySignal) {
  const auto v = chain(30);
  pictures::ViewerOptions o;
  o.title = "t", o.caption = "c";
  const std::string page = pictures::viewer_page(v, {}, o);
  for (const char* part : {"id=\"scale\"", "id=\"axes\"", "id=\"axis-x\"", "id=\"axis-y\"", "id=\"axis-z\"",
                           "id=\"stage\"", "aggregate-viewer-ready", "data-status=\"loading\"", "OrthographicCamera"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // The depth colours of the render, nearest first: 65 entries, the first
  // the render's front colour.
  const std::size_t at = page.find("\"depth\": [");
  ASSERT_NE(at, std::string::npos);
  const std::string table = page.substr(at, page.find(']', at) - at);
  EXPECT_EQ(std::count(table.begin(), table.end(), '#'), 65);
  const pictures::Rgb front = pictures::scaled(pictures::depth_colour(0), pictures::depth_brightness(0));
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", int(std::lround(front.r * 255)), int(std::lround(front.g * 255)),
                int(std::lround(front.b * 255)));
  EXPECT_NE(table.find(hex), std::string::npos) << table;
  // The caption lies outside the stage the spheres are drawn in.
  EXPECT_LT(page.find("</div>\n<div id=\"caption\">"), page.find("<script>"));
}

}  // namespace
