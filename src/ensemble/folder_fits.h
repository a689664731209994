#pragma once

// Fits over the aggregates of a batch's folder, for the summary of `aggtool
// report --manifest`:
// - the fractal law N = kf (Rg/2)^Df across the rows' sizes (analysis::
//   fit_law of the manifest's n and rg, one point per aggregate), when the
//   folder holds aggregates of two sizes or more;
// - the spread and interval of the per-aggregate Df (analysis::summarise);
// - the law along each particle-cluster file's own growth (analysis::
//   growth_law_fit: monomer k of such a file was added k-th), read from
//   the files of equal spheres (not those of monomers of their own radii,
//   whose law is of the mass-weighted Rg);
// - the ensemble quantities of docs/analysis.md, from the files (with
//   their radii, for monomers of their own radii): the projected-area law
//   N = k_a (A_a/A_p)^alpha, L_max/(2 Rg) and R_h/Rg (analysis_json.h:
//   ensemble_json).
// Each over every aggregate of the folder and over those whose verdict is
// ok. Files are read and analysed on several threads, each file's result
// in its own place, so the results do not depend on the threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analyses.h"
#include "analysis/law_fit.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"

namespace aggregate::detail::ensemble {

// Over every row, and over the rows whose verdict is ok.
template <class T>
struct AllAndPassing {
  T all, passing;
};

// The fit across sizes (nothing when the rows hold fewer than two sizes),
// and the summary of the column df_fit. `problems` gets the cells that
// are not numbers.
struct ManifestFits {
  std::int64_t sizes = 0;  // distinct n among the rows
  std::optional<AllAndPassing<analysis::LawFit>> law;
  AllAndPassing<analysis::SampleSummary> df;
};
ManifestFits manifest_fits(const ManifestData& m, const std::string& path,
                           std::vector<std::string>& problems);

// The law along the growth of each particle-cluster file of equal spheres
// (mode pca) of the folder: the spread of its Df and kf over the files.
struct GrowthFits {
  std::int64_t files = 0, fitted = 0;
  analysis::SampleSummary df, kf;
};

// What the files give: the growth fits, and the analyses when asked for.
struct FolderFileFits {
  std::optional<GrowthFits> growth;  // a folder with particle-cluster rows
  std::optional<AllAndPassing<std::vector<analysis::Analyses>>> analyses;
  std::vector<std::string> problems;  // files that could not be read or analysed
};

struct FolderFitOptions {
  bool analyses = false;            // the projections and hydrodynamic radii (costly)
  int orientations = 100;           // of the projections
  double capacitance_error = 1e-2;  // relative standard error of each capacitance
  int threads = 0;                  // files at once (0: every core)
};

// Reads the folder's files (DIR/<file> of each row) for what `o` asks.
FolderFileFits folder_file_fits(const ManifestData& m, const std::string& dir,
                                const FolderFitOptions& o);

Json law_fit_json(const analysis::LawFit& f);
Json sample_json(const analysis::SampleSummary& s);
Json growth_json(const GrowthFits& g);

}  // namespace aggregate::detail::ensemble
