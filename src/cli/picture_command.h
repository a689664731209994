#pragma once

// What the commands render, plot, view and export share: reading a
// coordinate file with a message that names it, judging it as its batch
// judged it and naming it as the manifest knows it, and writing the output
// in one piece.
//
// A command that fails prints "aggtool NAME: " and the reason on standard
// error and stops with status 1 (usage, a refused option, a file that
// cannot be read) or 2 (the output cannot be written).

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/quality.h"
#include "analysis/sized_quality.h"
#include "analysis/vec3.h"
#include "cli/file_context.h"
#include "cli/option_values.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_options.h"
#include "pictures/caption.h"

namespace aggregate::detail::cli::picture_command {

// The coordinate file that a picture is drawn from, the command's one positional.
inline void add_file_option(CLI::App* cmd, std::string& file) {
  cmd->add_option("file", file, "coordinate file (the console program's layout or XYZ)")->required();
}

// --tol: one contact tolerance by hand for the coordination a picture shows.
inline void add_coordination_tol(CLI::App* cmd, std::optional<double>& tol) {
  add_real(cmd, "--tol", tol,
           "one contact tolerance in monomer radii for the coordination (default: the batch manifest's, or "
           "the tolerances derived from the coordinates' rounding; see docs/record.md)",
           0.0, 1.0);
}

[[noreturn]] inline void fail(std::string_view command, const std::string& message, int status) {
  std::cerr << "aggtool " << command << ": " << message << "\n";
  throw CLI::RuntimeError(status);
}

// The monomers of `path` in monomer radii (a file in another unit divided
// by its monomer radius, `monomer_radius` the file's unit), with their
// radii when they differ from monomer to monomer (a file of polydisperse
// monomers: units of a_g), or a failure naming the file (and the line).
struct SphereFile {
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;  // empty: every monomer of radius 1
  double monomer_radius = 1;
};
inline SphereFile read_spheres(std::string_view command, const std::string& path) {
  SphereFile f;
  ensemble::CoordinateData data;
  ensemble::FileError err;
  if (!ensemble::read_coordinate_data(path, data, err) ||
      !ensemble::sphere_centres(data, path, f.centres, f.radii, err))
    fail(command, describe(err), 1);
  f.monomer_radius = data.monomer_radius;
  for (const analysis::Vec3& c : f.centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      fail(command, path + ": a coordinate is not a finite number", 1);
  return f;
}

inline std::string number(double v, int digits) {
  if (!std::isfinite(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// How a picture judges and names a file: its record (with the tolerances
// of its batch, or derived from its rounding; `tol` given by hand) of the
// file's kind, that of equal spheres or of spheres of their own radii
// (contacts by gap, the mass-weighted Rg; `radii` what it adds), and its
// source line (base name, and mode, law, seed and precision when its
// folder's manifest lists it).
struct PictureFile {
  analysis::QualityRecord record;
  analysis::RadiiRecord radii;  // of spheres of their own radii; empty for equal ones
  pictures::PictureSource source;
  std::optional<analysis::Law> law;
};

inline PictureFile picture_file(std::string_view command, const std::string& path,
                                const SphereFile& spheres, std::optional<double> tol,
                                FileContexts& contexts) {
  std::string problem;
  const FileContext c = contexts.of(path, problem);
  if (!problem.empty())
    std::cerr << "aggtool " << command << ": " << problem << " (the row of " << path
              << " is not used)\n";
  PictureFile f;
  f.law = c.law;
  const analysis::QualityOptions options = ensemble::record_options(
      spheres.centres, c.law, c.record_precision(!spheres.radii.empty()), tol ? tol : c.tol);
  if (spheres.radii.empty()) {
    f.record = analysis::quality(spheres.centres, options);
  } else {
    analysis::SizedRecord r = analysis::sized_quality(spheres.centres, spheres.radii, options);
    f.record = std::move(r.quality);
    f.radii = r.radii;
  }
  f.source = c.source(path);
  return f;
}

// The caption of a picture of the file: pictures::aggregate_caption, and
// for monomers of their own radii Rg said to be mass-weighted and the
// radii's spread after it: "Rg = 9.8 monomer radii (mass-weighted; solid
// spheres 10.1)   radii 0.61 to 1.9 (sigma_g 1.29)   Df = ...".
inline std::string spheres_caption(const SphereFile& spheres, const PictureFile& f) {
  std::string s = pictures::aggregate_caption(f.record, std::nullopt, spheres.monomer_radius);
  if (spheres.radii.empty()) return s;
  const std::string at = " monomer radii (";
  const std::size_t k = s.find(at);
  if (k == std::string::npos) return s;
  s.insert(k + at.size(), "mass-weighted; ");
  const std::size_t end = s.find(')', k);
  if (end != std::string::npos)
    s.insert(end + 1, "   radii " + number(f.radii.smallest, 3) + " to " + number(f.radii.largest, 3) +
                          " (sigma_g " + number(f.radii.sigma_g, 3) + ")");
  return s;
}

// What render and view draw: the file's spheres, its record and source
// (picture_file, with `tol` given by hand or none) and its caption.
struct SpherePicture {
  SphereFile spheres;
  PictureFile file;
  std::string caption;
};
inline SpherePicture sphere_picture(std::string_view command, const std::string& path,
                                    std::optional<double> tol) {
  SpherePicture p;
  p.spheres = read_spheres(command, path);
  FileContexts contexts;
  p.file = picture_file(command, path, p.spheres, tol, contexts);
  p.caption = spheres_caption(p.spheres, p.file);
  return p;
}

// The output's bytes made by `make`: what it refuses to draw
// (std::invalid_argument) fails with status 1, naming `file`; a failure of
// the drawing library with status 2.
template <class Make>
std::string produce(std::string_view command, const std::string& file, Make make) {
  try {
    return make();
  } catch (const std::invalid_argument& e) {
    fail(command, file + ": " + e.what(), 1);
  } catch (const CLI::Error&) {
    throw;
  } catch (const std::runtime_error& e) {
    fail(command, e.what(), 2);
  }
}

// Writes the bytes under `path` in one piece, or fails with status 2.
inline void write_output(std::string_view command, const std::string& path, std::string_view bytes) {
  ensemble::FileError err;
  if (!ensemble::write_file_atomically(path, bytes, err)) fail(command, describe(err), 2);
}

}  // namespace aggregate::detail::cli::picture_command
