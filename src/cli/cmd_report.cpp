// aggtool report: the quality record of coordinate files, or the summary
// of a batch's manifest.
//
// Exit status: 0 when every file was read; 1 when a file (or the
// manifest) could not be read, holds a cell that is not a number, or an
// option is wrong; 2 when a file could not be judged for want of memory;
// the records of the files that could be read are printed all the same.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/quality.h"
#include "cli/commands.h"
#include "cli/file_context.h"
#include "cli/option_values.h"
#include "ensemble/analysis_json.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/folder_fits.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"
#include "ensemble/record_options.h"
#include "cli/report_text.h"
#include "cli/sized_report.h"
#include "ensemble/settings.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

struct ReportOptions {
  std::vector<std::string> files;
  bool json = false;
  std::optional<double> kf, df, tol;
  std::string manifest_dir;
  std::string radii;  // --radii: the distribution a file's radii are tested against
  // What --manifest reads from the folder's files besides the manifest.
  ensemble::FolderFitOptions fits;
};

// The law of a file: the options', or its manifest row's.
struct FileLaw {
  std::optional<analysis::Law> law;
  std::string source;  // "options" or "manifest"
};

FileLaw law_of(const ReportOptions& o, const FileContext& c) {
  if (o.kf) return {analysis::Law{*o.kf, *o.df}, "options"};
  if (c.found) return {c.law, "manifest"};
  return {};
}

// How the record's tolerances were chosen: "given" (--tol), "manifest"
// (the batch's one tolerance) or "derived".
const char* tolerances_from(bool tol_given, const FileContext& c) {
  return tol_given ? "given" : c.found && c.tol ? "manifest" : "derived";
}

// The record as --json prints it: the file, the law, the precision, the
// file's monomer radius, how the tolerances were chosen, then the record.
ensemble::Json file_json(const std::string& file, const analysis::QualityRecord& q,
                         const FileLaw& law, const FileContext& c, const ensemble::CoordinateData& data,
                         bool tol_given) {
  ensemble::Json j;
  j["file"] = file;
  if (law.law)
    j["law"] = {{"kf", law.law->kf}, {"df", law.law->df}, {"from", law.source}};
  else
    j["law"] = nullptr;
  if (law.law && law.source == "manifest" && c.kf_given) {
    j["law"]["kf_convention"] = "radius";
    j["law"]["kf_given"] = *c.kf_given;
  }
  j["precision"] = c.precision.empty() ? ensemble::Json(nullptr) : ensemble::Json(c.precision);
  if (data.radius_given) j["monomer_radius"] = data.monomer_radius;
  j["tolerances_from"] = tolerances_from(tol_given, c);
  const ensemble::Json record = ensemble::record_json(q);
  for (const auto& [k, v] : record.items()) j[k] = v;
  return j;
}

// The file's monomers (their radii when they differ), or false with the
// reason printed.
bool read_monomers(const std::string& file, ensemble::CoordinateData& data,
                   std::vector<analysis::Vec3>& centres, std::vector<double>& radii) {
  ensemble::FileError err;
  if (ensemble::read_coordinate_data(file, data, err) &&
      ensemble::sphere_centres(data, file, centres, radii, err))
    return true;
  std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
  return false;
}

// One file's record, as text or JSON: of equal spheres, or of spheres of
// their own radii (sized_report.h) when the file's radii differ, its radii
// tested against --radii or the batch's distribution; false when the file
// cannot be read.
bool report_file(const ReportOptions& o, const std::string& file, FileContexts& contexts) {
  ensemble::CoordinateData data;
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;  // when they differ from monomer to monomer
  if (!read_monomers(file, data, centres, radii)) return false;
  std::string problem;
  const FileContext c = contexts.of(file, problem);
  if (!problem.empty())
    std::cerr << "aggtool report: " << problem << " (the row of " << file
              << " is not used: its law and tolerance are those of the options)\n";
  const FileLaw law = law_of(o, c);
  const std::optional<double> tol = o.tol ? o.tol : c.tol;
  const bool sized = !radii.empty();
  const analysis::QualityOptions options =
      ensemble::record_options(centres, law.law, c.record_precision(sized), tol);
  RecordNotes notes;
  if (data.radius_given && data.monomer_radius != 1) notes.monomer_radius = data.monomer_radius;
  notes.precision = c.precision;
  notes.law_note = law.source == "manifest" ? c.law_note : "";
  notes.tolerances = tolerance_source(o.tol.has_value(), c, sized);
  if (sized) {
    const std::string distribution = !o.radii.empty() ? o.radii : c.radii;
    const auto kf_given = law.source == "manifest" ? c.kf_given : std::nullopt;
    return print_sized_report({file, centres, radii, options, law.source, kf_given, notes,
                               given_radius(data), distribution, tolerances_from(o.tol.has_value(), c)},
                              o.json) &&
           problem.empty();
  }
  const analysis::QualityRecord q = analysis::quality(centres, options);
  if (o.json) {
    std::cout << file_json(file, q, law, c, data, o.tol.has_value()).dump() << "\n";
    return problem.empty();
  }
  std::cout << record_text(file, q, law.law, law.source, notes) << "\n";
  return problem.empty();
}

int report_files(const ReportOptions& o) {
  int status = 0;
  FileContexts contexts;
  for (const std::string& file : o.files) {
    try {
      if (!report_file(o, file, contexts)) status = std::max(status, 1);
    } catch (const std::bad_alloc&) {
      // The bounds of the readers keep a file's needs to a few hundred MB.
      std::cerr << "aggtool report: " << file << ": out of memory while reading or judging it\n";
      status = 2;
    }
  }
  return status;
}

// The summary of the manifest and what the files add: the law along
// particle-cluster files' growth, and the ensemble analyses when asked for.
EnsembleSummary summary_of(const ensemble::ManifestData& m, const std::string& dir,
                           const ensemble::FolderFitOptions& fits) {
  EnsembleSummary s = summarise(m, dir + "/manifest.csv");
  ensemble::FolderFileFits f = ensemble::folder_file_fits(m, dir, fits);
  s.growth = f.growth;
  if (f.analyses) {
    const auto json = [](const std::vector<analysis::Analyses>& a) {
      return a.empty() ? ensemble::Json(nullptr) : ensemble::ensemble_json(a);
    };
    s.analyses = ensemble::AllAndPassing<ensemble::Json>{json(f.analyses->all), json(f.analyses->passing)};
  }
  for (std::string& p : f.problems)
    if (s.problems.size() < 40) s.problems.push_back(std::move(p));
  return s;
}

// The summary of one batch folder; false when its manifest cannot be read,
// holds cells that are not numbers or names files that cannot be read
// (named on standard error).
bool summarise_folder(const std::string& dir, const ReportOptions& o, ensemble::Json* rows) {
  const bool json = o.json;
  ensemble::ManifestData m;
  ensemble::FileError err;
  const std::string path = dir + "/manifest.csv";
  if (!ensemble::read_manifest_csv(path, m, err)) {
    std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
    return false;
  }
  const EnsembleSummary s = summary_of(m, dir, o.fits);
  for (const std::string& p : s.problems) std::cerr << "aggtool report: " << p << "\n";
  if (rows != nullptr) {
    ensemble::Json j = summary_json(s);
    j["folder"] = dir;
    rows->push_back(std::move(j));
  } else if (json) {
    std::cout << summary_json(s).dump() << "\n";
  } else {
    std::cout << summary_text(dir, s);
  }
  return s.problems.empty();
}

// A sweep's top folder: the summary of every row's folder, in the order
// of its sweep.csv, those not yet started named.
int report_sweep(const ReportOptions& o) {
  std::vector<ensemble::SweepRow> rows;
  ensemble::FileError err;
  const std::string& dir = o.manifest_dir;
  if (!ensemble::read_sweep(dir + "/" + ensemble::sweep_record_name, rows, err)) {
    std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
    return 1;
  }
  int status = 0;
  ensemble::Json all = ensemble::Json::array();
  for (const ensemble::SweepRow& r : rows) {
    const std::string folder = dir + "/" + r.folder();
    std::error_code ec;
    if (!std::filesystem::exists(folder + "/manifest.csv", ec)) {
      std::cerr << "aggtool report: " << folder << ": not built yet (no manifest.csv"
                << (ensemble::manifest_parts(folder).empty() ? "" : "; its shards are not joined")
                << ")\n";
      status = 1;
      continue;
    }
    if (!summarise_folder(folder, o, o.json ? &all : nullptr)) status = 1;
  }
  if (o.json) std::cout << ensemble::Json{{"sweep", dir}, {"rows", all}}.dump() << "\n";
  return status;
}

int report_manifest(const ReportOptions& o) {
  std::error_code ec;
  if (std::filesystem::exists(o.manifest_dir + "/" + ensemble::sweep_record_name, ec))
    return report_sweep(o);
  return summarise_folder(o.manifest_dir, o, nullptr) ? 0 : 1;
}

// The options of the ensemble analyses of --manifest.
void add_manifest_fit_options(CLI::App* cmd, ReportOptions* o, CLI::Option* manifest) {
  auto* analyze = cmd->add_flag(
      "--analyze", o->fits.analyses,
      "with --manifest: read every file of the folder and add the ensemble quantities of "
      "docs/analysis.md (the projected-area law N = k_a (A_a/A_p)^alpha, L_max/(2 Rg), R_h/Rg "
      "of Kirkwood-Riseman and Hubbard-Douglas); seconds for a few thousand small aggregates, "
      "minutes for large ones");
  analyze->needs(manifest);
  add_integer(cmd, "--orientations", o->fits.orientations,
              "with --analyze: orientations of each projection (default 100)")
      ->check(CLI::Range(1, 100000))
      ->needs(analyze);
  add_real(cmd, "--capacitance-error", o->fits.capacitance_error,
           "with --analyze: relative standard error of each capacitance (default 1e-2)", 1e-6, 0.5)
      ->needs(analyze);
  add_integer(cmd, "--threads", o->fits.threads,
              "files read and analysed at once (default 0: every core)")
      ->check(CLI::Range(0, 1024))
      ->needs(manifest);
}

}  // namespace

void add_report_command(CLI::App& app) {
  auto o = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand(
      "report",
      "Print the quality record of coordinate files (the console program's layout or XYZ), or "
      "with --manifest the summary of a batch");
  auto* files = cmd->add_option("files", o->files, "coordinate files");
  cmd->add_flag("--json", o->json, "one JSON object per file (per line) instead of text");
  auto* kf = add_real(cmd, "--kf", o->kf, "prefactor of the law Rg = 2 (N/kf)^(1/Df), to "
                                          "compare Rg with (default: the batch manifest's)");
  auto* df = add_real(cmd, "--df", o->df, "fractal dimension of that law");
  kf->needs(df);
  df->needs(kf);
  add_real(cmd, "--tol", o->tol,
           "one contact tolerance in monomer radii, 0 to 1: contact within 2 + tol, overlap below "
           "2 - tol (default: the batch manifest's, or the tolerances derived from the "
           "coordinates' rounding; see docs/record.md)", 0.0, 1.0);
  auto* radii = cmd->add_option("--radii", o->radii,
                                "the distribution a file's radii were drawn from, to test them "
                                "against (lognormal:SIGMA_G, normal:MEAN,SD, list:FILE; default: "
                                "the batch manifest's)");
  auto* manifest = cmd->add_option("--manifest", o->manifest_dir,
                                   "summarise the batch in this folder (its manifest.csv), or "
                                   "every row of the sweep in this folder")
                       ->check(CLI::ExistingDirectory);
  manifest->excludes(files)->excludes(kf)->excludes(df)->excludes(radii);
  add_manifest_fit_options(cmd, o.get(), manifest);
  cmd->callback([o, cmd] {
    if (o->files.empty() && o->manifest_dir.empty())
      throw CLI::RequiredError("FILE... or --manifest DIR");
    if (o->kf) {
      aggregate::Settings s;
      s.npart = s.nsamp = 1;
      s.kf = static_cast<float>(*o->kf);
      s.df = static_cast<float>(*o->df);
      if (const auto why = ensemble::refusal(s)) {
        std::cerr << "aggtool report: " << *why << "\n";
        throw CLI::RuntimeError(1);
      }
    }
    (void)cmd;
    const int status = o->manifest_dir.empty() ? report_files(*o) : report_manifest(*o);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace aggregate::detail::cli
