#pragma once

// What the commands render, plot, view and export share: reading a
// coordinate file with a message that names it, the caption line of an
// aggregate, and writing the output in one piece.
//
// A command that fails prints "aggtool NAME: " and the reason on standard
// error and stops with status 1 (usage, a refused option, a file that
// cannot be read) or 2 (the output cannot be written).

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/quality.h"
#include "analysis/sized_quality.h"
#include "analysis/vec3.h"
#include "ensemble/coordinate_file.h"

namespace aggregate::detail::cli::picture_command {

[[noreturn]] inline void fail(std::string_view command, const std::string& message, int status) {
  std::cerr << "aggtool " << command << ": " << message << "\n";
  throw CLI::RuntimeError(status);
}

// The centres of `path` in monomer radii (a file in another unit divided
// by its monomer radius, given in *monomer_radius when asked for), or a
// failure naming the file (and the line).
inline std::vector<analysis::Vec3> read_centres(std::string_view command, const std::string& path,
                                                double* monomer_radius = nullptr) {
  std::vector<analysis::Vec3> centres;
  ensemble::CoordinateData data;
  ensemble::FileError err;
  if (!ensemble::read_coordinate_data(path, data, err) ||
      !ensemble::equal_sphere_centres(data, path, centres, err))
    fail(command, describe(err), 1);
  if (monomer_radius != nullptr) *monomer_radius = data.monomer_radius;
  for (const analysis::Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      fail(command, path + ": a coordinate is not a finite number", 1);
  return centres;
}

// The monomers of `path` in monomer radii, with their radii when they
// differ from monomer to monomer (a file of polydisperse monomers: units of
// a_g); `monomer_radius` the file's unit.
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

// The record the pictures take their coordination and caption from: that
// of equal spheres, or of spheres of their own radii (contacts by gap,
// the mass-weighted Rg).
inline analysis::SizedRecord picture_record(const SphereFile& f, double tol) {
  if (f.radii.empty()) return {analysis::quality(f.centres, std::nullopt, tol), {}};
  return analysis::sized_quality(f.centres, f.radii,
                                 analysis::QualityOptions{std::nullopt,
                                                          analysis::uniform_tolerances(tol), false});
}

inline std::string number(double v, int digits) {
  if (!std::isfinite(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// "N = 1000   Rg = 40.25 monomer radii   Df = 1.74 ± 0.02 (pair-distance count)   FILE";
// for a file in another unit "Rg = 40.25 monomer radii (603.8 in the file's unit)".
inline std::string caption(const std::string& file, const analysis::QualityRecord& q,
                           double monomer_radius = 1) {
  std::string s = "N = " + std::to_string(q.n) + "   Rg = " + number(q.rg, 4) + " monomer radii";
  if (monomer_radius != 1) s += " (" + number(q.rg * monomer_radius, 4) + " in the file's unit)";
  s += "   ";
  if (q.fit.valid) {
    char df[64];
    std::snprintf(df, sizeof df, "Df = %.2f \u00b1 %.2f", q.fit.df, q.fit.df_stderr);
    s += df + std::string(" (") + q.fit.method + ")";
  } else {
    s += "Df: no estimate (too few monomers)";
  }
  return s + "   " + file;
}

// The caption of a file read by read_spheres: for monomers of their own
// radii also their spread, and Rg said to be mass-weighted.
inline std::string spheres_caption(const std::string& file, const SphereFile& f,
                                   const analysis::SizedRecord& r) {
  std::string s = caption(file, r.quality, f.monomer_radius);
  if (f.radii.empty()) return s;
  const std::string at = " monomer radii";
  const std::size_t k = s.find(at);
  if (k != std::string::npos)
    s.insert(k + at.size(), " (mass-weighted; radii " + number(r.radii.smallest, 3) + " to " +
                                number(r.radii.largest, 3) + ", sigma_g " +
                                number(r.radii.sigma_g, 3) + ")");
  return s;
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
