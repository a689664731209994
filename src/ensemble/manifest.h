#pragma once

// The manifest of a batch: DIR/manifest.csv and DIR/manifest.jsonl, one row
// per aggregate in the order of the seed list, the same rows in both.
//
// manifest.csv starts with two comment lines, the format and the options
// of the batch that made the folder:
//   # aggtool batch manifest, format 1
//   # options: npart=300 nsamp=300 kf=4.5 df=1.8 mode=cca seeds=1-200 until_ok=0 tol=0.001
// (with " precision=refined" at the end for a batch of the refined precision)
// then the header, every column named with its unit in brackets
// ("rg [monomer radii]", "[1]" for a pure number, "[-]" for a name), then
// the rows. A quantity that is not defined is an empty cell in the CSV and
// null in the JSON lines. Numbers are written in their shortest exact form.
//
// Rows are added by one writer: appended with one write per file, or the
// whole manifest rewritten through a temporary file when a row must go
// before rows already there.
//
// A shard of a batch writes its rows into a part of its own instead,
// DIR/manifest.part-K.csv and .jsonl, whose header has a third comment line
// after the options, the shard (see shard.h):
//   # shard: 3/4 offset=0
// `aggtool join` merges the parts into manifest.csv and manifest.jsonl.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_json.h"
#include "ensemble/settings.h"
#include "ensemble/shard.h"

namespace aggregate::detail::ensemble {

inline constexpr const char* manifest_format_line = "# aggtool batch manifest, format 1";

struct ManifestRow {
  std::int32_t seed = 0;
  std::string file;          // relative to the batch folder
  aggregate::Settings settings;
  double seconds = 0;        // time to build the aggregate
  std::int64_t merges_not_combined = 0;
  std::int64_t misfits = 0;
  analysis::QualityRecord quality;  // without the per-monomer coordination
};

// A row as written: its place in the seed list and its two lines (without
// line ends).
struct RowText {
  std::int64_t position = 0;
  std::int32_t seed = 0;
  std::string file;
  std::string verdict;
  std::string csv, json;
};

// The columns of the manifest, in order: name, unit and kind of value
// ('i' integer, 'f' real, 's' text).
struct ColumnInfo {
  std::string name, unit;
  char kind;
};
std::vector<ColumnInfo> manifest_columns();

// The column header line (no line end).
std::string csv_header();
RowText row_text(std::int64_t position, const ManifestRow& row);

// What a manifest on disk holds: its options line and its complete rows,
// as cells by column name.
struct ManifestData {
  std::string options_line;                 // "# options: ..." or empty
  std::string shard_line;                   // "# shard: ..." of a part, or empty
  std::string header_line;                  // the column header as written
  std::vector<std::string> columns;         // names without units
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> csv_lines;       // the rows' lines as written
  int column(const std::string& name) const;  // index, or -1
};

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

// Reads DIR/manifest.jsonl: seed -> line of every complete, parseable line.
std::vector<std::pair<std::int32_t, std::string>> read_manifest_jsonl(const std::string& path);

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
