// The growth models as a whole: contacts, overlaps and the tree of contacts
// at several sizes, reproducibility, independence from other threads,
// progress, refusals and the bound of the box models.

#include "growth/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/quality.h"

namespace {

using aggregate::PointD;
using aggregate::detail::growth::GrowthSettings;
using aggregate::detail::growth::Model;
namespace growth = aggregate::detail::growth;
namespace analysis = aggregate::detail::analysis;

// Contacts within this of centre distance 2.
constexpr double contact_tolerance = 1e-9;

GrowthSettings settings(Model m, std::int32_t npart, std::int32_t seed = 12345) {
  GrowthSettings s;
  s.model = m;
  s.npart = npart;
  s.seed = seed;
  if (m == Model::dlca || m == Model::rlca) s.volume_fraction = npart < 1000 ? 1e-2 : 1e-3;
  if (m == Model::rlca) s.sticking = 0.1;
  return s;
}

std::vector<PointD> grown(const GrowthSettings& s, aggregate::Events* events = nullptr) {
  std::vector<PointD> out(static_cast<std::size_t>(s.npart));
  const aggregate::Error e = growth::grow(s, out, events);
  EXPECT_FALSE(e) << e.message;
  return out;
}

analysis::QualityRecord examine(const std::vector<PointD>& p) {
  std::vector<analysis::Vec3> v;
  for (const PointD& q : p) v.push_back({q.x, q.y, q.z});
  return analysis::quality(v, std::nullopt, contact_tolerance);
}

bool same_bits(const std::vector<PointD>& a, const std::vector<PointD>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PointD)) == 0;
}

std::string label(const GrowthSettings& s) {
  return std::string(growth::model_name(s.model)) + " N " + std::to_string(s.npart);
}

// Every monomer touches another within the tolerance, no pair overlaps, and
// the contacts form one tree: N - 1 of them, one piece. No model makes a
// loop: each contact joins two clusters that were apart, and a second pair
// at contact in the same instant has probability zero.
TEST(GrowthModels, ContactsNoOverlapAndATreeAtEverySize) {
  const struct {
    Model model;
    std::vector<std::int32_t> sizes;
  } cases[] = {
      {Model::bpca, {1, 2, 3, 40, 1000, 10000}},
      {Model::bcca, {2, 3, 5, 7, 100, 1000, 1024, 10000}},
      {Model::dla, {2, 3, 40, 1000, 10000}},
      {Model::dlca, {2, 3, 40, 500, 2000}},
      {Model::rlca, {2, 40, 500}},
  };
  for (const auto& c : cases) {
    for (const std::int32_t n : c.sizes) {
      const GrowthSettings s = settings(c.model, n);
      const std::vector<PointD> p = grown(s);
      const analysis::QualityRecord q = examine(p);
      SCOPED_TRACE(label(s));
      EXPECT_EQ(q.verdict, "ok");
      EXPECT_EQ(q.pieces, 1);
      EXPECT_EQ(q.contact_pairs, n - 1);
      EXPECT_EQ(q.overlapping_pairs, 0);
      if (n > 1) {
        EXPECT_LE(q.max_contact_error, contact_tolerance);
        EXPECT_GE(q.min_distance, 2.0 - contact_tolerance);
      }
      // Centred on the centre of mass.
      EXPECT_NEAR(q.centroid.x, 0.0, 1e-9 * (1 + q.rg));
      EXPECT_NEAR(q.centroid.z, 0.0, 1e-9 * (1 + q.rg));
    }
  }
}

// BCCA pairs floor(n/2) and ceil(n/2) monomers at every level: each range
// of the recursion is one cluster, its halves touching at exactly one pair.
TEST(GrowthModels, BallisticClustersPairHalvesAtEveryLevel) {
  for (const std::int32_t n : {13, 100, 301}) {
    const std::vector<PointD> p = grown(settings(Model::bcca, n));
    std::vector<std::pair<int, int>> contacts;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y, dz = p[i].z - p[j].z;
        if (std::fabs(std::sqrt(dx * dx + dy * dy + dz * dz) - 2.0) <= contact_tolerance) {
          contacts.emplace_back(i, j);
        }
      }
    }
    ASSERT_EQ(static_cast<int>(contacts.size()), n - 1);
    std::vector<std::pair<int, int>> ranges{{0, n}};
    while (!ranges.empty()) {
      const int lo = ranges.back().first, hi = ranges.back().second;
      ranges.pop_back();
      if (hi - lo < 2) continue;
      const int mid = lo + (hi - lo) / 2;
      const auto across = std::count_if(contacts.begin(), contacts.end(), [&](auto c) {
        return c.first >= lo && c.first < mid && c.second >= mid && c.second < hi;
      });
      EXPECT_EQ(across, 1) << "n " << n << " range " << lo << ".." << hi;
      ranges.push_back({lo, mid});
      ranges.push_back({mid, hi});
    }
  }
}

TEST(GrowthModels, SameSeedSameBitsOtherSeedOtherAggregate) {
  for (const Model m : {Model::bpca, Model::bcca, Model::dla, Model::dlca, Model::rlca}) {
    const GrowthSettings s = settings(m, 300, 7);
    SCOPED_TRACE(label(s));
    const std::vector<PointD> a = grown(s);
    EXPECT_TRUE(same_bits(a, grown(s)));
    EXPECT_TRUE(same_bits(a, grown(settings(m, 300, -7))));
    EXPECT_FALSE(same_bits(a, grown(settings(m, 300, 8))));
  }
}

// Builds share nothing: the same aggregates grown at once on several
// threads, each its own model, as one by one.
TEST(GrowthModels, BuildsOnOtherThreadsChangeNothing) {
  const std::vector<GrowthSettings> all = {settings(Model::bpca, 3000), settings(Model::bcca, 5000),
                                           settings(Model::dla, 3000), settings(Model::dlca, 1500),
                                           settings(Model::rlca, 400)};
  std::vector<std::vector<PointD>> alone;
  for (const GrowthSettings& s : all) alone.push_back(grown(s));
  std::vector<std::vector<PointD>> together(all.size() * 2);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] {
      const GrowthSettings& s = all[i % all.size()];
      together[i].resize(static_cast<std::size_t>(s.npart));
      if (growth::grow(s, together[i])) together[i].clear();
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < together.size(); ++i) {
    EXPECT_TRUE(same_bits(alone[i % all.size()], together[i])) << label(all[i % all.size()]);
  }
}

// RLCA is DLCA with a sticking probability: at probability 1 it is DLCA,
// draw for draw.
TEST(GrowthModels, ReactionLimitedAtCertainStickingIsDiffusionLimited) {
  GrowthSettings r = settings(Model::rlca, 400);
  r.sticking = 1.0;
  const GrowthSettings d = settings(Model::dlca, 400);
  EXPECT_TRUE(same_bits(grown(r), grown(d)));
  r.sticking = 0.2;
  EXPECT_FALSE(same_bits(grown(r), grown(d)));
}

// The box given by its side is the box of the volume fraction it holds.
TEST(GrowthModels, BoxBySideOrByVolumeFraction) {
  const GrowthSettings by_fraction = settings(Model::dlca, 500);
  GrowthSettings by_side = by_fraction;
  by_side.volume_fraction = 0.3;  // not read when the side is given
  by_side.box_side = growth::box_side_of(by_fraction);
  EXPECT_NEAR(growth::volume_fraction_of(by_side), by_fraction.volume_fraction, 1e-15);
  EXPECT_TRUE(same_bits(grown(by_fraction), grown(by_side)));
  // 500 monomers fill 2094 of a box of side 16 (4096): half, refused.
  by_side.box_side = 16.0;
  EXPECT_NEAR(growth::volume_fraction_of(by_side), 500 * 4.0 * M_PI / 3.0 / 4096.0, 1e-12);
  EXPECT_EQ(growth::check(by_side).code, growth::growth_setting);
}

struct Recorder : aggregate::Events {
  std::vector<aggregate::Progress> seen;
  std::int64_t throw_at = -1;
  void progress(const aggregate::Progress& p) override {
    seen.push_back(p);
    if (p.merges == throw_at) throw std::runtime_error("stop");
  }
};

TEST(GrowthModels, ProgressAfterEveryMergeAndAStopLeavesNothingBehind) {
  for (const Model m : {Model::bpca, Model::bcca, Model::dla, Model::dlca, Model::rlca}) {
    const GrowthSettings s = settings(m, 200);
    SCOPED_TRACE(label(s));
    Recorder r;
    const std::vector<PointD> whole = grown(s, &r);
    ASSERT_EQ(r.seen.size(), 199u);
    for (std::size_t i = 0; i < r.seen.size(); ++i) {
      EXPECT_EQ(r.seen[i].merges, static_cast<std::int64_t>(i) + 1);
      EXPECT_EQ(r.seen[i].npart, 200);
      if (i > 0) {
        EXPECT_GE(r.seen[i].largest, r.seen[i - 1].largest);
      }
    }
    EXPECT_EQ(r.seen.back().largest, 200);
    Recorder stop;
    stop.throw_at = 50;
    std::vector<PointD> out(200);
    EXPECT_THROW(growth::grow(s, out, &stop), std::runtime_error);
    EXPECT_EQ(stop.seen.size(), 50u);
    EXPECT_TRUE(same_bits(whole, grown(s)));
  }
}

TEST(GrowthModels, RefusesSettingsOutOfRangeNamingThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto with = [](Model m, auto change) {
    GrowthSettings s = settings(m, 100);
    change(s);
    return s;
  };
  const struct {
    GrowthSettings s;
    aggregate::Errc code;
    std::string names;
  } cases[] = {
      {with(Model::bpca, [](auto& s) { s.npart = 0; }), aggregate::Errc::npart, "npart = 0"},
      {with(Model::dlca, [](auto& s) { s.npart = 80001; }), aggregate::Errc::npart,
       "npart = 80001"},
      {with(Model::bcca, [](auto& s) { s.model = static_cast<Model>(9); }), growth::growth_setting,
       "model = 9"},
      {with(Model::dla, [](auto& s) { s.step = 0; }), growth::growth_setting, "step = 0"},
      {with(Model::dlca, [](auto& s) { s.step = 2.5; }), growth::growth_setting, "step = 2.5"},
      {with(Model::dlca, [](auto& s) { s.volume_fraction = 0; }), growth::growth_setting,
       "volume_fraction = 0"},
      {with(Model::dlca, [](auto& s) { s.volume_fraction = -1e-3; }), growth::growth_setting,
       "volume_fraction = -0.001"},
      {with(Model::rlca, [](auto& s) { s.volume_fraction = 0.38; }), growth::growth_setting,
       "volume_fraction = 0.38"},
      {with(Model::dlca, [&](auto& s) { s.volume_fraction = nan; }), growth::growth_setting,
       "volume_fraction = nan"},
      {with(Model::rlca, [](auto& s) { s.sticking = 0; }), growth::growth_setting, "sticking = 0"},
      {with(Model::rlca, [](auto& s) { s.sticking = 1.5; }), growth::growth_setting,
       "sticking = 1.5"},
      {with(Model::rlca, [&](auto& s) { s.sticking = nan; }), growth::growth_setting,
       "sticking = nan"},
      {with(Model::dlca, [](auto& s) { s.box_side = 6; }), growth::growth_setting,
       "box_side = 6: the box is too small"},
      {with(Model::dlca, [](auto& s) { s.box_side = -1; }), growth::growth_setting,
       "box_side = -1"},
      {with(Model::dlca, [](auto& s) { s.clusters = 0; }), growth::growth_setting, "clusters = 0"},
      {with(Model::rlca, [](auto& s) { s.clusters = 101; }), growth::growth_setting,
       "clusters = 101"},
      {with(Model::dlca, [](auto& s) { s.max_moves = -1; }), growth::growth_setting,
       "max_moves = -1"},
  };
  for (const auto& c : cases) {
    std::vector<PointD> out(200, PointD{5, 5, 5});
    const aggregate::Error e = growth::grow(c.s, out);
    EXPECT_EQ(e.code, c.code) << c.names;
    EXPECT_NE(e.message.find(c.names), std::string::npos) << e.message;
    EXPECT_EQ(growth::check(c.s).message, e.message);
    EXPECT_EQ(out[0].x, 5.0) << "refused settings built nothing";
  }
  // The settings a model does not read are not checked; the edges of the
  // ranges are accepted; the storage must hold the aggregate.
  EXPECT_FALSE(growth::check(with(Model::bpca, [](auto& s) { s.volume_fraction = 0; })));
  EXPECT_FALSE(growth::check(with(Model::dlca, [](auto& s) { s.sticking = 0; })));
  EXPECT_FALSE(growth::check(with(Model::rlca, [](auto& s) { s.sticking = 1; })));
  EXPECT_FALSE(growth::check(with(Model::dla, [](auto& s) { s.step = 2; })));
  EXPECT_FALSE(growth::check(with(Model::dlca, [](auto& s) {
    s.box_side = 100;
    s.volume_fraction = 0;
  })));
  std::vector<PointD> small(99);
  EXPECT_EQ(growth::grow(settings(Model::bpca, 100), small).code, growth::growth_setting);
}

// A box run that cannot finish within its bound ends with an error that
// says so, as does a box too full for random placement.
TEST(GrowthModels, BoxRunsEndAtTheirBoundWithAnError) {
  for (const Model m : {Model::dlca, Model::rlca}) {
    GrowthSettings s = settings(m, 300);
    s.max_moves = 500;
    std::vector<PointD> out(300);
    const aggregate::Error e = growth::grow(s, out);
    EXPECT_EQ(e.code, growth::growth_unfinished);
    EXPECT_NE(e.message.find("clusters left after max_moves = 500 moves"), std::string::npos)
        << e.message;
    s.max_moves = 0;  // the default bound lets it finish
    EXPECT_FALSE(growth::grow(s, out));
  }
  GrowthSettings full = settings(Model::dlca, 3000);
  full.volume_fraction = 0.37;
  std::vector<PointD> out(3000);
  const aggregate::Error e = growth::grow(full, out);
  EXPECT_EQ(e.code, growth::growth_unfinished);
  EXPECT_NE(e.message.find("volume_fraction = 0.37: only"), std::string::npos) << e.message;
}

// Ending at several clusters: that many trees, each whole and in one run of
// the output, largest first, none overlapping another in the frame of the
// box.
TEST(GrowthModels, BoxRunsEndAtTheAskedNumberOfClusters) {
  for (const Model m : {Model::dlca, Model::rlca}) {
    GrowthSettings s = settings(m, 600);
    s.clusters = 12;
    const std::vector<PointD> p = grown(s);
    const analysis::QualityRecord q = examine(p);
    EXPECT_EQ(q.pieces, 12);
    EXPECT_EQ(q.contact_pairs, 600 - 12);
    EXPECT_EQ(q.overlapping_pairs, 0);
    EXPECT_LE(q.max_contact_error, contact_tolerance);
    // The pieces, by union of touching pairs.
    std::vector<int> piece(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) piece[i] = static_cast<int>(i);
    const auto root = [&](int i) {
      while (piece[i] != i) i = piece[i] = piece[piece[i]];
      return i;
    };
    for (std::size_t i = 0; i < p.size(); ++i) {
      for (std::size_t j = i + 1; j < p.size(); ++j) {
        const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y, dz = p[i].z - p[j].z;
        if (dx * dx + dy * dy + dz * dz <= 4.0 + 1e-8)
          piece[root(static_cast<int>(j))] = root(static_cast<int>(i));
      }
    }
    std::vector<int> sizes;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (i == 0 || root(static_cast<int>(i)) != root(static_cast<int>(i - 1))) {
        sizes.push_back(0);
      }
      ++sizes.back();
    }
    EXPECT_EQ(sizes.size(), 12u) << "each cluster in one run";
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
  }
}

}  // namespace
