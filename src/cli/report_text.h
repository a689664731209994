#pragma once

// Texts of aggtool report: a quality record for a person to read, and the
// summary of an ensemble from its manifest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "ensemble/folder_fits.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"

namespace aggregate::detail::cli {

// What a report says of a file beside its record.
struct RecordNotes {
  // The precision that made the file, as its batch's manifest says
  // ("reference" or "refined"), or empty when not known.
  std::string precision;
  // After the law: its kf as given, when it was not of the diameter
  // convention (" (kf 1.3 of the radius convention)").
  std::string law_note;
  // The file's monomer radius in its unit of length, when it gives one
  // other than 1 (the record is in monomer radii; Rg is also given in the
  // file's unit).
  std::optional<double> monomer_radius;
  // How the tolerances were chosen ("derived from the rounding of ...").
  std::string tolerances;
};

// A number of a report's text: %.*g with `digits` significant digits,
// "undefined" for NaN (an infinity is "inf"). (analysis_output.h: g of a
// JSON value, "undefined" for one that is not a number.)
std::string g(double v, int digits = 6);

std::string record_text(const std::string& file, const analysis::QualityRecord& q,
                        const std::optional<analysis::Law>& law, const std::string& law_source,
                        const RecordNotes& notes = {});

// Mean and sample standard deviation of the defined values of a column.
struct Spread {
  std::int64_t count = 0;
  double mean = NAN, sd = NAN;
};

struct EnsembleSummary {
  std::string options_line;
  std::int64_t aggregates = 0, passing = 0;
  // What the options line's seeds ask for, those with a row, and the first
  // few without (in list order); until_ok: the passing aggregates asked for.
  std::int64_t expected = 0, present = 0, missing_count = 0, until_ok = 0;
  std::vector<std::string> missing;  // "7", or "7 (N 200)" with several sizes
  // Cells that are not numbers ("FILE:LINE: column rg: ..."); their rows
  // are counted, their numbers left out.
  std::vector<std::string> problems;
  std::map<std::string, std::int64_t> verdicts;   // verdict -> aggregates
  std::int64_t merges_not_combined = 0, misfits = 0;
  // Over all aggregates and over those that pass.
  Spread rg_over_law[2], df_fit[2], coordination[2];
  // The connect tolerances of the rows (the column tol), and how the
  // options line chose them ("derived", or the one tolerance given).
  double tol_min = NAN, tol_max = NAN;
  std::string tol_option;
  // The law across sizes and the spread of the fitted Df (the manifest's
  // numbers); the law along particle-cluster files' growth and the
  // ensemble analyses (from the files, filled by the caller).
  ensemble::ManifestFits fits;
  std::optional<ensemble::GrowthFits> growth;
  std::optional<ensemble::AllAndPassing<ensemble::Json>> analyses;
};

// `path` names the manifest in the problems.
EnsembleSummary summarise(const ensemble::ManifestData& m, const std::string& path);
std::string summary_text(const std::string& dir, const EnsembleSummary& s);
ensemble::Json summary_json(const EnsembleSummary& s);

}  // namespace aggregate::detail::cli
