/*
 * Turns one quality record into a readable report, and a batch manifest into summary figures
 * rendered as text or JSON. For a single file, record_text passes one RecordLines through the
 * contact, shape and fit helpers, so the order of its calls is the order of the lines. For a
 * batch, summarise reduces the manifest's rows to an EnsembleSummary, which summary_text and
 * summary_json then read without changing it. The growth law and the ensemble analyses are not set
 * by summarise, so they must be put into the summary before it is rendered. A quantity without a
 * value travels as NaN or an empty optional and ends as "undefined", a JSON null or an omitted
 * entry.
 */
#include "cli/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "cli/analysis_output.h"
#include "ensemble/batch.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::cli {

using namespace ensemble;

// %g drops trailing zeros and counts significant digits, not decimals: at 6 digits 1.799532 gives
// "1.79953" and 1.8 gives "1.8". tolerance_range compares these strings, so a change of format
// also changes when two tolerances count as equal.
std::string g(double v, int digits) {
  if (std::isnan(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

namespace {

// A line of a record: its label in a column of 24, then the value.
class RecordLines {
 public:
  // The value starts after two spaces and the 24 columns of the label. A longer label pushes its
  // value to the right, and one beyond 37 characters is cut by the 40-byte buffer.
  void add(const char* what, const std::string& value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "  %-24s", what);
    o_ << buf << value << "\n";
  }
  // For text without a label, such as the file name at the head, and for taking the finished
  // report.
  std::ostringstream& out() { return o_; }

 private:
  std::ostringstream o_;
};

// The separator goes in front of an item once the result holds text, so {"a", "b"} with ", " gives
// "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : separator) + i;
  return s;
}

// The tolerances, the contacts, the pieces at connect and at loose, and the
// coordination at its own tolerance.
void contact_lines(const analysis::QualityRecord& q, const RecordNotes& notes, RecordLines& l) {
  // Three tolerances are in play, and each line below has to quote the one its number was counted
  // with: connect for overlaps and pieces, loose for loose pieces, coordination for contact pairs.
  const analysis::ContactTolerances& t = q.tolerances;
  l.add("tolerances", "connect " + g(t.connect, 3) + ", coordination " + g(t.coordination, 3) +
                          ", loose " + g(t.loose, 3) +
                          (notes.tolerances.empty() ? "" : " (" + notes.tolerances + ")"));
  // Eight digits, because the distance of touching monomers is close to 2 and the interesting part
  // is the small difference: 1.9998765 would shrink to 1.99988 at the default six.
  l.add("smallest distance", g(q.min_distance, 8));
  // Lengths are in monomer radii, so two touching monomers are 2 apart. With connect 0.001, a pair
  // overlaps below 1.999 and is in contact up to 2.001; anything between is taken as rounding.
  l.add("overlapping pairs", std::to_string(q.overlapping_pairs) + " (closer than 2 - " +
                                 g(t.connect, 3) + ")");
  l.add("largest contact error",
        g(q.max_contact_error, 3) + " (|d - 2| to the nearest neighbour)");
  // An infinite join tolerance means that no value within the searched reach makes the aggregate
  // one piece, so the reach is printed in place of a number.
  l.add("join tolerance", std::isinf(q.join_tolerance)
                              ? "beyond " + g(analysis::join_reach) + " (no tolerance that "
                                "rounding explains makes it one piece)"
                              : g(q.join_tolerance, 3) + " (the pairs within 2 + it make one piece)");
  l.add("pieces", std::to_string(q.pieces) + " (contacts within 2 + " + g(t.connect, 3) + "); " +
                      std::to_string(q.loose_pieces) + " within 2 + " + g(t.loose, 3) + " (loose)");
  // The index of the histogram is the number of contacts and the entry the number of monomers
  // having it. Empty entries are skipped: {0, 2, 5} becomes "1: 2, 2: 5".
  std::string hist;
  for (std::size_t k = 0; k < q.coordination_histogram.size(); ++k)
    if (q.coordination_histogram[k] > 0)
      hist += (hist.empty() ? "" : ", ") + std::to_string(k) + ": " +
              std::to_string(q.coordination_histogram[k]);
  l.add("coordination", "mean " + g(q.mean_coordination, 5) + " (" +
                            std::to_string(q.contact_pairs) + " pairs within 2 + " +
                            g(t.coordination, 3) + "); monomers by contacts " + hist);
}

// The gyration tensor's shape and the plateau of the local slope, with
// what they were judged against.
void shape_lines(const analysis::QualityRecord& q, RecordLines& l) {
  const analysis::Morphology& m = q.morphology;
  l.add("gyration eigenvalues", g(q.gyration_eigenvalues[0]) + " " + g(q.gyration_eigenvalues[1]) +
                                    " " + g(q.gyration_eigenvalues[2]) + "; kappa2 " + g(m.kappa2, 4));
  // Spells out an infinite ratio, which g would print as "inf"; NaN still becomes "undefined".
  const auto ratio = [](double v) { return std::isinf(v) ? std::string("infinite") : g(v, 4); };
  // A finite bound means the elongation was judged, and the bound is shown. Without one, a finite
  // Rg of the law shows that a law was given, so the limits of size and Df explain why the shape
  // was not judged. With neither, no remark is added.
  l.add("eigenvalue ratios", "A13 " + ratio(m.ratios.a13) + ", A12 " + ratio(m.ratios.a12) +
                                 ", A23 " + ratio(m.ratios.a23) +
                                 (std::isfinite(m.a13_bound)
                                      ? " (elongated beyond A13 " + g(m.a13_bound, 3) + ")"
                                  : std::isfinite(q.rg_law)
                                      ? " (the shape is judged from " +
                                            std::to_string(analysis::min_morphology_monomers) +
                                            " monomers and Df " + g(analysis::lowest_judged_df) +
                                            " on)"
                                      : ""));
  // Without plateau points the mean, range and drift have nothing behind them, so the whole line
  // is left out.
  if (m.plateau_points == 0) return;
  l.add("local slope plateau",
        "r " + g(m.plateau_lo, 4) + " to " + g(m.plateau_hi, 4) + ": " +
            std::to_string(m.plateau_points) + " points, mean " + g(m.plateau_mean, 3) +
            ", drift " + g(m.plateau_drift, 2) +
            (std::isfinite(m.typical_drift)
                 ? " (cluster-cluster aggregates of the law's Df: " + g(m.typical_drift, 2) + ")"
                 : ""));
}

void fit_lines(const analysis::QualityRecord& q, RecordLines& l) {
  const analysis::FractalFit& f = q.fit;
  // An invalid fit ends the section here, so that no prefactor or residuals are printed from a Df
  // that was not estimated.
  if (!f.valid) {
    l.add("fractal dimension", "not estimated (fewer than " +
                                   std::to_string(analysis::min_fit_points) +
                                   " points of the pair count between 4 and Rg)");
    return;
  }
  l.add("fractal dimension", "Df " + g(f.df, 4) + " (the fit's standard error " +
                                 g(f.df_stderr, 2) + "; " + f.method + ", r " + g(f.fit_lo, 4) +
                                 " to " + g(f.fit_hi, 4) + ", " + std::to_string(f.fit_points) +
                                 " points, R^2 " + g(f.r_squared, 4) + ", from " +
                                 std::to_string(f.references) + " monomers)");
  // Rg/2 is Rg in monomer diameters, since Rg is in radii. For N = 100, Rg = 10 and Df = 2 the
  // prefactor is 100 / 5^2 = 4. It follows from the fitted Df and is not a second fitted quantity.
  l.add("prefactor", "kf " + g(f.kf, 4) + " (derived from that Df: N / (Rg/2)^Df)");
  // The largest deviation counts by size, whatever its sign: residuals 0.02 and -0.05 give 0.05.
  // As they are differences of natural logarithms, 0.05 is a deviation of about 5 % in the pair
  // count.
  double largest = 0;
  for (const double r : f.residuals) largest = std::max(largest, std::fabs(r));
  if (!f.residuals.empty())
    l.add("fit residuals", "largest |ln n - ln fit| " + g(largest, 2) + " over the " +
                               std::to_string(f.residuals.size()) + " points");
}

// What the verdict means, and for ok what was not judged: the law and the
// shape without a law, the shape of a small aggregate or a law below the
// Df the bounds were measured from.
std::string meaning_text(const analysis::QualityRecord& q, bool law) {
  std::string m(analysis::verdict_meaning(q.verdict));
  // Other verdicts already say what is wrong; the remarks below only limit what an "ok" covers.
  if (q.verdict != "ok") return m;
  // This test has to come before the one for the bound: without a law, "see below" would point to
  // the eigenvalue line, which gives its reason only when the law's Rg is finite.
  if (!law) return m + " (no law given: only the contacts were judged)";
  if (!std::isfinite(q.morphology.a13_bound)) return m + " (the shape was not judged, see below)";
  return m;
}

}  // namespace

std::string record_text(const std::string& file, const analysis::QualityRecord& q,
                        const std::optional<analysis::Law>& law, const std::string& law_source,
                        const RecordNotes& notes) {
  RecordLines l;
  l.out() << file << "\n";
  l.add("verdict", q.verdict);
  l.add("meaning", meaning_text(q, law.has_value()));
  if (q.findings.size() > 1) l.add("findings", joined(q.findings, ", "));
  l.add("monomers", std::to_string(q.n));
  if (!notes.precision.empty()) l.add("precision", notes.precision + " (from the manifest)");
  // These verdicts end the report after the count and the precision. The measured quantities that
  // follow are not printed for such input, and contact_lines, shape_lines and fit_lines are not
  // reached.
  if (q.verdict == "non_finite" || q.verdict == "empty" || q.verdict == "bad_tolerance" ||
      q.verdict == "bad_law")
    return l.out().str();
  l.add("centroid", g(q.centroid.x) + " " + g(q.centroid.y) + " " + g(q.centroid.z));
  if (notes.monomer_radius)
    l.add("unit of length", "the file's lengths are in a unit of which a monomer radius is " +
                                g(*notes.monomer_radius) + "; those below in monomer radii");
  // The record's Rg is in monomer radii, so multiplying by the file's monomer radius goes back to
  // the file's unit: 9.8 with a radius of 0.5 is 4.9.
  l.add("radius of gyration",
        g(q.rg) + (notes.monomer_radius ? " (" + g(q.rg * *notes.monomer_radius) +
                                              " in the file's unit)"
                                        : ""));
  // The 3/5 is the squared radius of gyration of a solid sphere of radius 1 about its own centre,
  // added to that of the centres. It matters for small aggregates: Rg 10 becomes 10.03, but a
  // single monomer goes from 0 to 0.775.
  l.add("solid-sphere Rg", g(q.morphology.rg_solid) + " (sqrt(Rg^2 + 3/5), of the spheres)");
  if (law)
    l.add("Rg of the law", g(q.rg_law) + " (kf " + g(law->kf) + notes.law_note + ", Df " +
                               g(law->df) + ", from the " + law_source + "); Rg/law " +
                               g(q.rg_over_law));
  contact_lines(q, notes, l);
  shape_lines(q, l);
  fit_lines(q, l);
  return l.out().str();
}

namespace {

// Mean and sample standard deviation.
Spread spread_of(const std::vector<double>& v) {
  // A Spread starts with NaN for both figures, and the early returns leave them so: no values give
  // no mean, and a single value gives a mean but no deviation.
  Spread sp;
  sp.count = static_cast<std::int64_t>(v.size());
  if (v.empty()) return sp;
  double sum = 0;
  for (const double x : v) sum += x;
  sp.mean = sum / static_cast<double>(v.size());
  if (v.size() < 2) return sp;
  double ss = 0;
  for (const double x : v) ss += (x - sp.mean) * (x - sp.mean);
  // Divides by n - 1, hence the need for two values. For 1, 2 and 3 the mean is 2, the sum of
  // squares 2 and the deviation sqrt(2 / 2) = 1.
  sp.sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
  return sp;
}

// The seeds and sizes of the options line against the rows: how many are
// there, and the first few that are not.
void count_present(const ManifestData& m, EnsembleSummary& s) {
  const auto options = options_of(m.options_line);
  const auto until = options.find("until_ok");
  // A value that is not a plain integer becomes 0, which is treated like an absent option.
  if (until != options.end()) s.until_ok = plain_integer(until->second).value_or(0);
  std::string problem;
  const auto list = options.count("seeds") ? SeedList::parse(options.at("seeds"), problem)
                                           : std::nullopt;
  const auto sizes = options.count("npart") ? parse_sizes(options.at("npart"), problem)
                                            : std::nullopt;
  // Leaves expected at 0 when the seeds or sizes are absent or unreadable, or when the batch asked
  // for a number of passing aggregates. presence_lines and summary_json take that 0 as "no lists
  // to compare with".
  if (!list || !sizes || s.until_ok > 0) return;
  BatchOptions items;
  items.seeds = *list;
  // The size list is filled only when there are several sizes. Sizes 100 and 200 give npart 200
  // and both in sizes; a single size 100 gives npart 100 and leaves sizes as it was. This npart
  // also stands in for the rows of a manifest without an npart column.
  items.settings.npart = sizes->back();
  if (sizes->size() > 1) items.sizes = *sizes;
  // Holds positions in the batch's list, not seeds, because one seed can occur with several sizes.
  // As a set it counts repeated rows for the same item once.
  std::set<std::int64_t> present;
  const int sc = m.column("seed"), nc = m.column("npart");
  for (const auto& row : m.rows) {
    const auto seed = plain_integer(row[static_cast<std::size_t>(sc)]);
    const auto npart = nc < 0 ? std::optional<std::int64_t>(items.settings.npart)
                              : plain_integer(row[static_cast<std::size_t>(nc)]);
    // Rows whose seed or size is not an integer, or for which item_of finds no position, do not
    // count as present.
    if (seed && npart)
      if (const auto p = item_of(items, *npart, *seed)) present.insert(*p);
  }
  s.expected = items_of(items);
  s.present = static_cast<std::int64_t>(present.size());
  s.missing_count = s.expected - s.present;
  // Walks the positions in list order and stops at ten names, while missing_count keeps the full
  // number: with 60 expected and 45 present it is 15, and presence_lines ends the ten names with
  // "...".
  for (std::int64_t p = 0; p < s.expected && s.missing.size() < 10; ++p)
    if (!present.count(p)) s.missing.push_back(item_name(items, p));
}

}  // namespace

EnsembleSummary summarise(const ManifestData& m, const std::string& path) {
  EnsembleSummary s;
  s.options_line = m.options_line;
  const int vc = m.column("verdict");
  // The order of these columns ties three places together: index k here, in values and in the out
  // array below must mean the same quantity.
  const char* const columns[3] = {"rg_over_law", "df_fit", "mean_coordination"};
  // First index the column, second the group: 0 for all aggregates, 1 for those with verdict "ok".
  // A passing row is entered in both.
  std::vector<double> values[3][2];
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    ++s.aggregates;
    // Without a verdict column the rows are counted under an empty verdict and none of them
    // passes.
    const std::string verdict = vc >= 0 ? m.rows[r][static_cast<std::size_t>(vc)] : "";
    ++s.verdicts[verdict];
    const bool ok = verdict == "ok";
    if (ok) ++s.passing;
    // Reads one cell of the current row. A cell with a problem is noted with the message that
    // number_cell made for it, up to 20 messages from this loop, so that a damaged column does not
    // flood the list.
    const auto number = [&](const char* column) {
      const CellValue c = number_cell(m, path, r, column);
      if (!c.problem.empty() && s.problems.size() < 20) s.problems.push_back(c.problem);
      return c.value;
    };
    // A cell without a value adds 0 to these totals.
    s.merges_not_combined += static_cast<std::int64_t>(number("merges_not_combined").value_or(0));
    s.misfits += static_cast<std::int64_t>(number("misfits").value_or(0));
    // fmin and fmax leave out a row without a tolerance (NaN).
    const double tol = number("tol").value_or(NAN);
    // Both limits start as NaN, and fmin and fmax return the other argument then, so the first
    // number replaces it. They stay NaN when no row has a tolerance, which tolerance_range and
    // summary_json test for.
    s.tol_min = std::fmin(s.tol_min, tol), s.tol_max = std::fmax(s.tol_max, tol);
    for (int k = 0; k < 3; ++k) {
      const std::optional<double> v = number(columns[k]);
      // A missing value leaves out this column only, not the row, so the three spreads can have
      // different counts.
      if (!v) continue;
      values[k][0].push_back(*v);
      if (ok) values[k][1].push_back(*v);
    }
  }
  // Each entry points to a pair of Spreads in the summary, all and then passing, so the loop fills
  // the summary in place.
  Spread* out[3] = {s.rg_over_law, s.df_fit, s.coordination};
  for (int k = 0; k < 3; ++k)
    for (int p = 0; p < 2; ++p) out[k][p] = spread_of(values[k][p]);
  count_present(m, s);
  const auto options = options_of(m.options_line);
  if (const auto t = options.find("tol"); t != options.end()) s.tol_option = t->second;
  // Shares the list of problems with the loop above, so messages about cells come before those of
  // the fits.
  s.fits = manifest_fits(m, path, s.problems);
  return s;
}

namespace {

// How many of the lists are there, and which are missing.
void presence_lines(const EnsembleSummary& s, std::ostringstream& o) {
  o << "  aggregates               " << s.aggregates << ", passing " << s.passing << "\n";
  // A batch run until enough aggregates pass is measured against that number instead of the lists.
  // The minimum caps the count: 23 passing with 20 asked for reads "20 of the 20".
  if (s.until_ok > 0)
    o << "  until ok                 " << std::min(s.passing, s.until_ok) << " of the "
      << s.until_ok << " passing asked for\n";
  else if (s.expected > 0)
    o << "  present                  " << s.present << " of " << s.expected
      << " of the lists\n";
  if (s.missing_count > 0) {
    o << "  missing                  " << s.missing_count << (s.missing_count == 1 ? " aggregate, seed " : " aggregates, seeds ");
    for (std::size_t k = 0; k < s.missing.size(); ++k) o << (k ? ", " : "") << s.missing[k];
    // The list of names is cut short by count_present, so the dots show that the count is larger
    // than what is listed.
    if (s.missing_count > static_cast<std::int64_t>(s.missing.size())) o << ", ...";
    o << "\n";
  }
}

// "0.00088 to 0.0013 (derived from each aggregate's rounding)".
std::string tolerance_range(const EnsembleSummary& s) {
  // No row had a tolerance; the empty text makes summary_text omit the line.
  if (!std::isfinite(s.tol_min)) return "";
  std::string range = g(s.tol_min, 2);
  // Compares the rounded texts, not the numbers: 0.00131 and 0.00134 both read "0.0013" and are
  // shown as one value, while 0.00088 and 0.0013 are shown as a range.
  if (g(s.tol_max, 2) != range) range += " to " + g(s.tol_max, 2);
  const bool derived = s.tol_option == "derived";
  return "connect " + range + (derived ? " (derived from each aggregate's rounding)"
                                       : " (one tolerance, given: tol=" + s.tol_option + ")");
}

// "1.7995 [1.7990, 1.8001], kf 4.502 [4.498, 4.506] (60 aggregates)".
std::string law_text(const analysis::LawFit& f) {
  // The number of points is still given, as a hint at why there is no fit.
  if (!f.valid) return "no fit (" + std::to_string(f.points) + " aggregates)";
  return "Df " + g(f.df, 5) + " [" + g(f.df_low, 5) + ", " + g(f.df_high, 5) + "], kf " +
         g(f.kf, 4) + " [" + g(f.kf_low, 4) + ", " + g(f.kf_high, 4) + "] (" +
         std::to_string(f.points) + " aggregates)";
}

// "mean 1.790 [1.780, 1.800], s.d. 0.03, 1.720 to 1.850 (20)", with that
// many decimals.
std::string sample_text(const analysis::SampleSummary& v, int decimals = 3) {
  if (v.count == 0) return "none";
  // Fixed decimals keep the mean, its interval and the extremes comparable digit by digit, where g
  // would drop trailing zeros. Infinities also read "undefined" here, unlike in g. The deviation
  // goes through g, as its first significant digits matter more than its decimals.
  const auto f = [&](double x) {
    if (!std::isfinite(x)) return std::string("undefined");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return std::string(buf);
  };
  return "mean " + f(v.mean) + " [" + f(v.mean_low) + ", " + f(v.mean_high) + "], s.d. " +
         g(v.sd, 2) + ", " + f(v.min) + " to " + f(v.max) + " (" + std::to_string(v.count) + ")";
}

// "alpha 1.057 [1.052, 1.063]" of an area law's JSON, "1.664 +- 0.018" of a
// ratio's (mean and the standard error of the mean).
std::string analysis_cell(const Json& e, const char* key, const char* part) {
  // A JSON null stands for an undefined figure, so whatever is not a number is shown as such
  // instead of being converted.
  const auto n = [](const Json& v) { return v.is_number() ? g(v.get<double>(), 4) : std::string("undefined"); };
  if (!e.is_object()) return "none";
  // The key is turned into a string because comparing two char pointers would compare addresses.
  // Only the area law uses part: "alpha" selects the members alpha, alpha_low and alpha_high.
  if (std::string(key) == "area_law") {
    const Json& a = e["area_law"];
    if (!a["valid"].get<bool>()) return "no fit (3 sizes needed)";
    const std::string p = part;
    return n(a[p]) + " [" + n(a[p + "_low"]) + ", " + n(a[p + "_high"]) + "]";
  }
  const Json& r = e[key];
  // A ratio without samples has no mean to show. With samples but no numeric standard error, the
  // mean is still printed, followed by "+- undefined".
  if (r["count"].get<std::int64_t>() == 0) return "none";
  return n(r["mean"]) + " +- " + (r["standard_error"].is_number() ? g(r["standard_error"].get<double>(), 2) : "undefined");
}

// The ensemble quantities of docs/analysis.md, all and passing aggregates.
void analysis_lines(const ensemble::AllAndPassing<Json>& a, std::ostringstream& o) {
  const std::pair<const char*, const char*> rows[] = {
      {"area_law", "alpha"}, {"area_law", "ka"}, {"length_3d_over_2rg", ""},
      {"length_projected_over_2rg", ""}, {"rh_over_rg_kirkwood_riseman", ""},
      {"rh_over_rg_hubbard_douglas", ""}};
  // These labels are matched to rows by position, so an entry added, removed or moved in one array
  // needs the same change in the other.
  const char* names[] = {"area law alpha", "area law k_a", "L_max/(2 Rg), 3D", "L_max/(2 Rg), projected",
                         "R_h/Rg, Kirkwood-Riseman", "R_h/Rg, Hubbard-Douglas"};
  o << "  ensemble analyses        all aggregates              passing aggregates\n";
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  %-24s %-27s %s\n", names[k],
                  analysis_cell(a.all, rows[k].first, rows[k].second).c_str(),
                  analysis_cell(a.passing, rows[k].first, rows[k].second).c_str());
    o << buf;
  }
  // The counts in the note come from the area law of all aggregates, not of the passing ones.
  // Without that object a null takes its place and the note leaves the counts out.
  const Json& law = a.all.is_object() ? a.all["area_law"] : Json();
  o << "  (N = k_a (A_a/A_p)^alpha, A_p = pi a^2, with 95 % intervals"
    << (law.is_object() ? ", " + law["aggregates"].dump() + " aggregates of " + law["sizes"].dump() +
                              (law["sizes"] == 1 ? " size" : " sizes") : "")
    << "; ratios: mean +- standard error of the mean, Rg of the centres; see docs/analysis.md)\n";
}

// A line of all aggregates and one of the passing ones; one line when
// every aggregate passes.
void all_and_passing(const EnsembleSummary& s, const char* label, const std::string& all,
                     const std::string& passing, std::ostringstream& o) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "  %-24s ", label);
  // With equal counts the two groups are the same aggregates, so a second line would repeat the
  // first.
  if (s.passing == s.aggregates) {
    o << buf << all << " (every aggregate passes)\n";
    return;
  }
  // The 27 spaces are the two of the indent, the 24 of the label and the one after it, so
  // "passing:" stands under "all:".
  o << buf << "all: " << all << "\n" << std::string(27, ' ') << "passing: " << passing << "\n";
}

// The fits of the ensemble: the Df of the aggregates, the law across
// sizes and along particle-cluster files' growth, the analyses' fits.
void fit_summary_lines(const EnsembleSummary& s, std::ostringstream& o) {
  all_and_passing(s, "Df of each aggregate", sample_text(s.fits.df.all), sample_text(s.fits.df.passing), o);
  o << "                           (mean [its 95 % interval], sample s.d., least to largest (count))\n";
  if (s.fits.law) {
    const std::string label = "law across " + std::to_string(s.fits.sizes) + " sizes";
    all_and_passing(s, label.c_str(), law_text(s.fits.law->all), law_text(s.fits.law->passing), o);
    o << "                           (N = kf (Rg/2)^Df through one point per aggregate; 95 % "
         "intervals)\n";
  }
  // Unlike the fits above, this one is present only if the caller supplied it. It is printed with
  // four decimals instead of the default three.
  if (s.growth)
    o << "  law along the growth     Df " << sample_text(s.growth->df, 4) << "\n"
      << "                           kf " << sample_text(s.growth->kf, 4) << "\n"
      << "                           (each particle-cluster file's first k monomers, "
      << s.growth->fitted << " of " << s.growth->files << " files fitted)\n";
  if (s.analyses) analysis_lines(*s.analyses, o);
}

}  // namespace

std::string summary_text(const std::string& dir, const EnsembleSummary& s) {
  std::ostringstream o;
  o << dir << "\n";
  // Drops the first two characters of the manifest's line, so a line that is not empty must have
  // at least two. summary_json cuts 11 from the same line; both depend on how that line begins.
  if (!s.options_line.empty()) o << "  " << s.options_line.substr(2) << "\n";
  presence_lines(s, o);
  for (const auto& [v, n] : s.verdicts) o << "    " << v << ": " << n << "\n";
  if (const std::string t = tolerance_range(s); !t.empty())
    o << "  tolerances               " << t << "\n";
  o << "  merges not combined      " << s.merges_not_combined << "; monomers that did not fit "
    << s.misfits << "\n";
  o << "                           all aggregates              passing aggregates\n";
  // A spread within rounding of the mean (all aggregates alike) shows as 0.
  auto sd = [](const Spread& sp) {
    // The limit is relative to the mean: for a mean of 2, a deviation of 4e-16 is below 2e-12 and
    // prints as 0. A NaN fails the comparison and stays "undefined", so a single aggregate is not
    // shown as having no spread.
    return g(std::fabs(sp.sd) <= 1e-12 * std::fabs(sp.mean) ? 0.0 : sp.sd, 3);
  };
  // Takes the pair of Spreads of one quantity, all first and passing second, in the order of the
  // heading printed above.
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
  fit_summary_lines(s, o);
  return o.str();
}

// JSON has no NaN or infinity, so figures that are not finite are written as null. The problems
// gathered by summarise are in neither this object nor summary_text; they stay in the summary.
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
  // The length test makes a line of 11 characters or fewer give an empty text, where substr would
  // throw for one shorter than 11.
  j["options"] = s.options_line.size() > 11 ? s.options_line.substr(11) : "";
  j["aggregates"] = s.aggregates;
  j["passing"] = s.passing;
  // The same choice as in presence_lines: either the target of passing aggregates or the
  // comparison with the lists. When neither applies, none of these keys is written, so a reader
  // has to test for them.
  if (s.until_ok > 0) {
    j["until_ok"] = s.until_ok;
  } else if (s.expected > 0) {
    j["expected"] = s.expected;
    j["present"] = s.present;
    j["missing_count"] = s.missing_count;
    j["missing"] = s.missing;
  }
  // Set to an object first, so that a manifest without rows gives {} and not a missing key.
  j["verdicts"] = Json::object();
  for (const auto& [v, n] : s.verdicts) j["verdicts"][v] = n;
  j["merges_not_combined"] = s.merges_not_combined;
  j["misfits"] = s.misfits;
  j["rg_over_law"] = spread(s.rg_over_law);
  j["df_fit"] = spread(s.df_fit);
  j["mean_coordination"] = spread(s.coordination);
  j["tolerances"] = {{"from", s.tol_option},
                     {"connect_min", std::isfinite(s.tol_min) ? Json(s.tol_min) : Json(nullptr)},
                     {"connect_max", std::isfinite(s.tol_max) ? Json(s.tol_max) : Json(nullptr)}};
  j["df_summary"] = {{"all", sample_json(s.fits.df.all)}, {"passing", sample_json(s.fits.df.passing)}};
  j["sizes"] = s.fits.sizes;
  // An absent law fit or growth law is an explicit null, while absent analyses leave out their key
  // altogether.
  j["law_fit"] = s.fits.law ? Json{{"all", law_fit_json(s.fits.law->all)},
                                   {"passing", law_fit_json(s.fits.law->passing)}}
                            : Json(nullptr);
  j["growth_law"] = s.growth ? growth_json(*s.growth) : Json(nullptr);
  if (s.analyses) j["analyses"] = {{"all", s.analyses->all}, {"passing", s.analyses->passing}};
  return j;
}

}  // namespace aggregate::detail::cli
