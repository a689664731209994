/*
 * Finds what a folder's manifest.csv says of one coordinate file and puts it into words and
 * settings for the commands. FileContexts::of splits the path, gets the folder's manifest from the
 * cache in manifest_of, and has row_context fill a FileContext from the matching row. A folder
 * without a readable manifest, a file not listed and a row with a bad cell all give a default
 * context with found false. The precision members, source and tolerance_source work from that
 * context alone, so each has its own answer for an unlisted file.
 */
#include "cli/file_context.h"

#include <filesystem>

#include "text/plain_numbers.h"

namespace aggregate::detail::cli {

namespace {

// The row's law, tolerance, precision, mode and seed; a cell that is not a
// number makes the row unusable (false, with the problem).
bool row_context(const ensemble::ManifestData& m, const std::string& path, std::size_t r,
                 FileContext& c, std::string& problem) {
  // Only the first bad cell is kept in problem; later ones do not overwrite it.
  const auto cell = [&](const char* name) {
    const ensemble::CellValue v = ensemble::number_cell(m, path, r, name);
    if (!v.problem.empty() && problem.empty()) problem = v.problem;
    return v.value;
  };
  const auto text = [&](const char* name) {
    const int k = m.column(name);
    return k < 0 ? std::string() : m.rows[r][static_cast<std::size_t>(k)];
  };
  const auto kf = cell("kf"), df = cell("df"), seed = cell("seed");
  // Tests the caller's string, so problem must come in empty: text left from an earlier file would
  // refuse this row too.
  if (!problem.empty()) return false;
  c.mode = text("mode");
  if (c.mode != "chain" && kf && df) c.law = analysis::Law{*kf, *df};
  if (seed) c.seed = static_cast<std::int64_t>(*seed);
  // The folder's tolerance: a number, or "derived" (each record's own).
  const auto options = ensemble::options_of(m.options_line);
  // "derived" is no number, so tol stays empty, which tolerance_source reports as derived from
  // rounding.
  const auto tol = options.find("tol");
  if (tol != options.end()) c.tol = plain_real(tol->second);
  // Manifests written before there was a choice hold reference builds.
  c.precision = text("precision").empty() ? "reference" : text("precision");
  if (text("kf_convention") == "radius") {
    c.law_note = " (" + text("kf_given") + " given in the radius convention)";
    c.kf_given = cell("kf_given");
  }
  if (const auto radii = options.find("radii"); radii != options.end()) c.radii = radii->second;
  return true;
}

}  // namespace

std::optional<aggregate::Precision> FileContext::build_precision() const {
  if (precision.empty()) return std::nullopt;
  return aggregate::precision_of(precision);
}

std::optional<aggregate::Precision> FileContext::record_precision(bool sized) const {
  // row_context never leaves precision empty, so an empty one means that no row was used.
  if (sized && precision.empty()) return aggregate::Precision::refined;
  return build_precision();
}

pictures::PictureSource FileContext::source(const std::string& file) const {
  pictures::PictureSource s;
  s.file = file;
  if (!found) return s;
  if (!mode.empty()) s.mode = mode;
  if (law) s.kf = law->kf, s.df = law->df;
  s.seed = seed;
  if (!precision.empty()) s.precision = precision;
  return s;
}

const std::optional<ensemble::ManifestData>& FileContexts::manifest_of(const std::string& dir) {
  // The entry goes in before reading, so a missing or unreadable manifest is remembered as nothing
  // and not tried again. References returned earlier stay valid, as std::map does not move its
  // elements.
  auto [it, fresh] = manifests_.try_emplace(dir);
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

FileContext FileContexts::of(const std::string& file, std::string& problem) {
  namespace fs = std::filesystem;
  FileContext c;
  const fs::path p(file);
  // "a.csv" gives ".", "runs/a.csv" gives "runs".
  const std::string dir = p.parent_path().empty() ? "." : p.parent_path().string();
  const auto& m = manifest_of(dir);
  if (!m) return c;
  const int fc = m->column("file");
  for (std::size_t r = 0; r < m->rows.size(); ++r) {
    // Rows match on the bare file name, and the first match ends the search.
    if (m->rows[r][static_cast<std::size_t>(fc)] != p.filename().string()) continue;
    c.found = row_context(*m, dir + "/manifest.csv", r, c, problem);
    if (!c.found) c = FileContext{};
    break;
  }
  return c;
}

std::string tolerance_source(bool given_here, const FileContext& c, bool sized) {
  // The order is the precedence: --tol outranks the manifest, and sized matters only for an
  // unlisted file.
  if (given_here) return "one tolerance, given (--tol)";
  if (c.found && c.tol) return "one tolerance, the batch's (tol= of its manifest)";
  if (c.found && c.precision == "refined")
    return "derived from the rounding of refined (float64) coordinates";
  if (c.found) return "derived from the rounding of reference (float32) coordinates";
  if (sized)
    return "derived from the rounding of float64 coordinates, in which monomers of their own radii are "
           "built: no manifest lists the file";
  return "derived from the rounding of float32 coordinates, as for a reference file: no manifest "
         "lists the file";
}

}  // namespace aggregate::detail::cli
