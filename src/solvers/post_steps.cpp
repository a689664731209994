/*
 * Shrinks aggregates towards their centroid, decides whether a requested overlap keeps the
 * pairwise volume exact, and reads and builds coats. The overlap check scales a trial copy of the
 * centres, turns it into balls and asks for a triple that meets; the same test drives a search for
 * the largest overlap to suggest. Scaling moves centres and leaves radii alone. The functions work
 * from their arguments and share no state.
 */
#include "solvers/post_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/plain_numbers.h"

namespace aggregate::detail::solvers {

namespace {

using analysis::Vec3;

std::vector<Ball> overlapped_balls(std::span<const Vec3> centres, std::span<const double> radii, double c) {
  const std::vector<Vec3> moved = overlapped(centres, c);
  return monomer_balls(moved, radii);
}

bool some_three_meet(std::span<const Vec3> centres, std::span<const double> radii, double c) {
  return !meeting_triples(overlapped_balls(centres, radii, c), 1).empty();
}

std::string fixed6(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

}  // namespace

// With c = 0.1, two centres 2 apart end 1.8 apart, while the centroid stays where it was.
std::vector<Vec3> overlapped(std::span<const Vec3> centres, double c) {
  const Vec3 g = centroid(centres);
  const double s = 1 - c;
  std::vector<Vec3> out;
  out.reserve(centres.size());
  for (const Vec3& p : centres) out.push_back({g.x + s * (p.x - g.x), g.y + s * (p.y - g.y), g.z + s * (p.z - g.z)});
  return out;
}

std::optional<std::string> overlap_refusal(std::span<const Vec3> centres, std::span<const double> radii, double c) {
  // Written as a negated range test so that NaN is refused too.
  if (!(c >= 0 && c < 1)) return "the overlap C must lie in [0, 1) (contacts at 2a (1 - C))";
  if (c == 0) return std::nullopt;
  const auto found = meeting_triples(overlapped_balls(centres, radii, c), 1);
  if (found.empty()) return std::nullopt;
  const Triple& t = found.front();
  std::string why = "monomers " + std::to_string(t.i + 1) + ", " + std::to_string(t.j + 1) + " and " +
                    std::to_string(t.k + 1) + " would share more than a point, where the volume by pairwise "
                    "lenses is no longer exact; ";
  // Also sets up the search below, which needs an overlap of 0 to be free of meeting triples.
  if (some_three_meet(centres, radii, 0)) return why + "three monomers share more than a point already";
  // Overlapping more never parts three monomers that meet: bisect.
  double lo = 0, hi = c;
  // No three meet at lo and some do at hi; 40 halvings bring the two within 1e-12 of each other.
  for (int step = 0; step < 40; ++step) {
    const double mid = 0.5 * (lo + hi);
    (some_three_meet(centres, radii, mid) ? hi : lo) = mid;
  }
  // To 6 decimals, and one step down when the rounding went past the limit.
  double shown = std::round(lo * 1e6) / 1e6;
  // For three touching monomers of radius 1 the limit is 1 - sqrt(3)/2, about 0.1339746. It rounds
  // to 0.133975, which is past the limit, so 0.133974 is shown.
  if (some_three_meet(centres, radii, shown)) shown -= 1e-6;
  return why + "this aggregate takes an overlap of at most " + fixed6(shown);
}

std::optional<Coat> parse_coat(std::string_view text, const std::optional<units::Length>& monomer_radius,
                               std::string& problem) {
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  // Without a colon substr gives the whole text as the kind, so a bare "shell" has to be caught by
  // the colon test.
  if (colon == std::string_view::npos || (kind != "shell" && kind != "sphere")) {
    problem = "'" + std::string(text) + "' is not shell:THICKNESS or sphere:THICKNESS";
    return std::nullopt;
  }
  Coat coat;
  coat.kind = kind == "shell" ? CoatKind::shell : CoatKind::sphere;
  const std::string_view value = text.substr(colon + 1);
  if (const auto plain = plain_real(value)) {
    coat.thickness = *plain;
  } else {
    std::string why;
    const auto length = units::parse_length(value, why);
    if (!length) {
      problem = "the thickness " + why + "; a plain number is in monomer radii";
      return std::nullopt;
    }
    if (!monomer_radius) {
      problem = "a thickness with a unit needs --monomer-radius";
      return std::nullopt;
    }
    // 3 nm on monomers of 15 nm gives 0.2.
    coat.thickness = length->metres / monomer_radius->metres;
  }
  const bool shell = coat.kind == CoatKind::shell;
  if (!std::isfinite(coat.thickness) || coat.thickness < 0 || (shell && coat.thickness == 0)) {
    problem = shell ? "a shell must be thicker than 0" : "the enclosing sphere's margin must not be negative";
    return std::nullopt;
  }
  return coat;
}

std::vector<Ball> monomer_balls(std::span<const Vec3> centres, std::span<const double> radii) {
  std::vector<Ball> balls(centres.size());
  for (std::size_t i = 0; i < centres.size(); ++i) balls[i] = {centres[i], radii[i]};
  return balls;
}

std::vector<Ball> coat_balls(std::span<const Ball> monomers, const Coat& coat) {
  std::vector<Ball> out;
  if (coat.kind == CoatKind::shell) {
    out.reserve(monomers.size());
    for (const Ball& b : monomers) out.push_back({b.c, b.r + coat.thickness});
  } else if (coat.kind == CoatKind::sphere && !monomers.empty()) {
    std::vector<Vec3> centres;
    for (const Ball& b : monomers) centres.push_back(b.c);
    const Vec3 g = centroid(centres);
    double reach = 0;
    // The radius counts as well as the distance: a nearer but larger monomer can reach farther
    // than the outermost centre.
    for (const Ball& b : monomers) reach = std::max(reach, std::sqrt(analysis::distance2(b.c, g)) + b.r);
    out.push_back({g, reach + coat.thickness});
  }
  return out;
}

}  // namespace aggregate::detail::solvers
