/*
 * Computes summary fits in two independent ways: manifest_fits uses the manifest's cells alone,
 * while folder_file_fits opens the coordinate files of the rows. The second runs one task per row,
 * each filling its own FileResult, and then gathers the results on the calling thread in row
 * order. Trouble with a cell or a file becomes a message in a capped list and does not stop the
 * other rows. The last functions turn the fits into JSON.
 */
#include "ensemble/folder_fits.h"

#include <cmath>
#include <new>
#include <set>
#include <stdexcept>

#include "analysis/equivalent_radii.h"
#include "analysis/hydrodynamics.h"
#include "analysis/parallel.h"
#include "analysis/projection.h"
#include "ensemble/coordinate_file.h"

namespace aggregate::detail::ensemble {

namespace {

// JSON has no NaN or infinity, so these are written as null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A column that is missing reads the same as an empty cell, so callers cannot tell the two apart.
std::string cell_of(const ManifestData& m, std::size_t r, const char* column) {
  const int c = m.column(column);
  return c < 0 ? std::string() : m.rows[r][static_cast<std::size_t>(c)];
}

// Whether the row is of a particle-cluster aggregate of equal spheres,
// whose growth the law along it reads (that of monomers of their own radii
// is of the mass-weighted Rg, which growth_law_fit does not take).
bool equal_sphere_pca(const ManifestData& m, std::size_t r) {
  // A manifest without a radii column, or with the cell empty, counts as equal spheres.
  const std::string radii = cell_of(m, r, "radii");
  return cell_of(m, r, "mode") == "pca" && (radii.empty() || radii == "equal");
}

// One row's file, read in monomer radii (with its radii when they differ);
// false with the problem.
bool spheres_of(const ManifestData& m, const std::string& dir, std::size_t r,
                std::vector<analysis::Vec3>& centres, std::vector<double>& radii,
                std::string& problem) {
  const std::string path = dir + "/" + cell_of(m, r, "file");
  CoordinateData data;
  FileError err;
  // The centres are derived only if the read succeeded, and err then holds the message of
  // whichever step failed.
  if (read_coordinate_data(path, data, err) && sphere_centres(data, path, centres, radii, err))
    return true;
  problem = describe(err);
  return false;
}

// What one file gives.
struct FileResult {
  std::optional<analysis::LawFit> growth;
  std::optional<analysis::Analyses> analyses;
  std::string problem;
};

// The ensemble quantities of one aggregate: its projections, Kirkwood-
// Riseman and (to the relative error asked) Hubbard-Douglas radii, on one
// thread (the files share the threads).
analysis::Analyses analyse(std::span<const analysis::Vec3> centres, std::span<const double> radii,
                           const FolderFitOptions& o) {
  const analysis::Spheres s{centres, radii};
  analysis::Analyses a;
  a.n = static_cast<std::int64_t>(centres.size());
  a.radii = analysis::equivalent_radii(s);
  a.projection = analysis::projection(s, {o.orientations, 1});
  // Dropped because the analyses of all rows stay in memory until the gathering; the mean area
  // used below is kept apart from the views.
  a.projection->views.clear();
  analysis::HydroAnalysis h;
  h.kirkwood_riseman = analysis::kirkwood_riseman_radius(s, 1);
  analysis::WalkOptions w;
  w.relative_error = o.capacitance_error;
  w.threads = 1;
  h.capacitance = analysis::capacitance(s, w);
  // Needs the projection computed above, since this diameter follows from the mean projected area.
  h.free_molecular_diameter = analysis::free_molecular_mobility_diameter(a.projection->area.mean);
  a.hydro = h;
  return a;
}

FileResult file_result(const ManifestData& m, const std::string& dir, std::size_t r,
                       const FolderFitOptions& o) {
  FileResult f;
  const bool growth = equal_sphere_pca(m, r);
  // A row that nothing is asked of is not opened, so a missing file of such a row is not reported.
  if (!growth && !o.analyses) return f;
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;
  if (!spheres_of(m, dir, r, centres, radii, f.problem)) return f;
  // The file has the last word: a row marked equal whose file still gives radii gets no growth
  // fit. The order of the centres matters, as the fit takes the first k of them as the aggregate
  // at size k.
  if (growth && radii.empty()) f.growth = analysis::growth_law_fit(centres);
  // Input that an analysis rejects becomes this row's problem, and a growth fit already made is
  // kept. Other exceptions are not caught here.
  try {
    if (o.analyses && !centres.empty()) f.analyses = analyse(centres, radii, o);
  } catch (const std::invalid_argument& e) {
    f.problem = dir + "/" + cell_of(m, r, "file") + ": " + e.what();
  }
  return f;
}

// Counts the fits tried and the valid ones apart. With five particle-cluster files, one unreadable
// and one giving an invalid fit, files is 4, fitted is 3 and the summaries cover 3 values.
GrowthFits growth_fits(const std::vector<FileResult>& results) {
  GrowthFits g;
  std::vector<double> df, kf;
  for (const FileResult& f : results) {
    if (!f.growth) continue;
    ++g.files;
    if (!f.growth->valid) continue;
    ++g.fitted;
    df.push_back(f.growth->df), kf.push_back(f.growth->kf);
  }
  g.df = analysis::summarise(df), g.kf = analysis::summarise(kf);
  return g;
}

}  // namespace

ManifestFits manifest_fits(const ManifestData& m, const std::string& path,
                           std::vector<std::string>& problems) {
  ManifestFits f;
  // Index 0 collects every row, index 1 the rows whose verdict is ok.
  std::vector<double> n[2], rg[2], df[2];
  std::set<double> sizes;
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    const bool ok = cell_of(m, r, "verdict") == "ok";
    const auto value = [&](const char* column) {
      const CellValue c = number_cell(m, path, r, column);
      // The limit of 20 is on the caller's list, so messages already in it count as well.
      if (!c.problem.empty() && problems.size() < 20) problems.push_back(c.problem);
      // A cell without a number becomes NaN and is not skipped, which keeps n, rg and df of one
      // row at the same index.
      return c.value.value_or(NAN);
    };
    const double nr = value("n"), rgr = value("rg"), dfr = value("df_fit");
    // A row that passed goes into both sets, any other row only into the first.
    for (int p = 0; p < (ok ? 2 : 1); ++p)
      n[p].push_back(nr), rg[p].push_back(rgr), df[p].push_back(dfr);
    // NaN fails this comparison, which also keeps it out of the set, whose ordering it would
    // break.
    if (nr > 0) sizes.insert(nr);
  }
  f.sizes = static_cast<std::int64_t>(sizes.size());
  f.df = {analysis::summarise(df[0]), analysis::summarise(df[1])};
  // Sizes are counted over all rows: n of 100, 100 and 200 gives 2 and both fits are made, even if
  // the passing rows are all of one size.
  if (f.sizes >= 2) f.law = AllAndPassing<analysis::LawFit>{analysis::fit_law(n[0], rg[0]),
                                                            analysis::fit_law(n[1], rg[1])};
  return f;
}

FolderFileFits folder_file_fits(const ManifestData& m, const std::string& dir,
                                const FolderFitOptions& o) {
  // Sized before the tasks start, so each writes its own element without a lock and the vector
  // never moves under them.
  std::vector<FileResult> results(m.rows.size());
  analysis::run_tasks(static_cast<std::int64_t>(m.rows.size()), o.threads, [&](std::int64_t r, int) {
    results[static_cast<std::size_t>(r)] = file_result(m, dir, static_cast<std::size_t>(r), o);
  });
  FolderFileFits out;
  bool pca = false;
  // Problems are collected after the tasks, so which 20 are kept depends on the row order and not
  // on which thread finished first.
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    pca = pca || equal_sphere_pca(m, r);
    if (!results[r].problem.empty() && out.problems.size() < 20) out.problems.push_back(results[r].problem);
  }
  // Present as soon as one row qualifies, even if none of those files could be read; files is then
  // 0.
  if (pca) out.growth = growth_fits(results);
  if (!o.analyses) return out;
  // Set even if no file gives a result, so that "asked for but empty" differs from "not asked
  // for".
  out.analyses.emplace();
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    if (!results[r].analyses) continue;
    out.analyses->all.push_back(*results[r].analyses);
    if (cell_of(m, r, "verdict") == "ok") out.analyses->passing.push_back(*results[r].analyses);
  }
  return out;
}

// Every key is written whatever valid says, so readers have to look at valid before using the
// numbers.
Json law_fit_json(const analysis::LawFit& f) {
  return {{"law", "N = kf (Rg/2)^Df"},
          {"df", number(f.df)},
          {"df_low", number(f.df_low)},
          {"df_high", number(f.df_high)},
          {"kf", number(f.kf)},
          {"kf_low", number(f.kf_low)},
          {"kf_high", number(f.kf_high)},
          {"interval", "95 % (Student t; independent points about the line)"},
          {"points", f.points},
          {"valid", f.valid}};
}

Json sample_json(const analysis::SampleSummary& s) {
  return {{"count", s.count},        {"mean", number(s.mean)},
          {"sd", number(s.sd)},      {"sem", number(s.sem)},
          {"mean_low", number(s.mean_low)}, {"mean_high", number(s.mean_high)},
          {"min", number(s.min)},    {"max", number(s.max)}};
}

Json growth_json(const GrowthFits& g) {
  return {{"law", "N = kf (Rg/2)^Df along each file's growth (its first k monomers)"},
          {"files", g.files},
          {"fitted", g.fitted},
          {"df", sample_json(g.df)},
          {"kf", sample_json(g.kf)}};
}

}  // namespace aggregate::detail::ensemble
