#include "cli/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "ensemble/batch.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

std::string g(double v, int digits = 6) {
  if (std::isnan(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

}  // namespace

std::string record_text(const std::string& file, const analysis::QualityRecord& q,
                        const std::optional<analysis::Law>& law, const std::string& law_source,
                        const RecordNotes& notes) {
  const std::string& precision = notes.precision;
  std::ostringstream o;
  auto line = [&](const char* what, const std::string& value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "  %-24s", what);
    o << buf << value << "\n";
  };
  o << file << "\n";
  line("verdict", q.verdict);
  line("monomers", std::to_string(q.n));
  if (!precision.empty()) line("precision", precision + " (from the manifest)");
  if (q.verdict == "non_finite" || q.verdict == "empty" || q.verdict == "bad_tolerance" ||
      q.verdict == "bad_law")
    return o.str();
  line("centroid", g(q.centroid.x) + " " + g(q.centroid.y) + " " + g(q.centroid.z));
  if (notes.monomer_radius)
    line("unit of length", "the file's lengths are in a unit of which a monomer radius is " +
                               g(*notes.monomer_radius) + "; those below in monomer radii");
  line("radius of gyration",
       g(q.rg) + (notes.monomer_radius ? " (" + g(q.rg * *notes.monomer_radius) +
                                             " in the file's unit)"
                                       : ""));
  if (law)
    line("Rg of the law", g(q.rg_law) + " (kf " + g(law->kf) + notes.law_note + ", Df " +
                              g(law->df) + ", from the " + law_source + "); Rg/law " +
                              g(q.rg_over_law));
  line("smallest distance", g(q.min_distance, 8));
  line("overlapping pairs", std::to_string(q.overlapping_pairs) + " (closer than 2 - " +
                                g(q.tol) + ")");
  line("largest contact error", g(q.max_contact_error, 3) + " (|d - 2| to the nearest neighbour)");
  line("pieces", std::to_string(q.pieces) + " (contacts within 2 + " + g(q.tol) + ", " +
                     std::to_string(q.contact_pairs) + " pairs)");
  std::string hist;
  for (std::size_t k = 0; k < q.coordination_histogram.size(); ++k)
    if (q.coordination_histogram[k] > 0)
      hist += (hist.empty() ? "" : ", ") + std::to_string(k) + ": " +
              std::to_string(q.coordination_histogram[k]);
  line("coordination", "mean " + g(q.mean_coordination, 5) + "; monomers by contacts " + hist);
  line("gyration eigenvalues", g(q.gyration_eigenvalues[0]) + " " + g(q.gyration_eigenvalues[1]) +
                                   " " + g(q.gyration_eigenvalues[2]) + "; asphericity " +
                                   g(q.asphericity, 4));
  if (q.fit.valid) {
    line("fractal dimension", g(q.fit.df, 4) + " +- " + g(q.fit.df_stderr, 2) + " (" +
                                  q.fit.method + ", r " + g(q.fit.fit_lo, 4) + " to " +
                                  g(q.fit.fit_hi, 4) + ", " + std::to_string(q.fit.fit_points) +
                                  " points, R^2 " + g(q.fit.r_squared, 4) + ", from " +
                                  std::to_string(q.fit.references) + " monomers)");
    line("prefactor", g(q.fit.kf, 4) + " (N / (Rg/2)^Df with that Df)");
  } else {
    line("fractal dimension", "not estimated (fewer than " +
                                  std::to_string(analysis::min_fit_points) +
                                  " points of the pair count between 4 and Rg)");
  }
  return o.str();
}

namespace {

// Mean and sample standard deviation.
Spread spread_of(const std::vector<double>& v) {
  Spread sp;
  sp.count = static_cast<std::int64_t>(v.size());
  if (v.empty()) return sp;
  double sum = 0;
  for (const double x : v) sum += x;
  sp.mean = sum / static_cast<double>(v.size());
  if (v.size() < 2) return sp;
  double ss = 0;
  for (const double x : v) ss += (x - sp.mean) * (x - sp.mean);
  sp.sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
  return sp;
}

// The seeds and sizes of the options line against the rows: how many are
// there, and the first few that are not.
void count_present(const ManifestData& m, EnsembleSummary& s) {
  const auto options = options_of(m.options_line);
  const auto until = options.find("until_ok");
  if (until != options.end()) s.until_ok = plain_integer(until->second).value_or(0);
  std::string problem;
  const auto list = options.count("seeds") ? SeedList::parse(options.at("seeds"), problem)
                                           : std::nullopt;
  const auto sizes = options.count("npart") ? parse_sizes(options.at("npart"), problem)
                                            : std::nullopt;
  if (!list || !sizes || s.until_ok > 0) return;
  BatchOptions items;
  items.seeds = *list;
  items.settings.npart = sizes->back();
  if (sizes->size() > 1) items.sizes = *sizes;
  std::set<std::int64_t> present;
  const int sc = m.column("seed"), nc = m.column("npart");
  for (const auto& row : m.rows) {
    const auto seed = plain_integer(row[static_cast<std::size_t>(sc)]);
    const auto npart = nc < 0 ? std::optional<std::int64_t>(items.settings.npart)
                              : plain_integer(row[static_cast<std::size_t>(nc)]);
    if (seed && npart)
      if (const auto p = item_of(items, *npart, *seed)) present.insert(*p);
  }
  s.expected = items_of(items);
  s.present = static_cast<std::int64_t>(present.size());
  s.missing_count = s.expected - s.present;
  for (std::int64_t p = 0; p < s.expected && s.missing.size() < 10; ++p)
    if (!present.count(p)) s.missing.push_back(item_name(items, p));
}

}  // namespace

EnsembleSummary summarise(const ManifestData& m, const std::string& path) {
  EnsembleSummary s;
  s.options_line = m.options_line;
  const int vc = m.column("verdict");
  const char* const columns[3] = {"rg_over_law", "df_fit", "mean_coordination"};
  std::vector<double> values[3][2];
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    ++s.aggregates;
    const std::string verdict = vc >= 0 ? m.rows[r][static_cast<std::size_t>(vc)] : "";
    ++s.verdicts[verdict];
    const bool ok = verdict == "ok";
    if (ok) ++s.passing;
    const auto number = [&](const char* column) {
      const CellValue c = number_cell(m, path, r, column);
      if (!c.problem.empty() && s.problems.size() < 20) s.problems.push_back(c.problem);
      return c.value;
    };
    s.merges_not_combined += static_cast<std::int64_t>(number("merges_not_combined").value_or(0));
    s.misfits += static_cast<std::int64_t>(number("misfits").value_or(0));
    for (int k = 0; k < 3; ++k) {
      const std::optional<double> v = number(columns[k]);
      if (!v) continue;
      values[k][0].push_back(*v);
      if (ok) values[k][1].push_back(*v);
    }
  }
  Spread* out[3] = {s.rg_over_law, s.df_fit, s.coordination};
  for (int k = 0; k < 3; ++k)
    for (int p = 0; p < 2; ++p) out[k][p] = spread_of(values[k][p]);
  count_present(m, s);
  return s;
}

std::string summary_text(const std::string& dir, const EnsembleSummary& s) {
  std::ostringstream o;
  o << dir << "\n";
  if (!s.options_line.empty()) o << "  " << s.options_line.substr(2) << "\n";
  o << "  aggregates               " << s.aggregates << ", passing " << s.passing << "\n";
  if (s.until_ok > 0)
    o << "  until ok                 " << std::min(s.passing, s.until_ok) << " of the "
      << s.until_ok << " passing asked for\n";
  else if (s.expected > 0)
    o << "  present                  " << s.present << " of " << s.expected
      << " of the lists\n";
  if (s.missing_count > 0) {
    o << "  missing                  " << s.missing_count << (s.missing_count == 1 ? " aggregate, seed " : " aggregates, seeds ");
    for (std::size_t k = 0; k < s.missing.size(); ++k) o << (k ? ", " : "") << s.missing[k];
    if (s.missing_count > static_cast<std::int64_t>(s.missing.size())) o << ", ...";
    o << "\n";
  }
  for (const auto& [v, n] : s.verdicts) o << "    " << v << ": " << n << "\n";
  o << "  merges not combined      " << s.merges_not_combined << "; monomers that did not fit "
    << s.misfits << "\n";
  o << "                           all aggregates              passing aggregates\n";
  // A spread within rounding of the mean (all aggregates alike) shows as 0.
  auto sd = [](const Spread& sp) {
    return g(std::fabs(sp.sd) <= 1e-12 * std::fabs(sp.mean) ? 0.0 : sp.sd, 3);
  };
  auto row = [&](const char* what, const Spread* sp) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  %-24s %-12s +- %-12s %-12s +- %-12s\n", what,
                  g(sp[0].mean).c_str(), sd(sp[0]).c_str(), g(sp[1].mean).c_str(),
                  sd(sp[1]).c_str());
    o << buf;
  };
  row("Rg / law", s.rg_over_law);
  row("fractal dimension (fit)", s.df_fit);
  row("mean coordination", s.coordination);
  o << "  (mean +- sample standard deviation)\n";
  return o.str();
}

Json summary_json(const EnsembleSummary& s) {
  auto spread = [](const Spread* sp) {
    Json j;
    const char* names[2] = {"all", "passing"};
    for (int p = 0; p < 2; ++p)
      j[names[p]] = {{"count", sp[p].count},
                     {"mean", std::isfinite(sp[p].mean) ? Json(sp[p].mean) : Json(nullptr)},
                     {"sd", std::isfinite(sp[p].sd) ? Json(sp[p].sd) : Json(nullptr)}};
    return j;
  };
  Json j;
  j["options"] = s.options_line.size() > 11 ? s.options_line.substr(11) : "";
  j["aggregates"] = s.aggregates;
  j["passing"] = s.passing;
  if (s.until_ok > 0) {
    j["until_ok"] = s.until_ok;
  } else if (s.expected > 0) {
    j["expected"] = s.expected;
    j["present"] = s.present;
    j["missing_count"] = s.missing_count;
    j["missing"] = s.missing;
  }
  j["verdicts"] = Json::object();
  for (const auto& [v, n] : s.verdicts) j["verdicts"][v] = n;
  j["merges_not_combined"] = s.merges_not_combined;
  j["misfits"] = s.misfits;
  j["rg_over_law"] = spread(s.rg_over_law);
  j["df_fit"] = spread(s.df_fit);
  j["mean_coordination"] = spread(s.coordination);
  return j;
}

}  // namespace aggregate::detail::cli
