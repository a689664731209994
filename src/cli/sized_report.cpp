#include "cli/sized_report.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "ensemble/sized_record.h"

namespace aggregate::detail::cli {

namespace {

std::string g(double v, int digits = 6) {
  if (std::isnan(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// The lines of the record that differ from those of equal spheres.
std::string sized_lines(const analysis::SizedRecord& s, const std::string& distribution) {
  const analysis::QualityRecord& q = s.quality;
  const analysis::RadiiRecord& r = s.radii;
  std::ostringstream o;
  auto line = [&](const char* what, const std::string& value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "  %-24s", what);
    o << buf << value << "\n";
  };
  line("radii", "mean " + g(r.mean) + ", geometric mean " + g(r.geometric_mean) +
                    ", sigma_g " + g(r.sigma_g, 4) + ", " + g(r.smallest, 4) + " to " +
                    g(r.largest, 4) + " (monomer radii; mass-weighted Rg, centre of mass)");
  if (std::isfinite(r.ks))
    line("radii against the law", "Kolmogorov-Smirnov D " + g(r.ks, 4) + " against " +
                                      distribution + " (p " + g(r.ks_p, 3) + "; a sample of " +
                                      std::to_string(r.n) + " exceeds " + g(r.ks_bound, 4) +
                                      " with probability " + g(analysis::ks_alpha) + ")");
  line("smallest gap", g(r.min_gap, 8) + " (d - a_i - a_j over pairs)");
  line("overlapping pairs", std::to_string(q.overlapping_pairs) + " (gap below -" + g(q.tol) + ")");
  line("largest contact error", g(q.max_contact_error, 3) + " (|d - a_i - a_j| to the nearest "
                                                            "neighbour by gap)");
  line("pieces", std::to_string(q.pieces) + " (gaps within " + g(q.tol) + ", " +
                     std::to_string(q.contact_pairs) + " pairs)");
  return o.str();
}

// The text: that of equal spheres with its lines of distances and contacts
// replaced by those of the gaps.
std::string sized_text(const SizedReport& r, const analysis::SizedRecord& s) {
  const std::string text = record_text(r.file, s.quality, r.law, r.law_source, r.notes);
  const std::size_t from = text.find("  smallest distance");
  const std::size_t to = text.find("  coordination");
  if (from == std::string::npos || to == std::string::npos) return text;
  return text.substr(0, from) + sized_lines(s, r.distribution) + text.substr(to);
}

std::string sized_json(const SizedReport& r, const analysis::SizedRecord& s) {
  ensemble::Json j;
  j["file"] = r.file;
  if (r.law)
    j["law"] = {{"kf", r.law->kf}, {"df", r.law->df}, {"from", r.law_source}};
  else
    j["law"] = nullptr;
  if (r.law && r.kf_given) {
    j["law"]["kf_convention"] = "radius";
    j["law"]["kf_given"] = *r.kf_given;
  }
  if (r.notes.precision.empty())
    j["precision"] = nullptr;
  else
    j["precision"] = r.notes.precision;
  if (r.monomer_radius) j["monomer_radius"] = *r.monomer_radius;
  const ensemble::Json record = ensemble::sized_record_json(s, r.distribution);
  for (const auto& [k, v] : record.items()) j[k] = v;
  return j.dump();
}

}  // namespace

bool print_sized_report(const SizedReport& r, bool json) {
  std::string problem;
  const analysis::SizedRecord s =
      ensemble::judge_sized(r.centres, r.radii, r.law, r.tol, r.distribution, problem);
  if (!problem.empty()) std::cerr << "aggtool report: " << r.file << ": " << problem << "\n";
  std::cout << (json ? sized_json(r, s) : sized_text(r, s)) << "\n";
  return problem.empty();
}

}  // namespace aggregate::detail::cli
