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
#include "cli/option_values.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"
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
};

// Law and tolerance of a file that a batch wrote, from its manifest row.
struct BatchContext {
  std::optional<analysis::Law> law;
  std::optional<double> tol;
  std::string precision;  // that made the file
  std::string law_note;   // kf as given, when of the radius convention
  std::optional<double> kf_given;  // the same, as a number
  std::string radii;  // the distribution of polydisperse monomers (the options line's radii=)
  bool found = false;
};

// The manifests read so far, by folder: a report of many files of one
// batch reads its manifest once.
using Manifests = std::map<std::string, std::optional<ensemble::ManifestData>>;

const std::optional<ensemble::ManifestData>& manifest_of(const std::string& dir,
                                                         Manifests& manifests) {
  auto [it, fresh] = manifests.try_emplace(dir);
  if (fresh) {
    std::error_code ec;
    ensemble::ManifestData m;
    ensemble::FileError err;
    if (std::filesystem::exists(dir + "/manifest.csv", ec) &&
        ensemble::read_manifest_csv(dir + "/manifest.csv", m, err))
      it->second = std::move(m);
  }
  return it->second;
}

// The row's law, tolerance and precision; a cell that is not a number
// makes the row unusable (false, with the problem).
bool row_context(const ensemble::ManifestData& m, const std::string& path, std::size_t r,
                 BatchContext& c, std::string& problem) {
  const auto cell = [&](const char* name) {
    const ensemble::CellValue v = ensemble::number_cell(m, path, r, name);
    if (!v.problem.empty() && problem.empty()) problem = v.problem;
    return v.value;
  };
  const auto text = [&](const char* name) {
    const int k = m.column(name);
    return k < 0 ? std::string() : m.rows[r][static_cast<std::size_t>(k)];
  };
  const auto kf = cell("kf"), df = cell("df"), tol = cell("tol");
  if (!problem.empty()) return false;
  if (text("mode") != "chain" && kf && df) c.law = analysis::Law{*kf, *df};
  c.tol = tol;
  // Manifests written before there was a choice hold reference builds.
  c.precision = text("precision").empty() ? "reference" : text("precision");
  if (text("kf_convention") == "radius") {
    c.law_note = " (" + text("kf_given") + " given in the radius convention)";
    c.kf_given = cell("kf_given");
  }
  return true;
}

BatchContext context_of(const std::string& file, Manifests& manifests, std::string& problem) {
  namespace fs = std::filesystem;
  BatchContext c;
  const fs::path p(file);
  const std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
  const auto& m = manifest_of(dir, manifests);
  if (!m) return c;
  const int fc = m->column("file");
  for (std::size_t r = 0; r < m->rows.size(); ++r) {
    if (m->rows[r][static_cast<std::size_t>(fc)] != p.filename().string()) continue;
    c.found = row_context(*m, dir + "/manifest.csv", r, c, problem);
    const auto options = ensemble::options_of(m->options_line);
    if (const auto radii = options.find("radii"); radii != options.end()) c.radii = radii->second;
    break;
  }
  return c;
}

// One file's record, as text or JSON; false when the file cannot be read.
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

bool report_file(const ReportOptions& o, const std::string& file, Manifests& manifests) {
  ensemble::CoordinateData data;
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;  // when they differ from monomer to monomer
  if (!read_monomers(file, data, centres, radii)) return false;
  std::optional<analysis::Law> law;
  std::string law_source, problem;
  RecordNotes notes;
  std::optional<double> kf_given;  // of the radius convention
  std::string distribution = o.radii;
  if (data.radius_given && data.monomer_radius != 1) notes.monomer_radius = data.monomer_radius;
  double tol = o.tol.value_or(1e-3);
  if (o.kf) {
    law = analysis::Law{*o.kf, *o.df};
    law_source = "options";
  } else {
    const BatchContext c = context_of(file, manifests, problem);
    notes.precision = c.precision;
    notes.law_note = c.law_note;
    kf_given = c.kf_given;
    if (c.found) {
      law = c.law;
      law_source = "manifest";
      if (!o.tol && c.tol) tol = *c.tol;
      if (distribution.empty()) distribution = c.radii;
    }
  }
  if (!problem.empty())
    std::cerr << "aggtool report: " << problem << " (the row of " << file
              << " is not used: its law and tolerance are those of the options)\n";
  if (!radii.empty())
    return print_sized_report({file, centres, radii, law, law_source, kf_given, tol, notes,
                               given_radius(data), distribution}, o.json) && problem.empty();
  const analysis::QualityRecord q = analysis::quality(centres, law, tol);
  if (o.json) {
    ensemble::Json j;
    j["file"] = file;
    if (law)
      j["law"] = {{"kf", law->kf}, {"df", law->df}, {"from", law_source}};
    else
      j["law"] = nullptr;
    if (law && kf_given) {
      j["law"]["kf_convention"] = "radius";
      j["law"]["kf_given"] = *kf_given;
    }
    if (notes.precision.empty())
      j["precision"] = nullptr;
    else
      j["precision"] = notes.precision;
    if (data.radius_given) j["monomer_radius"] = data.monomer_radius;
    const ensemble::Json record = ensemble::record_json(q);
    for (const auto& [k, v] : record.items()) j[k] = v;
    std::cout << j.dump() << "\n";
  } else {
    std::cout << record_text(file, q, law, law_source, notes) << "\n";
  }
  return problem.empty();
}

int report_files(const ReportOptions& o) {
  int status = 0;
  Manifests manifests;
  for (const std::string& file : o.files) {
    try {
      if (!report_file(o, file, manifests)) status = std::max(status, 1);
    } catch (const std::bad_alloc&) {
      // The bounds of the readers keep a file's needs to a few hundred MB.
      std::cerr << "aggtool report: " << file << ": out of memory while reading or judging it\n";
      status = 2;
    }
  }
  return status;
}

// The summary of one batch folder; false when its manifest cannot be read
// or holds cells that are not numbers (named on standard error).
bool summarise_folder(const std::string& dir, bool json, ensemble::Json* rows) {
  ensemble::ManifestData m;
  ensemble::FileError err;
  const std::string path = dir + "/manifest.csv";
  if (!ensemble::read_manifest_csv(path, m, err)) {
    std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
    return false;
  }
  const EnsembleSummary s = summarise(m, path);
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
    if (!summarise_folder(folder, o.json, o.json ? &all : nullptr)) status = 1;
  }
  if (o.json) std::cout << ensemble::Json{{"sweep", dir}, {"rows", all}}.dump() << "\n";
  return status;
}

int report_manifest(const ReportOptions& o) {
  std::error_code ec;
  if (std::filesystem::exists(o.manifest_dir + "/" + ensemble::sweep_record_name, ec))
    return report_sweep(o);
  return summarise_folder(o.manifest_dir, o.json, nullptr) ? 0 : 1;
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
           "contact tolerance in monomer radii, 0 to 1: contact within 2 + tol, overlap below "
           "2 - tol (default 1e-3, or the batch manifest's)", 0.0, 1.0);
  auto* radii = cmd->add_option("--radii", o->radii,
                                "the distribution a file's radii were drawn from, to test them "
                                "against (lognormal:SIGMA_G, normal:MEAN,SD, list:FILE; default: "
                                "the batch manifest's)");
  auto* manifest = cmd->add_option("--manifest", o->manifest_dir,
                                   "summarise the batch in this folder (its manifest.csv), or "
                                   "every row of the sweep in this folder")
                       ->check(CLI::ExistingDirectory);
  manifest->excludes(files)->excludes(kf)->excludes(df)->excludes(radii);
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
