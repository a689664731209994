#pragma once

// A sweep: one batch for each row of a CSV file, so that one command (or
// one job array) covers a grid of laws.
//
//   # soot-like and compact laws, 40 seeds each
//   npart,kf,df,mode,seeds
//   300,4.5,1.8,cca,1-40
//   300,4.5,2.2,cca,1-40
//   1000,1.3,2.5,pca,"1-30,41-50"
//
// The first line that is neither blank nor a comment (#) names the columns,
// in any order: npart, kf, df, mode and seeds are needed; nsamp (default
// npart) and tol (default: --tol, or the tolerances derived from each
// aggregate's rounding) may be
// added, and kf_convention (diameter, the default, or radius: the kf of the
// row is then kf' of Rg = (N/kf')^(1/Df), built as kf = kf' 2^Df). A cell holding a comma (a list of seeds) is quoted, "" standing for
// a quote inside it; spaces around a cell are dropped; line ends LF or
// CR LF, and a leading byte order mark is skipped. The values are those
// of the options of `aggtool batch` of the same names; kf and Df may be left
// empty for the chain. A row of a growth model (bpca ... rlca) leaves kf,
// Df, nsamp and kf_convention empty and may give the parameters that the
// model reads in the columns step, volume_fraction, box_side, sticking,
// clusters, max_moves (growth_options.h); kf and Df may be left out of the
// header when no row is of a pairing mode. No two rows may have the same
// settings (their folders would be one): put their seeds in one row.
//
// Row r is built into DIR/<name>, <name> the file name of its settings
// (settings.h: batch_name), exactly as `aggtool batch` with the row's
// options and --out DIR/<name> builds it. DIR/sweep.csv records the sweep
// as it was built, every column given, so that a later run on DIR, a shard
// or a join knows the rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ensemble/coordinate_file.h"
#include "ensemble/settings.h"

namespace aggregate::detail::ensemble {

struct SweepRow {
  std::int64_t line = 0;  // in the sweep file
  aggregate::Settings settings;  // kf in the diameter convention; kf and Df 0 for a chain given none
  float kf_given = 0;            // kf as the row gives it, in its convention
  aggregate::KfConvention kf_convention = aggregate::KfConvention::diameter;
  SeedList seeds;
  std::optional<double> tol;
  std::string folder() const { return batch_name(settings); }
};

inline constexpr const char* sweep_format_line = "# aggtool sweep, format 1";
inline constexpr const char* sweep_record_name = "sweep.csv";

// Reads and checks a sweep (every refusal of the batch's options applies to
// each row). On failure, err names the file, the line and the reason.
bool read_sweep(const std::string& path, std::vector<SweepRow>& rows, FileError& err);
bool parse_sweep(std::string_view text, const std::string& name, std::vector<SweepRow>& rows,
                 FileError& err);

// The record of a sweep as built: every column, the tolerance of each row
// as given in `tols` (an empty cell for the tolerances derived from the
// rounding), and kf_convention, with each row's kf as given, when a row is
// of the radius convention; and the growth models' columns, each row's
// parameters in effect, when a row is of a growth model. It reads back as
// the same sweep.
std::string sweep_record(const std::vector<SweepRow>& rows,
                         const std::vector<std::optional<double>>& tols);

}  // namespace aggregate::detail::ensemble
