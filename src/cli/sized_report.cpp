/*
 * Prints the quality record of a file of spheres with their own radii, as text or JSON.
 * print_sized_report has ensemble::judge_sized work out the record, then hands it to sized_text or
 * sized_json. The text starts as the report of equal spheres from record_text; sized_text finds
 * the lines that do not fit by their labels and puts its own in their place. The JSON is built
 * from the run's details, with the record's fields added last.
 */
#include "cli/sized_report.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "ensemble/sized_record.h"

namespace aggregate::detail::cli {

namespace {

// The coordination line: that of equal spheres with the gaps' tolerance.
std::string coordination_value(const analysis::QualityRecord& q) {
  // The index is a number of contacts and the entry the number of monomers that have it, so {0, 2,
  // 5} gives "1: 2, 2: 5"; counts of zero are left out.
  std::string hist;
  for (std::size_t k = 0; k < q.coordination_histogram.size(); ++k)
    if (q.coordination_histogram[k] > 0)
      hist += (hist.empty() ? "" : ", ") + std::to_string(k) + ": " +
              std::to_string(q.coordination_histogram[k]);
  return "mean " + g(q.mean_coordination, 5) + " (" + std::to_string(q.contact_pairs) +
         " pairs with gaps within " + g(q.tolerances.coordination, 3) + "); monomers by contacts " +
         hist;
}

// The lines of the record that differ from those of equal spheres: the
// radii, and the contacts by gap at the record's three tolerances.
std::string sized_lines(const analysis::SizedRecord& s, const std::string& distribution) {
  const analysis::QualityRecord& q = s.quality;
  const analysis::ContactTolerances& t = q.tolerances;
  const analysis::RadiiRecord& r = s.radii;
  std::ostringstream o;
  auto line = [&](const char* what, const std::string& value) {
    char buf[40];
    // Two spaces and a label padded to 24 start the values after 26 characters, the width to which
    // solid_line spaces its label by hand.
    std::snprintf(buf, sizeof buf, "  %-24s", what);
    o << buf << value << "\n";
  };
  line("radii", "mean " + g(r.mean) + ", geometric mean " + g(r.geometric_mean) +
                    ", sigma_g " + g(r.sigma_g, 4) + ", " + g(r.smallest, 4) + " to " +
                    g(r.largest, 4) + " (monomer radii; mass-weighted Rg, centre of mass)");
  // Without a finite D there is nothing to compare, and the line is left out.
  if (std::isfinite(r.ks))
    line("radii against the law", "Kolmogorov-Smirnov D " + g(r.ks, 4) + " against " +
                                      distribution + " (p " + g(r.ks_p, 3) + "; a sample of " +
                                      std::to_string(r.n) + " exceeds " + g(r.ks_bound, 4) +
                                      " with probability " + g(analysis::ks_alpha) + ")");
  line("smallest gap", g(r.min_gap, 8) + " (d - a_i - a_j over pairs)");
  line("overlapping pairs", std::to_string(q.overlapping_pairs) + " (gap below -" + g(t.connect, 3) + ")");
  line("largest contact error", g(q.max_contact_error, 3) + " (|d - a_i - a_j| to the nearest "
                                                            "neighbour by gap)");
  line("join tolerance", std::isinf(q.join_tolerance)
                             ? "beyond " + g(analysis::join_reach) + " (no tolerance that "
                               "rounding explains makes it one piece)"
                             : g(q.join_tolerance, 3) + " (the pairs with gaps within it make one piece)");
  line("pieces", std::to_string(q.pieces) + " (gaps within " + g(t.connect, 3) + "); " +
                     std::to_string(q.loose_pieces) + " within " + g(t.loose, 3) + " (loose)");
  line("coordination", coordination_value(q));
  return o.str();
}

// The solid spheres' Rg of spheres of their own radii.
std::string solid_line(const analysis::QualityRecord& q) {
  return "  solid-sphere Rg         " + g(q.morphology.rg_solid) +
         " (sqrt(sum m_i (|r_i - c|^2 + 3/5 a_i^2) / M), of the spheres)\n";
}

// The text: that of equal spheres with its lines of the solid spheres' Rg,
// of distances and contacts replaced by those of spheres of their own radii.
std::string sized_text(const SizedReport& r, const analysis::SizedRecord& s) {
  std::string text = record_text(r.file, s.quality, r.options.law, r.law_source, r.notes);
  const std::size_t solid = text.find("  solid-sphere Rg");
  if (solid != std::string::npos) {
    const std::size_t solid_end = text.find('\n', solid);
    // solid_line brings its own line end, so the + 1 skips the old one.
    if (solid_end != std::string::npos)
      text = text.substr(0, solid) + solid_line(s.quality) + text.substr(solid_end + 1);
  }
  // Looked up after the replacement above, which can shift the positions. These labels must match
  // record_text's wording: if either is not found, the text goes out with its lines of distances
  // and contacts unchanged.
  const std::size_t from = text.find("  smallest distance");
  const std::size_t to = text.find("  gyration eigenvalues");
  if (from == std::string::npos || to == std::string::npos) return text;
  return text.substr(0, from) + sized_lines(s, r.distribution) + text.substr(to);
}

std::string sized_json(const SizedReport& r, const analysis::SizedRecord& s) {
  ensemble::Json j;
  j["file"] = r.file;
  const std::optional<analysis::Law>& law = r.options.law;
  if (law)
    j["law"] = {{"kf", law->kf}, {"df", law->df}, {"from", r.law_source}};
  else
    j["law"] = nullptr;
  // Added only to a law that is there, so that a missing one stays null.
  if (law && r.kf_given) {
    j["law"]["kf_convention"] = "radius";
    j["law"]["kf_given"] = *r.kf_given;
  }
  if (r.notes.precision.empty())
    j["precision"] = nullptr;
  else
    j["precision"] = r.notes.precision;
  // Left out when the file gives none, unlike law and precision, which are then written as null.
  if (r.monomer_radius) j["monomer_radius"] = *r.monomer_radius;
  j["tolerances_from"] = r.tolerances_from;
  const ensemble::Json record = ensemble::sized_record_json(s, r.distribution);
  // Copied to the top level, where a field with the same name as one above would replace it.
  for (const auto& [k, v] : record.items()) j[k] = v;
  return j.dump();
}

}  // namespace

bool print_sized_report(const SizedReport& r, bool json) {
  std::string problem;
  const analysis::SizedRecord s =
      ensemble::judge_sized(r.centres, r.radii, r.options, r.distribution, problem);
  // A problem does not stop the report: the record is still printed, and the false result tells
  // the caller.
  if (!problem.empty()) std::cerr << "aggtool report: " << r.file << ": " << problem << "\n";
  std::cout << (json ? sized_json(r, s) : sized_text(r, s)) << "\n";
  return problem.empty();
}

}  // namespace aggregate::detail::cli
