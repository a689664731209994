/*
 * Turns the CSV text of a sweep into SweepRow values and writes such rows out again as CSV.
 * parse_sweep walks the text line by line: cells_of splits a line, the first line with content
 * goes to header_columns, and each later one to row_settings, which hands the mode's own cells to
 * tunable_cells or growth_cells. The header and row helpers return an empty string for success and
 * otherwise a message, which parse_sweep ties to a line number. Cells are looked up by column
 * name, so the header has to be read before any row.
 */
#include "ensemble/sweep.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

#include "ensemble/growth_options.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

constexpr std::string_view whitespace = " \t";

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(whitespace);
  // A blank string has to leave here, since substr throws when it starts at npos.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(whitespace) - b + 1);
}

// The cells of one line: separated by commas, each either bare or in
// double quotes ("" for a quote inside). Nothing on a line left unquoted.
bool cells_of(std::string_view line, std::vector<std::string>& out, std::string& problem) {
  out.clear();
  std::size_t k = 0;
  for (;;) {
    while (k < line.size() && whitespace.find(line[k]) != std::string_view::npos) ++k;
    std::string cell;
    if (k < line.size() && line[k] == '"') {
      // Reads up to the closing quote, where a doubled quote adds one quote and goes on. The cell
      // "1-30,41-50" in quotes thus stays one cell, and blanks inside the quotes are kept.
      for (++k;; ++k) {
        if (k >= line.size()) {
          problem = "a quoted cell is not closed on its line";
          return false;
        }
        if (line[k] == '"') {
          if (k + 1 < line.size() && line[k + 1] == '"') {
            cell += '"';
            ++k;
            continue;
          }
          ++k;
          break;
        }
        cell += line[k];
      }
      while (k < line.size() && whitespace.find(line[k]) != std::string_view::npos) ++k;
      if (k < line.size() && line[k] != ',') {
        problem = "text after a quoted cell";
        return false;
      }
    } else {
      // find gives npos for the last cell of a line, and min turns that into the end of the line.
      const std::size_t e = std::min(line.find(',', k), line.size());
      cell = std::string(trim(line.substr(k, e - k)));
      if (cell.find('"') != std::string::npos) {
        problem = "a quote inside a cell that is not quoted";
        return false;
      }
      k = e;
    }
    out.push_back(std::move(cell));
    if (k >= line.size()) return true;
    // After a trailing comma k equals the line's size, and the next turn adds an empty cell:
    // "300," gives two cells, so the count still matches the header.
    ++k;  // the comma
  }
}

// As the command line reads the options of the same names (plain decimal
// digits; kf and Df the nearest float), so that a row builds exactly what
// its options would.
bool real(const std::string& cell, float& v) {
  const std::optional<float> x = option_float(cell);
  // v is written only on success, so a refused cell leaves the setting as it was.
  if (x) v = *x;
  return x.has_value();
}

bool real(const std::string& cell, double& v) {
  const std::optional<double> x = plain_real(cell);
  if (x) v = *x;
  return x.has_value();
}

bool integer(const std::string& cell, std::int32_t& v) {
  const std::optional<std::int64_t> x = plain_integer(cell);
  // The range is checked in 64 bits before the cast, which would otherwise change a value such as
  // 3000000000 without notice.
  if (!x || *x < INT32_MIN || *x > INT32_MAX) return false;
  v = static_cast<std::int32_t>(*x);
  return true;
}

const char* const needed_columns[] = {"npart", "mode", "seeds"};
// Needed by the rows of the pairing modes; empty for the chain, and for the
// growth models, which have no law.
const char* const law_columns[] = {"kf", "df"};
const char* const optional_columns[] = {"nsamp", "tol", "kf_convention"};

bool known_column(const std::string& c) {
  for (const char* n : needed_columns)
    if (c == n) return true;
  for (const char* n : law_columns)
    if (c == n) return true;
  for (const char* n : optional_columns)
    if (c == n) return true;
  for (const GrowthParameter p : growth_parameters)
    if (c == parameter_name(p)) return true;
  return false;
}

// A law column that the row's mode needs and the header does not name.
const char* missing_law_column(const std::map<std::string, std::size_t>& column,
                               const std::string& mode_cell) {
  const std::optional<aggregate::Mode> m = parse_mode(mode_cell);
  // A mode that cannot be read also returns nullptr here, so that row_settings reports the mode
  // itself and not a missing column.
  if (!m || *m == aggregate::Mode::chain || aggregate::is_growth_model(*m)) return nullptr;
  for (const char* n : law_columns)
    if (!column.count(n)) return n;
  return nullptr;
}

std::string quoted_if_needed(const std::string& cell) {
  return cell.find(',') == std::string::npos ? cell : "\"" + cell + "\"";
}

}  // namespace

namespace {

// The columns of the header line: name -> index, or why it is refused.
std::string header_columns(const std::vector<std::string>& cells,
                           std::map<std::string, std::size_t>& column) {
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const std::string& c = cells[k];
    if (!known_column(c))
      return "unknown column '" + c +
             "' (the columns are npart, kf, df, mode, seeds, and optionally nsamp, tol, "
             "kf_convention, and the growth models' step, volume_fraction, box_side, sticking, "
             "clusters, max_moves)";
    // emplace does not overwrite, so a false second means that the name already has an index.
    if (!column.emplace(c, k).second) return "column '" + c + "' is named twice";
  }
  for (const char* n : needed_columns)
    if (!column.count(n)) return "no column '" + std::string(n) + "' in the header";
  return "";
}

using Cells = std::function<const std::string&(const char*)>;

// "step '0.5'": a cell as messages name it.
std::string named(const char* column, const Cells& cell) {
  return std::string(column) + " '" + cell(column) + "'";
}

// The cells of a tunable mode's row: the sample, the law and its
// convention; the growth models' cells left empty.
std::string tunable_cells(const Cells& cell, SweepRow& row) {
  const aggregate::Mode mode = row.settings.mode;
  // A growth parameter is refused rather than ignored, whatever its value, as soon as its cell is
  // not empty.
  for (const GrowthParameter p : growth_parameters) {
    const std::string name(parameter_name(p));
    if (!cell(name.c_str()).empty()) return unread_refusal(mode, p, named(name.c_str(), cell));
  }
  // An empty cell keeps the default that row_settings put there, which is npart.
  if (!cell("nsamp").empty() && !integer(cell("nsamp"), row.settings.nsamp))
    return "nsamp '" + cell("nsamp") + "' is not a whole number";
  for (const char* c : {"kf", "df"}) {
    float& v = c[0] == 'k' ? row.settings.kf : row.settings.df;
    // An empty cell of a chain keeps the 0 set by row_settings; in the pairing modes it goes on to
    // real and is refused.
    if (cell(c).empty() && mode == aggregate::Mode::chain) continue;
    if (!real(cell(c), v))
      return std::string(c) + " '" + cell(c) + "' is not a number" +
             (cell(c).empty() ? " (only the chain goes without kf and Df)" : "");
  }
  if (!cell("kf_convention").empty()) {
    const auto c = aggregate::kf_convention_of(cell("kf_convention"));
    if (!c)
      return "kf_convention '" + cell("kf_convention") + "': the convention is diameter or radius";
    row.settings.kf_convention = *c;
  }
  return "";
}

// The cells of a growth model's row: the parameters it reads, and no
// sample or law.
std::string growth_cells(const Cells& cell, SweepRow& row) {
  const aggregate::Mode mode = row.settings.mode;
  for (const char* c : {"nsamp", "kf", "df", "kf_convention"})
    if (!cell(c).empty()) return tunable_setting_refusal(mode, named(c, cell));
  // This comes before the loop so that a row giving both gets the message about the pair,
  // whichever of them the model reads.
  if (!cell("box_side").empty() && !cell("volume_fraction").empty())
    return box_and_fraction_refusal("box_side", "volume_fraction");
  for (const GrowthParameter p : growth_parameters) {
    const std::string name(parameter_name(p));
    const std::string& text = cell(name.c_str());
    // An empty cell leaves the parameter as Settings has it, and is accepted for parameters that
    // the model does not read.
    if (text.empty()) continue;
    if (!reads(mode, p)) return unread_refusal(mode, p, named(name.c_str(), cell));
    if (!set_parameter(row.settings, p, text))
      return named(name.c_str(), cell) + " is not " +
             (p == GrowthParameter::clusters || p == GrowthParameter::max_moves ? "a whole number"
                                                                                 : "a number");
  }
  return "";
}

// The settings of a row's cells, or why they are refused.
std::string row_settings(const Cells& cell, SweepRow& row) {
  // Zeroed first so that a chain or growth row without a law holds 0 and not whatever Settings
  // starts with.
  row.settings.kf = row.settings.df = 0.0f;
  const auto mode = parse_mode(cell("mode"));
  if (!mode)
    return "mode '" + cell("mode") + "': the mode is cca, pca or chain (or 0, 1, -1), or a "
                                     "growth model: bpca, bcca, dla, dlca, rlca";
  row.settings.mode = *mode;
  if (!integer(cell("npart"), row.settings.npart))
    return "npart '" + cell("npart") + "' is not a whole number";
  // Has to follow npart and come before tunable_cells, which replaces it only when the row has an
  // nsamp cell.
  row.settings.nsamp = row.settings.npart;
  const std::string why = aggregate::is_growth_model(*mode) ? growth_cells(cell, row)
                                                            : tunable_cells(cell, row);
  if (!why.empty()) return why;
  if (!cell("tol").empty()) {
    double t = 0;
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!real(cell("tol"), t) || !(t >= 0 && t <= 1))
      return "tol '" + cell("tol") + "': a contact tolerance of 0 to 1";
    row.tol = t;
  }
  if (const auto refused = refusal(row.settings)) return *refused;
  // Kept before check replaces the settings, so that sweep_record can still write the kf that the
  // row gave, in its own convention.
  row.kf_given = row.settings.kf;
  row.kf_convention = row.settings.kf_convention;
  if (*mode != aggregate::Mode::chain) row.settings = aggregate::check(row.settings).settings;
  std::string problem;
  const auto seeds = SeedList::parse(cell("seeds"), problem);
  if (!seeds) return problem;
  row.seeds = *seeds;
  return "";
}

}  // namespace

bool parse_sweep(std::string_view text, const std::string& name, std::vector<SweepRow>& rows,
                 FileError& err) {
  rows.clear();
  std::map<std::string, std::size_t> column;  // name -> index
  std::size_t columns = 0;
  std::map<std::string, std::int64_t> folders;  // folder -> line
  std::int64_t number = 0, header_line = 0;
  // Without a line given, the error is put at the line being read. Clearing rows means a failed
  // parse leaves no partial sweep behind.
  auto fail = [&](const std::string& message, std::int64_t at = -1) {
    err = {name, at < 0 ? number : at, message};
    rows.clear();
    return false;
  };
  std::vector<std::string> cells;
  std::string problem;
  // Gives the cell of the current line under a column name, or an empty string when the header
  // lacks the column, so absent and empty cells are treated alike. The reference holds only until
  // cells_of fills cells for the next line. The index is in range because the cell count is
  // compared with the header's first.
  const auto cell = [&](const char* c) -> const std::string& {
    static const std::string none;
    const auto it = column.find(c);
    return it == column.end() ? none : cells[it->second];
  };
  // A spreadsheet's "CSV UTF-8" starts with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Counted before blank and comment lines are skipped, so that messages give the line's place
    // in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view bare = trim(line);
    if (bare.empty() || bare[0] == '#') continue;
    if (!cells_of(line, cells, problem)) return fail(problem);
    // Zero means that no header has been read yet; cells_of yields at least one cell, so this
    // happens once.
    if (columns == 0) {
      if (std::string why = header_columns(cells, column); !why.empty()) return fail(why);
      columns = cells.size();
      header_line = number;
      continue;
    }
    if (cells.size() != columns)
      return fail(std::to_string(cells.size()) + " cells where the header names " +
                  std::to_string(columns) + " columns");
    // Checked for each row because only its mode decides whether kf and df are needed; the error
    // points at the header, where the column has to be added.
    if (const char* c = missing_law_column(column, cell("mode")))
      return fail("no column '" + std::string(c) + "' in the header", header_line);
    SweepRow row;
    row.line = number;
    if (std::string why = row_settings(cell, row); !why.empty()) return fail(why);
    // Needs the finished settings, as the folder name is made from them. When the name is taken,
    // emplace leaves the earlier entry, so at->second is the line of the first row with it.
    const auto [at, fresh] = folders.emplace(row.folder(), number);
    if (!fresh)
      return fail("the same settings as line " + std::to_string(at->second) + " (folder " +
                  row.folder() + "); put the seeds of both in one row");
    rows.push_back(std::move(row));
  }
  number = 0;  // the whole file
  if (columns == 0) return fail("no header line naming the columns");
  if (rows.empty()) return fail("no row below the header");
  return true;
}

bool read_sweep(const std::string& path, std::vector<SweepRow>& rows, FileError& err) {
  std::string text;
  if (!read_file(path, text, err)) return false;
  return parse_sweep(text, path, rows, err);
}

namespace {

// A row of a sweep's record: the sample and law of a tunable mode (kf as
// given with `conventions`), the parameters in effect of a growth model
// (with `growth`, empty cells for the others).
std::string record_row(const SweepRow& row, std::optional<double> tol, bool conventions, bool growth) {
  const aggregate::Settings& b = row.settings;
  const bool model = aggregate::is_growth_model(b.mode);
  // The kf has to match the convention written beside it: the row's own kf when that column
  // exists, otherwise the one in settings.
  const float kf = conventions ? row.kf_given : b.kf;
  std::string s = std::to_string(b.npart) + ",";
  // Three commas leave nsamp, kf and df empty for a growth model, so a row of 300 monomers starts
  // "300,,,," and its mode still falls in the fifth column.
  s += model ? ",,," : std::to_string(b.nsamp) + "," + shortest(kf) + "," + shortest(b.df) + ",";
  s += std::string(aggregate::mode_name(b.mode)) + "," + quoted_if_needed(row.seeds.text()) + "," +
       (tol ? shortest(*tol) : "");
  if (conventions)
    s += "," + (model ? "" : std::string(aggregate::kf_convention_name(row.kf_convention)));
  if (growth)
    for (const GrowthParameter p : growth_parameters) s += "," + cell_text(b, p);
  return s;
}

}  // namespace

std::string sweep_record(const std::vector<SweepRow>& rows,
                         const std::vector<std::optional<double>>& tols) {
  // One row of another convention or of a growth model adds the columns for the whole file, since
  // parse_sweep wants the same number of cells in each row.
  const bool conventions = std::any_of(rows.begin(), rows.end(), [](const SweepRow& r) {
    return r.kf_convention != aggregate::KfConvention::diameter;
  });
  const bool growth = std::any_of(rows.begin(), rows.end(), [](const SweepRow& r) {
    return aggregate::is_growth_model(r.settings.mode);
  });
  // The format line starts with #, so parse_sweep passes over it as a comment and takes the next
  // line as the header.
  std::string s = std::string(sweep_format_line) + "\nnpart,nsamp,kf,df,mode,seeds,tol" +
                  (conventions ? ",kf_convention" : "");
  if (growth)
    for (const GrowthParameter p : growth_parameters) s += "," + std::string(parameter_name(p));
  s += "\n";
  // tols is read in step with rows and needs at least as many entries.
  for (std::size_t k = 0; k < rows.size(); ++k)
    s += record_row(rows[k], tols[k], conventions, growth) + "\n";
  return s;
}

}  // namespace aggregate::detail::ensemble
