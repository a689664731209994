// aggtool report: the quality record of coordinate files, or the summary
// of a batch's manifest.
//
// Exit status: 0 when every file was read; 1 when a file (or the
// manifest) could not be read or an option is wrong; the records of the
// files that could be read are printed all the same.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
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
#include "ensemble/settings.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

struct ReportOptions {
  std::vector<std::string> files;
  bool json = false;
  std::optional<double> kf, df, tol;
  std::string manifest_dir;
};

// Law and tolerance of a file that a batch wrote, from its manifest row.
struct BatchContext {
  std::optional<analysis::Law> law;
  std::optional<double> tol;
  std::string precision;  // that made the file
  bool found = false;
};

// The manifests read so far, by folder: a report of many files of one
// batch reads its manifest once.
using Manifests = std::map<std::string, std::optional<ensemble::ManifestData>>;

BatchContext context_of(const std::string& file, Manifests& manifests) {
  namespace fs = std::filesystem;
  BatchContext c;
  const fs::path p(file);
  const std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
  auto [it, fresh] = manifests.try_emplace(dir);
  if (fresh) {
    std::error_code ec;
    ensemble::ManifestData m;
    ensemble::FileError err;
    if (fs::exists(dir + "/manifest.csv", ec) && ensemble::read_manifest_csv(dir + "/manifest.csv", m, err))
      it->second = std::move(m);
  }
  if (!it->second) return c;
  const ensemble::ManifestData& m = *it->second;
  const int fc = m.column("file"), kc = m.column("kf"), dc = m.column("df"), mc = m.column("mode"),
            tc = m.column("tol"), pc = m.column("precision");
  if (fc < 0 || kc < 0 || dc < 0 || mc < 0) return c;
  for (const auto& row : m.rows) {
    if (row[fc] != p.filename().string()) continue;
    c.found = true;
    if (row[mc] != "chain") c.law = analysis::Law{std::stod(row[kc]), std::stod(row[dc])};
    if (tc >= 0 && !row[tc].empty()) c.tol = std::stod(row[tc]);
    // Manifests written before there was a choice hold reference builds.
    c.precision = pc >= 0 ? row[pc] : "reference";
    break;
  }
  return c;
}

int report_files(const ReportOptions& o) {
  int status = 0;
  Manifests manifests;
  for (const std::string& file : o.files) {
    std::vector<analysis::Vec3> centres;
    ensemble::FileError err;
    if (!ensemble::read_coordinates(file, centres, err)) {
      std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
      status = 1;
      continue;
    }
    std::optional<analysis::Law> law;
    std::string law_source, precision;
    double tol = o.tol.value_or(1e-3);
    if (o.kf) {
      law = analysis::Law{*o.kf, *o.df};
      law_source = "options";
    } else {
      const BatchContext c = context_of(file, manifests);
      precision = c.precision;
      if (c.found) {
        law = c.law;
        law_source = "manifest";
        if (!o.tol && c.tol) tol = *c.tol;
      }
    }
    const analysis::QualityRecord q = analysis::quality(centres, law, tol);
    if (o.json) {
      ensemble::Json j;
      j["file"] = file;
      if (law)
        j["law"] = {{"kf", law->kf}, {"df", law->df}, {"from", law_source}};
      else
        j["law"] = nullptr;
      if (precision.empty())
        j["precision"] = nullptr;
      else
        j["precision"] = precision;
      const ensemble::Json record = ensemble::record_json(q);
      for (const auto& [k, v] : record.items()) j[k] = v;
      std::cout << j.dump() << "\n";
    } else {
      std::cout << record_text(file, q, law, law_source, precision) << "\n";
    }
  }
  return status;
}

int report_manifest(const ReportOptions& o) {
  ensemble::ManifestData m;
  ensemble::FileError err;
  if (!ensemble::read_manifest_csv(o.manifest_dir + "/manifest.csv", m, err)) {
    std::cerr << "aggtool report: " << ensemble::describe(err) << "\n";
    return 1;
  }
  const EnsembleSummary s = summarise(m);
  if (o.json)
    std::cout << summary_json(s).dump() << "\n";
  else
    std::cout << summary_text(o.manifest_dir, s);
  return 0;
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
           "2 - tol (default 1e-3, or the batch manifest's)")
      ->check(CLI::Range(0.0, 1.0));
  auto* manifest = cmd->add_option("--manifest", o->manifest_dir,
                                   "summarise the batch in this folder (its manifest.csv)")
                       ->check(CLI::ExistingDirectory);
  manifest->excludes(files)->excludes(kf)->excludes(df);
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
