// The work of one seed of a batch of polydisperse monomers (settings.radii
// other than equal): the build with its radii, the coordinate file in the
// sized layout (aggregate::sized_coordinate_text), and the record of
// spheres of their own radii (with the tolerances of record_options.h) with
// the radii's test against the distribution they were drawn from.

#include <span>
#include <vector>

#include "analysis/sized_quality.h"
#include "ensemble/batch_jobs.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_options.h"
#include "ensemble/resume.h"
#include "ensemble/sized_record.h"

namespace aggregate::detail::ensemble {

namespace {

// Centres and radii of one worker, reused from one aggregate to the next.
struct SizedPoints {
  std::vector<aggregate::PointD> centres;
  std::vector<double> radii;
};
thread_local SizedPoints sized_points;

// The law a record compares with (batch_jobs.cpp: law_of).
std::optional<analysis::Law> sized_law(const aggregate::Settings& s) {
  return analysis::Law{std::stod(shortest(s.kf)), std::stod(shortest(s.df))};
}

// The build and the text of its file; the row's radius unit.
aggregate::Error sized_text(aggregate::Workspace& ws, const aggregate::Settings& s,
                            aggregate::Events& events, aggregate::Outcome& outcome,
                            const aggregate::RadiiCdf& cdf, std::string& text) {
  SizedPoints& p = sized_points;
  const auto n = static_cast<std::size_t>(s.npart);
  if (p.centres.size() < n) p.centres.resize(n), p.radii.resize(n);
  const aggregate::Error e = aggregate::build(ws, s, std::span<aggregate::PointD>(p.centres),
                                              std::span<double>(p.radii), &outcome, &events);
  if (e) return e;
  const auto built = static_cast<std::size_t>(outcome.n);
  text = aggregate::sized_coordinate_text(std::span<const aggregate::PointD>(p.centres).first(built),
                                          std::span<const double>(p.radii).first(built), s.radii,
                                          cdf.unit());
  return {};
}

}  // namespace

std::optional<RowText> BatchJobs::sized_one(aggregate::Workspace& ws, aggregate::Events& events,
                                            const Slot& slot, const aggregate::Settings& s,
                                            ManifestRow& row) {
  const BatchOptions& o = slot.folder->options();
  const aggregate::RadiiCdf cdf(s.radii);
  row.radius_unit = cdf.unit();
  aggregate::Outcome outcome;
  std::string text;
  if (!timed_build(s, row, [&] { return sized_text(ws, s, events, outcome, cdf, text); }))
    return std::nullopt;
  row.merges_not_combined = outcome.merges_not_combined;
  row.misfits = outcome.misfits;
  // The record of the file as written (its numbers are the doubles).
  CoordinateData data;
  if (!write_and_read(o.out_dir + "/" + row.file, text, data)) return std::nullopt;
  // Judged as every reader judges it (record_options.h), with the
  // tolerances of the doubles it was built in unless one was given.
  const analysis::RadiiLaw law = radii_law(cdf);
  const analysis::QualityOptions options =
      record_options(data.centres, sized_law(row.settings), aggregate::Precision::refined, o.tol);
  analysis::SizedRecord r = analysis::sized_quality(data.centres, data.radii, options, &law);
  row.quality = std::move(r.quality);
  row.sized = r.radii;
  return finished_row(slot.position, row);
}

}  // namespace aggregate::detail::ensemble
