#include "pictures/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "picture_checks.h"
#include "pictures/occlusion.h"

using namespace aggregate::detail;

namespace {

using analysis::Vec3;
using pictures::PictureFormat;
using pictures::View;

std::vector<Vec3> chain_along_x(int n) {
  std::vector<Vec3> c;
  for (int i = 0; i < n; ++i) c.push_back({2.0 * i, 0, 0});
  return c;
}

std::string render(std::span<const Vec3> centres, std::optional<View> view, PictureFormat format, bool cull = true,
                   pictures::RenderStats* stats = nullptr) {
  pictures::RenderOptions o;
  o.view = view;
  o.width = 400;
  o.cull = cull;
  o.caption = "test";
  return pictures::render_aggregate(centres, {}, o, format, stats);
}

TEST(PictureFormat, ChosenByExtension) {
  struct Case {
    const char* path;
    std::optional<PictureFormat> format;
  };
  for (const Case& c : {Case{"a.png", PictureFormat::png}, Case{"dir/B.SVG", PictureFormat::svg},
                        Case{"x.y.Pdf", PictureFormat::pdf}, Case{"a.jpg", std::nullopt}, Case{"png", std::nullopt},
                        Case{"out.png/picture", std::nullopt}, Case{"a.", std::nullopt}})
    EXPECT_EQ(pictures::picture_format_for(c.path), c.format) << c.path;
}

// The spheres drawn in a view of tiny aggregates: every sphere that shows,
// and only one of a row seen end on (the nearer covers the others wholly).
TEST(Render, SvgHoldsOneShadedSpherePerVisibleMonomer) {
  struct Case {
    const char* name;
    std::vector<Vec3> centres;
    View view;
    std::size_t spheres;
  };
  const std::vector<Case> cases = {
      {"two touching, side by side", chain_along_x(2), View::z, 2},
      {"two touching, end on", chain_along_x(2), View::x, 1},
      {"chain of five from above", chain_along_x(5), View::z, 5},
      {"chain of five from the front", chain_along_x(5), View::y, 5},
      {"chain of five end on", chain_along_x(5), View::x, 1},
      {"chain of five obliquely", chain_along_x(5), View::oblique, 5},
      {"chain of five along z from above", {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}, {0, 0, 6}, {0, 0, 8}}, View::z, 1},
  };
  for (const Case& c : cases) {
    pictures::RenderStats stats;
    const std::string svg = render(c.centres, c.view, PictureFormat::svg, true, &stats);
    const auto spheres = picture_checks::svg_spheres(svg);
    EXPECT_EQ(spheres.size(), c.spheres) << c.name;
    ASSERT_EQ(stats.drawn.size(), 1u);
    EXPECT_EQ(stats.drawn[0], c.spheres) << c.name;
    // Without culling every monomer is drawn, hidden or not.
    EXPECT_EQ(picture_checks::svg_spheres(render(c.centres, c.view, PictureFormat::svg, false)).size(),
              c.centres.size())
        << c.name;
  }
}

TEST(Render, SheetDrawsFourViewsOfTheSameScale) {
  pictures::RenderStats stats;
  const std::string svg = render(chain_along_x(5), std::nullopt, PictureFormat::svg, true, &stats);
  // Sheet order: along z, oblique, along y, along x.
  EXPECT_EQ(stats.drawn, (std::vector<std::size_t>{5, 5, 5, 1}));
  const auto spheres = picture_checks::svg_spheres(svg);
  ASSERT_EQ(spheres.size(), 16u);
  for (const auto& s : spheres) EXPECT_DOUBLE_EQ(s.r, spheres[0].r);
}

// Two overlapping spheres of a view: whatever their order in the file, the
// nearer one is drawn last, over the farther one.
TEST(Render, NearerSphereIsDrawnLast) {
  struct Case {
    View view;
    Vec3 nearer;  // seen to the right of the other, at the origin
  };
  for (const Case& c : {Case{View::z, {1.2, 0, 1.6}}, Case{View::y, {1.2, -1.6, 0}}, Case{View::x, {1.6, 1.2, 0}}}) {
    for (bool nearer_first : {false, true}) {
      std::vector<Vec3> centres = {{0, 0, 0}, c.nearer};
      if (nearer_first) std::swap(centres[0], centres[1]);
      const auto spheres = picture_checks::svg_spheres(render(centres, c.view, PictureFormat::svg));
      ASSERT_EQ(spheres.size(), 2u);
      EXPECT_GT(spheres[1].cx, spheres[0].cx) << pictures::view_name(c.view) << (nearer_first ? " nearer first" : "");
    }
  }
}

TEST(Render, PngShowsSpheresOnWhiteWithTheNearerOnTop) {
  const std::vector<Vec3> centres = {{0, 0, 0}, {1.2, 0, 1.6}};
  const picture_checks::Image image = picture_checks::decode_png(render(centres, View::z, PictureFormat::png));
  ASSERT_EQ(image.width, 400);
  EXPECT_GT(image.height, 400);
  // The spheres fill much of the view; the corners stay white.
  EXPECT_GT(picture_checks::non_white_pixels(image), std::size_t(image.width * image.height / 5));
  const picture_checks::Pixel corner = image.at(2, 2);
  EXPECT_GT(corner.r + corner.g + corner.b, 3 * 250);
  // Where the discs overlap (the middle of the view) the nearer sphere's
  // warm colour shows, not the cool colour of the farther one.
  const picture_checks::Pixel middle = image.at(200, 200);
  EXPECT_GT(middle.r, middle.b + 40);
  const picture_checks::Pixel far_only = image.at(image.width / 10, 200);
  EXPECT_LT(far_only.r, far_only.b + 40);
}

TEST(Render, PdfIsOneCompleteDocument) {
  const std::string pdf = render(chain_along_x(3), std::nullopt, PictureFormat::pdf);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
}

std::vector<Vec3> random_ball(double radius, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(-radius, radius);
  std::vector<Vec3> ball;
  for (int attempt = 0; attempt < 60000; ++attempt) {
    const Vec3 p{coordinate(random), coordinate(random), coordinate(random)};
    if (p.x * p.x + p.y * p.y + p.z * p.z > radius * radius) continue;
    bool apart = true;
    for (const Vec3& q : ball)
      if ((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z) < 4) apart = false;
    if (apart) ball.push_back(p);
  }
  return ball;
}

// Balls of spheres, many wholly hidden (packed at random, and on a lattice
// whose rows are seen end on): culling leaves out a good part of them and
// changes no pixel but on the antialiased rims of the discs, where a hidden
// sphere's edge would blend in.
TEST(Render, CullingChangesNoPixelInsideTheDiscs) {
  std::vector<Vec3> lattice;
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j)
      for (int k = -5; k <= 5; ++k)
        if (i * i + j * j + k * k <= 25) lattice.push_back({1.9 * i, 1.9 * j, 1.9 * k});
  struct Case {
    const char* name;
    std::vector<Vec3> centres;
    View view;
  };
  const std::vector<Case> cases = {{"random ball along z", random_ball(12, 3), View::z},
                                   {"random ball obliquely", random_ball(12, 4), View::oblique},
                                   {"lattice along z", lattice, View::z}};
  for (const Case& c : cases) {
    pictures::RenderStats culled;
    const auto a = picture_checks::decode_png(render(c.centres, c.view, PictureFormat::png, true, &culled));
    const auto b = picture_checks::decode_png(render(c.centres, c.view, PictureFormat::png, false));
    const auto discs = picture_checks::svg_spheres(render(c.centres, c.view, PictureFormat::svg, false));
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    ASSERT_EQ(discs.size(), c.centres.size());
    EXPECT_LT(culled.drawn[0], c.centres.size() * 8 / 10) << c.name << ": " << culled.drawn[0] << " of " << c.centres.size();
    std::size_t inside = 0, on_rims = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const auto &p = a.at(x, y), &q = b.at(x, y);
        if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) <= 2) continue;
        bool rim = false;
        for (const auto& d : discs)
          if (std::abs(std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy) - d.r) < 1.0) rim = true;
        ++(rim ? on_rims : inside);
      }
    EXPECT_EQ(inside, 0u) << c.name << " (" << on_rims << " pixels differ on rims)";
  }
}

// Every disc left out is covered: each point of it lies inside a nearer
// disc. Checked on random discs against a plain point-by-point test.
TEST(Occlusion, LeavesOutOnlyDiscsCoveredByNearerOnes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(5, 45), depth(0, 1), size(1.5, 6);
  for (double cell : {1.0, 0.4}) {
    std::vector<pictures::Disc> discs;
    for (int i = 0; i < 400; ++i) discs.push_back({place(random), place(random), size(random), depth(random)});
    const auto visible = pictures::visible_back_to_front(discs, 50, 50, cell);
    std::vector<bool> shown(discs.size(), false);
    for (auto k : visible) shown[k] = true;
    for (std::size_t i = 1; i < visible.size(); ++i)
      EXPECT_GE(discs[visible[i - 1]].depth, discs[visible[i]].depth);
    std::size_t left_out = 0;
    for (std::size_t k = 0; k < discs.size(); ++k) {
      if (shown[k]) continue;
      ++left_out;
      const auto& d = discs[k];
      for (double dy = -d.r; dy <= d.r; dy += d.r / 12)
        for (double dx = -d.r; dx <= d.r; dx += d.r / 12) {
          if (dx * dx + dy * dy >= d.r * d.r) continue;
          bool covered = false;
          for (const auto& e : discs)
            if (e.depth < d.depth && std::hypot(d.x + dx - e.x, d.y + dy - e.y) < e.r) covered = true;
          ASSERT_TRUE(covered) << "disc " << k << " point " << dx << "," << dy;
        }
    }
    EXPECT_GT(left_out, discs.size() / 4) << "cell " << cell;
  }
}

TEST(Render, ScaleBarIsARoundNumberOfDiameters) {
  struct Case {
    double per_diameter, room, diameters;
  };
  for (const Case& c : {Case{10, 30, 2}, Case{10, 55, 5}, Case{10, 100, 10}, Case{0.5, 240, 200}, Case{100, 50, 1}})
    EXPECT_EQ(pictures::scale_bar_diameters(c.per_diameter, c.room), c.diameters) << c.per_diameter << " " << c.room;
}

TEST(Render, RefusesWhatItCannotDraw) {
  const std::vector<Vec3> bad = {{0, 0, 0}, {NAN, 0, 0}};
  pictures::RenderOptions o;
  EXPECT_THROW(pictures::render_aggregate(bad, {}, o, PictureFormat::png), std::invalid_argument);
  const auto chain = chain_along_x(3);
  o.colouring = pictures::Colouring::contacts;
  const std::vector<std::int32_t> two = {1, 2};
  EXPECT_THROW(pictures::render_aggregate(chain, two, o, PictureFormat::png), std::invalid_argument);
  o.colouring = pictures::Colouring::depth;
  o.width = 10;
  EXPECT_THROW(pictures::render_aggregate(chain, {}, o, PictureFormat::png), std::invalid_argument);
}

TEST(Render, ColouringByContactsUsesThePaletteOfEachCount) {
  // A chain of three: the ends touch one monomer, the middle two.
  const auto chain = chain_along_x(3);
  const std::vector<std::int32_t> contacts = {1, 2, 1};
  pictures::RenderOptions o;
  o.view = View::z;
  o.width = 400;
  o.colouring = pictures::Colouring::contacts;
  const std::string svg = pictures::render_aggregate(chain, contacts, o, PictureFormat::svg);
  // Three spheres in the view and one swatch for each count in the legend.
  EXPECT_EQ(picture_checks::svg_spheres(svg).size(), 5u);
  EXPECT_EQ(pictures::colouring_from_name("coordination"), pictures::Colouring::contacts);
  EXPECT_EQ(pictures::colouring_from_name("depth"), pictures::Colouring::depth);
  EXPECT_EQ(pictures::colouring_from_name("rainbow"), std::nullopt);
}

}  // namespace
