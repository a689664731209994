#pragma once

// Texts of aggtool report: a quality record for a person to read, and the
// summary of an ensemble from its manifest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "analysis/quality.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"

namespace aggregate::detail::cli {

// precision: the precision that made the file, as its batch's manifest
// says ("reference" or "refined"), or empty when not known.
std::string record_text(const std::string& file, const analysis::QualityRecord& q,
                        const std::optional<analysis::Law>& law, const std::string& law_source,
                        const std::string& precision = "");

// Mean and sample standard deviation of the defined values of a column.
struct Spread {
  std::int64_t count = 0;
  double mean = NAN, sd = NAN;
};

struct EnsembleSummary {
  std::string options_line;
  std::int64_t aggregates = 0, passing = 0;
  std::map<std::string, std::int64_t> verdicts;   // verdict -> aggregates
  std::int64_t merges_not_combined = 0, misfits = 0;
  // Over all aggregates and over those that pass.
  Spread rg_over_law[2], df_fit[2], coordination[2];
};

EnsembleSummary summarise(const ensemble::ManifestData& m);
std::string summary_text(const std::string& dir, const EnsembleSummary& s);
ensemble::Json summary_json(const EnsembleSummary& s);

}  // namespace aggregate::detail::cli
