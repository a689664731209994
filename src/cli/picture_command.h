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
#include "analysis/vec3.h"
#include "cli/file_context.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_options.h"
#include "pictures/caption.h"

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

inline std::string number(double v, int digits) {
  if (!std::isfinite(v)) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// How a picture judges and names a file: its record (with the tolerances
// of its batch, or derived from its rounding; `tol` given by hand), and
// its source line (base name, and mode, law, seed and precision when its
// folder's manifest lists it).
struct PictureFile {
  analysis::QualityRecord record;
  pictures::PictureSource source;
  std::optional<analysis::Law> law;
};

inline PictureFile picture_file(std::string_view command, const std::string& path,
                                std::span<const analysis::Vec3> centres, std::optional<double> tol,
                                FileContexts& contexts) {
  std::string problem;
  const FileContext c = contexts.of(path, problem);
  if (!problem.empty())
    std::cerr << "aggtool " << command << ": " << problem << " (the row of " << path
              << " is not used)\n";
  PictureFile f;
  f.law = c.law;
  f.record = analysis::quality(
      centres, ensemble::record_options(centres, c.law, c.build_precision(), tol ? tol : c.tol));
  f.source = c.source(path);
  return f;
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
