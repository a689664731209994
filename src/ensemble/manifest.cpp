#include "ensemble/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "files/descriptors.h"

namespace aggregate::detail::ensemble {

namespace {

std::string cell(double v) { return std::isfinite(v) ? shortest(v) : ""; }
std::string cell(std::int64_t v) { return std::to_string(v); }

// Seconds rounded to the microsecond.
double microseconds(double s) { return std::round(s * 1e6) / 1e6; }

struct Column {
  const char* name;
  const char* unit;
  std::function<std::string(const ManifestRow&)> value;
};

const std::vector<Column>& columns() {
  using R = const ManifestRow&;
  static const std::vector<Column> c = {
      {"seed", "-", [](R r) { return cell(std::int64_t{r.seed}); }},
      {"file", "-", [](R r) { return r.file; }},
      {"npart", "monomers", [](R r) { return cell(std::int64_t{r.settings.npart}); }},
      {"nsamp", "monomers", [](R r) { return cell(std::int64_t{r.settings.nsamp}); }},
      {"kf", "1", [](R r) { return shortest(r.settings.kf); }},
      {"df", "1", [](R r) { return shortest(r.settings.df); }},
      {"mode", "-", [](R r) { return std::string(aggregate::mode_name(r.settings.mode)); }},
      {"time", "s", [](R r) { return cell(microseconds(r.seconds)); }},
      {"merges_not_combined", "count", [](R r) { return cell(r.merges_not_combined); }},
      {"misfits", "count", [](R r) { return cell(r.misfits); }},
      {"n", "monomers", [](R r) { return cell(r.quality.n); }},
      {"centroid_x", "monomer radii", [](R r) { return cell(r.quality.centroid.x); }},
      {"centroid_y", "monomer radii", [](R r) { return cell(r.quality.centroid.y); }},
      {"centroid_z", "monomer radii", [](R r) { return cell(r.quality.centroid.z); }},
      {"rg", "monomer radii", [](R r) { return cell(r.quality.rg); }},
      {"rg_law", "monomer radii", [](R r) { return cell(r.quality.rg_law); }},
      {"rg_over_law", "1", [](R r) { return cell(r.quality.rg_over_law); }},
      {"tol", "monomer radii", [](R r) { return cell(r.quality.tol); }},
      {"min_distance", "monomer radii", [](R r) { return cell(r.quality.min_distance); }},
      {"overlapping_pairs", "count", [](R r) { return cell(r.quality.overlapping_pairs); }},
      {"max_contact_error", "monomer radii", [](R r) { return cell(r.quality.max_contact_error); }},
      {"contact_pairs", "count", [](R r) { return cell(r.quality.contact_pairs); }},
      {"pieces", "count", [](R r) { return cell(r.quality.pieces); }},
      {"mean_coordination", "contacts per monomer", [](R r) { return cell(r.quality.mean_coordination); }},
      {"coordination_histogram", "monomers with 0;1;2;... contacts",
       [](R r) {
         std::string s;
         for (std::size_t k = 0; k < r.quality.coordination_histogram.size(); ++k)
           s += (k ? ";" : "") + std::to_string(r.quality.coordination_histogram[k]);
         return s;
       }},
      {"gyration_l1", "monomer radii^2", [](R r) { return cell(r.quality.gyration_eigenvalues[0]); }},
      {"gyration_l2", "monomer radii^2", [](R r) { return cell(r.quality.gyration_eigenvalues[1]); }},
      {"gyration_l3", "monomer radii^2", [](R r) { return cell(r.quality.gyration_eigenvalues[2]); }},
      {"asphericity", "1", [](R r) { return cell(r.quality.asphericity); }},
      {"df_fit", "1", [](R r) { return cell(r.quality.fit.df); }},
      {"df_fit_stderr", "1", [](R r) { return cell(r.quality.fit.df_stderr); }},
      {"kf_fit", "1", [](R r) { return cell(r.quality.fit.kf); }},
      {"fit_r_squared", "1", [](R r) { return cell(r.quality.fit.r_squared); }},
      {"fit_lo", "monomer radii", [](R r) { return cell(r.quality.fit.fit_lo); }},
      {"fit_hi", "monomer radii", [](R r) { return cell(r.quality.fit.fit_hi); }},
      {"fit_points", "count", [](R r) { return cell(r.quality.fit.fit_points); }},
      {"verdict", "-", [](R r) { return r.quality.verdict; }},
      // Last, so that the columns before it keep their places.
      {"precision", "-", [](R r) { return std::string(aggregate::precision_name(r.settings.precision)); }},
  };
  return c;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = line.find(sep, b);
    out.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// Whether the text holds a whole line that is not a comment (the column
// header of a manifest); `from` is where to look on, kept between calls.
bool header_in(std::string_view text, std::size_t& from) {
  for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1)
    if (text[from] != '#') return true;
  return false;
}

// Whether a JSON value is a seed: an integer of 32 bits (a larger one is
// not read as its low bits).
bool seed_value(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= INT32_MAX;
  return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
}

}  // namespace

std::vector<ColumnInfo> manifest_columns() {
  std::vector<ColumnInfo> out;
  for (const Column& c : columns()) {
    const std::string n = c.name;
    const std::string u = c.unit;
    const char kind = (u == "-" || n == "coordination_histogram" || n == "mode") ? 's'
                      : (u == "count" || u == "monomers" || n == "seed")         ? 'i'
                                                                                 : 'f';
    out.push_back({n, u, n == "seed" ? 'i' : kind});
  }
  return out;
}

std::string csv_header() {
  std::string h;
  for (const Column& c : columns()) {
    if (!h.empty()) h += ",";
    h += std::string(c.name) + " [" + c.unit + "]";
  }
  return h;
}

RowText row_text(std::int64_t position, const ManifestRow& row) {
  RowText t;
  t.position = position;
  t.seed = row.seed;
  t.file = row.file;
  t.verdict = row.quality.verdict;
  for (const Column& c : columns()) {
    if (!t.csv.empty()) t.csv += ",";
    t.csv += c.value(row);
  }
  Json j;
  j["seed"] = row.seed;
  j["file"] = row.file;
  j["npart"] = row.settings.npart;
  j["nsamp"] = row.settings.nsamp;
  // kf and Df as the user wrote them: the shortest decimal of the float.
  j["kf"] = std::stod(shortest(row.settings.kf));
  j["df"] = std::stod(shortest(row.settings.df));
  j["mode"] = aggregate::mode_name(row.settings.mode);
  j["precision"] = aggregate::precision_name(row.settings.precision);
  j["time"] = microseconds(row.seconds);
  j["merges_not_combined"] = row.merges_not_combined;
  j["misfits"] = row.misfits;
  j["quality"] = record_json(row.quality);
  t.json = j.dump();
  return t;
}

int ManifestData::column(const std::string& name) const {
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (columns[k] == name) return static_cast<int>(k);
  return -1;
}

bool read_manifest_csv(const std::string& path, ManifestData& out, FileError& err,
                       bool header_only) {
  out = {};
  std::string text;
  std::size_t looked = 0;
  const auto enough = [&](std::string_view t) { return header_only && header_in(t, looked); };
  if (!read_file(path, text, err, enough)) return false;
  std::size_t pos = 0;
  std::int64_t number = 0;
  bool header = false, format = false;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut short
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (line.rfind("# options: ", 0) == 0) {
      out.options_line = line;
    } else if (line.rfind("# shard: ", 0) == 0) {
      out.shard_line = line;
    } else if (line == manifest_format_line) {
      format = true;
    } else if (!line.empty() && line[0] == '#') {
      continue;
    } else if (!header) {
      for (const std::string& c : split(line, ',')) out.columns.push_back(c.substr(0, c.find(" [")));
      out.header_line = line;
      header = true;
      // Every reader of a manifest finds its rows by these columns.
      for (const char* needed : {"seed", "file", "n", "verdict"}) {
        if (out.column(needed) >= 0) continue;
        err = {path, number, std::string("the column header names no '") + needed +
                                 "' column (a manifest of aggtool batch has seed, file, n and "
                                 "verdict)"};
        return false;
      }
      if (header_only) break;
    } else {
      auto cells = split(line, ',');
      if (cells.size() != out.columns.size()) continue;
      out.rows.push_back(std::move(cells));
      out.csv_lines.push_back(line);
    }
  }
  if (!format || !header) {
    err = {path, 0, "not a manifest of aggtool batch (no format line or no column header)"};
    return false;
  }
  return true;
}

std::vector<std::pair<std::int32_t, std::string>> read_manifest_jsonl(const std::string& path) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  std::string text;
  FileError err;
  if (!read_file(path, text, err)) return out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("seed") || !seed_value(j["seed"]))
      continue;
    out.emplace_back(j["seed"].get<std::int32_t>(), line);
  }
  return out;
}

std::vector<ManifestPart> manifest_parts(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<ManifestPart> parts;
  static const std::regex name(R"(manifest\.part-([1-9][0-9]{0,8})\.csv)");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string f = e.path().filename().string();
    std::smatch m;
    if (!std::regex_match(f, m, name)) continue;
    ManifestPart p;
    p.k = std::stoll(m[1].str());
    p.csv = dir + "/" + f;
    p.jsonl = dir + "/manifest.part-" + m[1].str() + ".jsonl";
    parts.push_back(std::move(p));
  }
  std::sort(parts.begin(), parts.end(),
            [](const ManifestPart& a, const ManifestPart& b) { return a.k < b.k; });
  return parts;
}

std::string manifest_base(const std::optional<ShardPlan>& shard) {
  return shard ? "manifest.part-" + std::to_string(shard->k) : "manifest";
}

ManifestWriter::ManifestWriter(std::string dir, std::string options_line,
                               std::optional<ShardPlan> shard)
    : dir_(std::move(dir)),
      options_line_(std::move(options_line)),
      shard_line_(shard ? shard_line(*shard) : ""),
      base_(manifest_base(shard)) {}

ManifestWriter::~ManifestWriter() { close_files(); }

void ManifestWriter::close_files() {
  if (csv_fd_ >= 0) ::close(csv_fd_);
  if (json_fd_ >= 0) ::close(json_fd_);
  csv_fd_ = json_fd_ = -1;
}

bool ManifestWriter::start(const std::vector<RowText>& rows, FileError& err) {
  return rewrite(rows, err);
}

bool ManifestWriter::rewrite(const std::vector<RowText>& rows, FileError& err) {
  close_files();
  std::string csv = std::string(manifest_format_line) + "\n" + options_line_ + "\n";
  if (!shard_line_.empty()) csv += shard_line_ + "\n";
  csv += csv_header() + "\n";
  std::string json;
  for (const RowText& r : rows) csv += r.csv + "\n", json += r.json + "\n";
  if (!write_file_atomically(csv_path(), csv, err) || !write_file_atomically(jsonl_path(), json, err))
    return false;
  csv_fd_ = open_retrying(csv_path().c_str(), O_WRONLY | O_APPEND);
  json_fd_ = open_retrying(jsonl_path().c_str(), O_WRONLY | O_APPEND);
  if (csv_fd_ < 0 || json_fd_ < 0) {
    err = {csv_path(), 0, std::string("cannot open for appending: ") + std::strerror(errno)};
    close_files();
    return false;
  }
  return true;
}

bool ManifestWriter::append(const RowText& row, FileError& err) {
  if (csv_fd_ < 0 || json_fd_ < 0) {
    err = {csv_path(), 0, "the manifest is not open"};
    return false;
  }
  struct stat a {}, b {};
  ::fstat(csv_fd_, &a);
  ::fstat(json_fd_, &b);
  const int csv_error = write_all(csv_fd_, row.csv + "\n");
  const int json_error = csv_error == 0 ? write_all(json_fd_, row.json + "\n") : 0;
  if (csv_error == 0 && json_error == 0) return true;
  const bool csv_ok = csv_error == 0;
  const int e = csv_ok ? json_error : csv_error;
  // Nothing of the row stays behind: the files end with the last whole row.
  (void)!::ftruncate(csv_fd_, a.st_size);
  (void)!::ftruncate(json_fd_, b.st_size);
  err = {csv_ok ? jsonl_path() : csv_path(), 0, std::string("cannot write: ") + std::strerror(e)};
  return false;
}

}  // namespace aggregate::detail::ensemble
