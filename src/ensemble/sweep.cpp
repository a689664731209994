#include "ensemble/sweep.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

constexpr std::string_view whitespace = " \t";

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(whitespace);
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
    ++k;  // the comma
  }
}

// As the command line reads the options of the same names (plain decimal
// digits; kf and Df the nearest float), so that a row builds exactly what
// its options would.
bool real(const std::string& cell, float& v) {
  const std::optional<float> x = option_float(cell);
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
  if (!x || *x < INT32_MIN || *x > INT32_MAX) return false;
  v = static_cast<std::int32_t>(*x);
  return true;
}

const char* const needed_columns[] = {"npart", "kf", "df", "mode", "seeds"};
const char* const optional_columns[] = {"nsamp", "tol", "kf_convention"};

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
    bool known = false;
    for (const char* n : needed_columns) known = known || c == n;
    for (const char* n : optional_columns) known = known || c == n;
    if (!known)
      return "unknown column '" + c +
             "' (the columns are npart, kf, df, mode, seeds, and optionally nsamp, tol, "
             "kf_convention)";
    if (!column.emplace(c, k).second) return "column '" + c + "' is named twice";
  }
  for (const char* n : needed_columns)
    if (!column.count(n)) return "no column '" + std::string(n) + "' in the header";
  return "";
}

// The settings of a row's cells, or why they are refused.
std::string row_settings(const std::function<const std::string&(const char*)>& cell,
                         SweepRow& row) {
  row.settings.kf = row.settings.df = 0.0f;
  const auto mode = parse_mode(cell("mode"));
  if (!mode) return "mode '" + cell("mode") + "': the mode is cca, pca or chain (or 0, 1, -1)";
  row.settings.mode = *mode;
  if (!integer(cell("npart"), row.settings.npart))
    return "npart '" + cell("npart") + "' is not a whole number";
  row.settings.nsamp = row.settings.npart;
  if (!cell("nsamp").empty() && !integer(cell("nsamp"), row.settings.nsamp))
    return "nsamp '" + cell("nsamp") + "' is not a whole number";
  for (const char* c : {"kf", "df"}) {
    float& v = c[0] == 'k' ? row.settings.kf : row.settings.df;
    if (cell(c).empty() && *mode == aggregate::Mode::chain) continue;
    if (!real(cell(c), v))
      return std::string(c) + " '" + cell(c) + "' is not a number" +
             (cell(c).empty() ? " (only the chain goes without kf and Df)" : "");
  }
  if (!cell("tol").empty()) {
    double t = 0;
    if (!real(cell("tol"), t) || !(t >= 0 && t <= 1))
      return "tol '" + cell("tol") + "': a contact tolerance of 0 to 1";
    row.tol = t;
  }
  if (!cell("kf_convention").empty()) {
    const auto c = aggregate::kf_convention_of(cell("kf_convention"));
    if (!c)
      return "kf_convention '" + cell("kf_convention") + "': the convention is diameter or radius";
    row.settings.kf_convention = *c;
  }
  if (const auto why = refusal(row.settings)) return *why;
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
  std::int64_t number = 0;
  auto fail = [&](const std::string& message) {
    err = {name, number, message};
    rows.clear();
    return false;
  };
  std::vector<std::string> cells;
  std::string problem;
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
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view bare = trim(line);
    if (bare.empty() || bare[0] == '#') continue;
    if (!cells_of(line, cells, problem)) return fail(problem);
    if (columns == 0) {
      if (std::string why = header_columns(cells, column); !why.empty()) return fail(why);
      columns = cells.size();
      continue;
    }
    if (cells.size() != columns)
      return fail(std::to_string(cells.size()) + " cells where the header names " +
                  std::to_string(columns) + " columns");
    SweepRow row;
    row.line = number;
    if (std::string why = row_settings(cell, row); !why.empty()) return fail(why);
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

std::string sweep_record(const std::vector<SweepRow>& rows,
                         const std::vector<std::optional<double>>& tols) {
  const bool conventions = std::any_of(rows.begin(), rows.end(), [](const SweepRow& r) {
    return r.kf_convention != aggregate::KfConvention::diameter;
  });
  std::string s = std::string(sweep_format_line) + "\nnpart,nsamp,kf,df,mode,seeds,tol" +
                  (conventions ? ",kf_convention\n" : "\n");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const aggregate::Settings& b = rows[k].settings;
    const float kf = conventions ? rows[k].kf_given : b.kf;
    s += std::to_string(b.npart) + "," + std::to_string(b.nsamp) + "," + shortest(kf) + "," +
         shortest(b.df) + "," +
         std::string(aggregate::mode_name(b.mode)) + "," + quoted_if_needed(rows[k].seeds.text()) + "," +
         (tols[k] ? shortest(*tols[k]) : "");
    if (conventions) s += "," + std::string(aggregate::kf_convention_name(rows[k].kf_convention));
    s += "\n";
  }
  return s;
}

}  // namespace aggregate::detail::ensemble
