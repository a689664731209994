#pragma once

// The manifest of a batch: DIR/manifest.csv and DIR/manifest.jsonl, one row
// per aggregate in the order of the seed list, the same rows in both.
//
// manifest.csv (format 2) starts with the column header, plain names that
// pandas and numpy take as they are ("seed", "rg", "verdict"), then comment
// lines: the format, the options of the batch that made the folder, and
// the unit of every column:
//   seed,file,npart,nsamp,kf,df,mode,time,...,verdict,precision,kf_convention,kf_given,
//     tol_coordination,tol_loose,kappa2,a13,a12,a23,rg_solid,join_tolerance,loose_pieces,
//     plateau_drift,plateau_points,findings,radii,radius_unit,min_gap,...,radii_ks_bound
//   # aggtool batch manifest, format 2
//   # options: npart=300 nsamp=300 kf=4.5 df=1.8 mode=cca seeds=1-200 until_ok=0 tol=derived
//   # units: seed [-], file [-], npart [monomers], ..., rg [monomer radii], ...
// then the rows. The header comes first so that
// numpy.genfromtxt(f, names=True, comments="#", delimiter=",", dtype=None)
// and pandas.read_csv(f, comment="#") both read it. " precision=refined"
// ends the options line of a batch of the refined precision, and
// " kf_convention=radius kf_given=K" that of a batch whose kf was given in
// the radius convention (the kf of the options and of the column kf is the
// diameter convention's that the builds took; kf_given is the value as
// given, in the convention kf_convention). tol=derived: each record is
// judged with the tolerances derived from its own rounding (record_options.h),
// tol=T: with that one. The column tol is the record's connect tolerance,
// findings its broken rules separated by ';'. " radii=lognormal:1.3" ends
// the options line of a batch of polydisperse monomers (radii=list:FILE
// names the list's file as given), whose rows fill the columns appended
// last, after the record's (radii, radius_unit, min_gap, radii_mean ...
// radii_ks_bound; lengths in units of a_g; the other rows hold radii
// "equal", radius_unit 1 and empty cells; the cell radii writes the comma
// of normal:MEAN,SD as ';', "normal:15;3", while the options line and the
// JSON lines keep the description as given). Units are in brackets, "[1]"
// for a pure number, "[-]" for a name. A quantity that is not defined, or
// infinite, is an empty cell in the CSV and null in the JSON lines. Numbers
// are written in their shortest exact form.
//
// The columns after kf_given are the growth models': their parameters in
// effect (step, volume_fraction or box_side, sticking, clusters, max_moves;
// growth_options.h) and the counts of the build (moves, misses). They are
// empty in the rows of the tunable modes, and the JSON lines of those rows
// have no such keys. A growth model's row has no law: nsamp, kf, df,
// kf_convention and kf_given are empty (null in JSON), and its precision is
// refined (it builds in doubles).
//
// Format 1, written before, started with the format and options lines and
// had the units in the header ("rg [monomer radii]"), without the columns
// from precision on; format 2 before the record's morphology had the column
// asphericity (kappa2) and none of the record's after the growth models',
// and before the radii none of theirs (its rows are of equal spheres).
// All are still read (resume, join, report, export), their rows taken as
// the diameter convention's, with the cells that follow from their own
// (current_csv), and a run that adds to such a folder rewrites its
// manifest with this version's columns.
//
// Rows are added by one writer: appended with one write per file, or the
// whole manifest rewritten through a temporary file when a row must go
// before rows already there.
//
// A shard of a batch writes its rows into a part of its own instead,
// DIR/manifest.part-K.csv and .jsonl, whose header has a comment line
// after the options, the shard (see shard.h):
//   # shard: 3/4 offset=0
// `aggtool join` merges the parts into manifest.csv and manifest.jsonl.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "analysis/sized_quality.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_json.h"
#include "ensemble/settings.h"
#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

inline constexpr const char* manifest_format_line = "# aggtool batch manifest, format 2";
inline constexpr const char* manifest_format1_line = "# aggtool batch manifest, format 1";

struct ManifestRow {
  std::int32_t seed = 0;
  std::string file;          // relative to the batch folder
  aggregate::Settings settings;  // kf in the diameter convention
  float kf_given = 0;            // kf as given, in kf_convention
  aggregate::KfConvention kf_convention = aggregate::KfConvention::diameter;
  double seconds = 0;        // time to build the aggregate
  std::int64_t merges_not_combined = 0;
  std::int64_t misfits = 0;
  // Growth models: steps of the walks or lines drawn, and lines that missed
  // or contacts that did not stick (aggregate::Outcome).
  std::int64_t moves = 0, misses = 0;
  analysis::QualityRecord quality;  // without the per-monomer coordination
  // Polydisperse monomers (settings.radii other than equal): a_g in the
  // unit of the distribution's parameters, and what the record of spheres
  // of their own radii adds (analysis/sized_quality.h); lengths in units
  // of a_g.
  double radius_unit = 1.0;
  std::optional<analysis::RadiiRecord> sized;
};

// A row as written: its place in the seed list and its two lines (without
// line ends).
struct RowText {
  std::int64_t position = 0;
  std::int32_t seed = 0;
  std::string file;
  std::string verdict;
  std::string csv, json;
  double connect = NAN;  // the connect tolerance of the record (the column tol)
};

// The columns of the manifest, in order: name, unit and kind of value
// ('i' integer, 'f' real, 's' text).
struct ColumnInfo {
  std::string name, unit;
  char kind;
};
std::vector<ColumnInfo> manifest_columns();

// The column header line, and the line of the units (no line ends).
std::string csv_header();
std::string units_line();
RowText row_text(std::int64_t position, const ManifestRow& row);

// What a manifest on disk holds: its options line and its complete rows,
// as cells by column name.
struct ManifestData {
  int format = 0;                           // 1 or 2
  std::string options_line;                 // "# options: ..." or empty
  std::string shard_line;                   // "# shard: ..." of a part, or empty
  std::string header_line;                  // the column header as written
  std::vector<std::string> columns;         // names without units
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> csv_lines;       // the rows' lines as written
  std::vector<std::int64_t> line_numbers;   // each row's line in the file
  int column(const std::string& name) const;  // index, or -1
  // Row r's line in this version's columns: as written for a manifest of
  // this version; for an older one its cells by name, the columns it has
  // not given as the older version made them (precision reference, the
  // diameter convention, kf_given the kf; kappa2 its asphericity, the
  // tolerances of coordination and loose its one tol, loose_pieces its
  // pieces, findings its verdict; a13, a12, a23 and rg_solid from its
  // eigenvalues and Rg; radii equal, radius_unit 1), and empty what it did
  // not measure (join_tolerance, the plateau, the radii's record).
  std::string current_csv(std::size_t r) const;
};

// A JSON line of a manifest with the keys of this version (those of an
// older version's line added at its end, as current_csv gives them).
std::string current_json(const std::string& line);

// The cell of `column` in row r as a number, or the problem ("FILE:LINE:
// column rg: '1.2.3' is not a number") when it is neither a plain decimal
// nor empty; an empty cell is nothing. Integer columns take integers only.
struct CellValue {
  std::optional<double> value;
  std::string problem;
};
CellValue number_cell(const ManifestData& m, const std::string& path, std::size_t r,
                      const std::string& column);

// The key=value pairs of an options line ("# options: npart=300 ...").
std::map<std::string, std::string> options_of(const std::string& options_line);

// Reads DIR/manifest.csv (or a part). Lines cut short (no line end, or too
// few cells) are left out. Returns false when the file is missing or not a
// manifest. With `header_only` it stops at the column header (no rows).
bool read_manifest_csv(const std::string& path, ManifestData& out, FileError& err,
                       bool header_only = false);

// The parts of the manifest in a folder, by shard number.
struct ManifestPart {
  std::int64_t k = 0;
  std::string csv, jsonl;  // paths
};
std::vector<ManifestPart> manifest_parts(const std::string& dir);
// "manifest" or "manifest.part-K": the files' name before .csv and .jsonl.
std::string manifest_base(const std::optional<ShardPlan>& shard);

// Reads DIR/manifest.jsonl: every complete, parseable line by its npart
// and seed (in this version's keys, current_json), to find a CSV row's.
using JsonRows = std::map<std::pair<std::int64_t, std::int32_t>, std::string>;
JsonRows read_manifest_jsonl(const std::string& path);

class ManifestWriter {
 public:
  // A shard's writer (shard given) writes the part of that shard.
  ManifestWriter(std::string dir, std::string options_line,
                 std::optional<ShardPlan> shard = std::nullopt);
  ~ManifestWriter();
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  // Writes both files anew (atomically), holding the header and `rows`,
  // and opens them for appending.
  bool start(const std::vector<RowText>& rows, FileError& err);
  // Appends a row to both files; on failure cuts them back to what they held.
  bool append(const RowText& row, FileError& err);
  // Rewrites both files with `rows` (atomically) and reopens them.
  bool rewrite(const std::vector<RowText>& rows, FileError& err);

  std::string csv_path() const { return dir_ + "/" + base_ + ".csv"; }
  std::string jsonl_path() const { return dir_ + "/" + base_ + ".jsonl"; }

 private:
  void close_files();
  std::string dir_, options_line_, shard_line_, base_;
  int csv_fd_ = -1, json_fd_ = -1;
};

}  // namespace aggregate::detail::ensemble
