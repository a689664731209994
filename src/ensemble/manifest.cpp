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

#include "analysis/shape.h"
#include "ensemble/growth_options.h"
#include "files/descriptors.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

std::string cell(double v) { return std::isfinite(v) ? shortest(v) : ""; }
std::string cell(std::int64_t v) { return std::to_string(v); }

// The rules a record breaks, in order, separated by ';' (empty for ok).
std::string findings_cell(const std::vector<std::string>& findings) {
  std::string s;
  for (const std::string& f : findings) s += (s.empty() ? "" : ";") + f;
  return s;
}

// The distribution as a cell: its description with the comma of
// "normal:MEAN,SD" written ';' (the options line has it as given).
std::string radii_cell(const aggregate::Radii& radii) {
  std::string d = aggregate::radii_name(radii);
  std::replace(d.begin(), d.end(), ',', ';');
  return d;
}

// A field of the record of polydisperse monomers; empty for equal spheres.
std::string sized_cell(const ManifestRow& r, double analysis::RadiiRecord::*field) {
  return r.sized ? cell((*r.sized).*field) : "";
}

// Seconds rounded to the microsecond.
double microseconds(double s) { return std::round(s * 1e6) / 1e6; }

// Whether the row is of a tunable mode, whose settings include a sample
// and (but for the chain) a law; a growth model's are its parameters.
bool lawful(const ManifestRow& r) { return !aggregate::is_growth_model(r.settings.mode); }

struct Column {
  const char* name;
  const char* unit;
  std::function<std::string(const ManifestRow&)> value;
};

// The columns of the settings, the counts and the record of one tolerance,
// in the order of the first manifests.
std::vector<Column> first_columns() {
  using R = const ManifestRow&;
  return {
      {"seed", "-", [](R r) { return cell(std::int64_t{r.seed}); }},
      {"file", "-", [](R r) { return r.file; }},
      {"npart", "monomers", [](R r) { return cell(std::int64_t{r.settings.npart}); }},
      {"nsamp", "monomers", [](R r) { return lawful(r) ? cell(std::int64_t{r.settings.nsamp}) : ""; }},
      {"kf", "1", [](R r) { return lawful(r) ? shortest(r.settings.kf) : ""; }},
      {"df", "1", [](R r) { return lawful(r) ? shortest(r.settings.df) : ""; }},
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
      {"df_fit", "1", [](R r) { return cell(r.quality.fit.df); }},
      {"df_fit_stderr", "1", [](R r) { return cell(r.quality.fit.df_stderr); }},
      {"kf_fit", "1", [](R r) { return cell(r.quality.fit.kf); }},
      {"fit_r_squared", "1", [](R r) { return cell(r.quality.fit.r_squared); }},
      {"fit_lo", "monomer radii", [](R r) { return cell(r.quality.fit.fit_lo); }},
      {"fit_hi", "monomer radii", [](R r) { return cell(r.quality.fit.fit_hi); }},
      {"fit_points", "count", [](R r) { return cell(r.quality.fit.fit_points); }},
      {"verdict", "-", [](R r) { return r.quality.verdict; }},
      // Last, so that the columns before them keep their places.
      {"precision", "-", [](R r) { return std::string(aggregate::precision_name(r.settings.precision)); }},
      {"kf_convention", "-", [](R r) { return lawful(r) ? std::string(aggregate::kf_convention_name(r.kf_convention)) : ""; }},
      {"kf_given", "1", [](R r) { return lawful(r) ? shortest(r.kf_given) : ""; }},
  };
}

// The growth models' columns, after the others (empty for the tunable
// modes): the parameters in effect and the counts of the build.
std::vector<Column> growth_columns() {
  using R = const ManifestRow&;
  std::vector<Column> c;
  for (const GrowthParameter p : growth_parameters) {
    const bool count = p == GrowthParameter::clusters || p == GrowthParameter::max_moves;
    const bool length = p == GrowthParameter::step || p == GrowthParameter::box_side;
    c.push_back({parameter_name(p).data(), count ? "count" : length ? "monomer radii" : "1",
                 [p](R r) { return cell_text(r.settings, p); }});
  }
  c.push_back({"moves", "count", [](R r) { return lawful(r) ? "" : cell(r.moves); }});
  c.push_back({"misses", "count", [](R r) { return lawful(r) ? "" : cell(r.misses); }});
  return c;
}

// The columns of the record appended after the growth models', so that
// the columns before them keep their places.
std::vector<Column> appended_columns() {
  using R = const ManifestRow&;
  return {
      // The record of the truthful morphology and of the tolerances derived
      // from rounding (tol is that of the connections).
      {"tol_coordination", "monomer radii", [](R r) { return cell(r.quality.tolerances.coordination); }},
      {"tol_loose", "monomer radii", [](R r) { return cell(r.quality.tolerances.loose); }},
      {"kappa2", "1", [](R r) { return cell(r.quality.morphology.kappa2); }},
      {"a13", "1", [](R r) { return cell(r.quality.morphology.ratios.a13); }},
      {"a12", "1", [](R r) { return cell(r.quality.morphology.ratios.a12); }},
      {"a23", "1", [](R r) { return cell(r.quality.morphology.ratios.a23); }},
      {"rg_solid", "monomer radii", [](R r) { return cell(r.quality.morphology.rg_solid); }},
      {"join_tolerance", "monomer radii", [](R r) { return cell(r.quality.join_tolerance); }},
      {"loose_pieces", "count", [](R r) { return cell(r.quality.loose_pieces); }},
      {"plateau_drift", "1", [](R r) { return cell(r.quality.morphology.plateau_drift); }},
      {"plateau_points", "count", [](R r) { return cell(r.quality.morphology.plateau_points); }},
      {"findings", "-", [](R r) { return findings_cell(r.quality.findings); }},
  };
}

// The columns of polydisperse monomers, appended after the record's.
std::vector<Column> polydisperse_columns() {
  using R = const ManifestRow&;
  return {
      {"radii", "-", [](R r) { return radii_cell(r.settings.radii); }},
      {"radius_unit", "unit of the radii's parameters", [](R r) { return cell(r.radius_unit); }},
      {"min_gap", "monomer radii", [](R r) { return sized_cell(r, &analysis::RadiiRecord::min_gap); }},
      {"radii_mean", "monomer radii", [](R r) { return sized_cell(r, &analysis::RadiiRecord::mean); }},
      {"radii_geometric_mean", "monomer radii",
       [](R r) { return sized_cell(r, &analysis::RadiiRecord::geometric_mean); }},
      {"radii_sigma_g", "1", [](R r) { return sized_cell(r, &analysis::RadiiRecord::sigma_g); }},
      {"radii_min", "monomer radii", [](R r) { return sized_cell(r, &analysis::RadiiRecord::smallest); }},
      {"radii_max", "monomer radii", [](R r) { return sized_cell(r, &analysis::RadiiRecord::largest); }},
      {"radii_ks", "1", [](R r) { return sized_cell(r, &analysis::RadiiRecord::ks); }},
      {"radii_ks_p", "1", [](R r) { return sized_cell(r, &analysis::RadiiRecord::ks_p); }},
      {"radii_ks_bound", "1", [](R r) { return sized_cell(r, &analysis::RadiiRecord::ks_bound); }},
  };
}

std::vector<Column> joined(std::vector<Column> a, const std::vector<Column>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Column>& columns() {
  static const std::vector<Column> c =
      joined(joined(joined(first_columns(), growth_columns()), appended_columns()), polydisperse_columns());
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

// Whether the text holds two whole lines that are not comments (the column
// header of a manifest and its first row: the comments of either format
// are read by then); `from` and `seen` are where to look on, kept between
// calls.
bool header_in(std::string_view text, std::size_t& from, int& seen) {
  for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1)
    if (text[from] != '#' && ++seen == 2) return true;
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
    out.push_back({n, u, n == "seed" ? 'i' : n == "kf_given" ? 'f' : kind});
  }
  return out;
}

std::string csv_header() {
  std::string h;
  for (const Column& c : columns()) h += (h.empty() ? "" : ",") + std::string(c.name);
  return h;
}

std::string units_line() {
  std::string u = "# units:";
  for (const Column& c : columns())
    u += std::string(u.size() > 8 ? ", " : " ") + c.name + " [" + c.unit + "]";
  return u;
}

namespace {

// A growth model's row: no sample or law, its parameters in effect and the
// counts of its build.
void growth_json(const ManifestRow& row, Json& j) {
  for (const char* key : {"nsamp", "kf", "df", "kf_convention", "kf_given"}) j[key] = nullptr;
  for (const GrowthParameter p : growth_parameters) {
    if (!in_effect(row.settings, p)) continue;
    const std::string v = value_text(row.settings, p);
    if (p == GrowthParameter::clusters || p == GrowthParameter::max_moves)
      j[std::string(parameter_name(p))] = std::stoll(v);
    else
      j[std::string(parameter_name(p))] = std::stod(v);
  }
  j["moves"] = row.moves;
  j["misses"] = row.misses;
}

Json row_json(const ManifestRow& row) {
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
  j["kf_convention"] = aggregate::kf_convention_name(row.kf_convention);
  j["kf_given"] = std::stod(shortest(row.kf_given));
  if (!lawful(row)) growth_json(row, j);
  j["radii"] = aggregate::radii_name(row.settings.radii);
  j["radius_unit"] = row.radius_unit;
  j["radii_record"] = row.sized ? radii_record_json(*row.sized) : Json(nullptr);
  return j;
}

}  // namespace

RowText row_text(std::int64_t position, const ManifestRow& row) {
  RowText t;
  t.position = position;
  t.seed = row.seed;
  t.file = row.file;
  t.verdict = row.quality.verdict;
  t.connect = row.quality.tolerances.connect;
  for (const Column& c : columns()) {
    if (!t.csv.empty()) t.csv += ",";
    t.csv += c.value(row);
  }
  t.json = row_json(row).dump();
  return t;
}

int ManifestData::column(const std::string& name) const {
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (columns[k] == name) return static_cast<int>(k);
  return -1;
}

namespace {

// The column header: names without units (format 1 wrote "rg [monomer
// radii]"), and the columns that every reader finds its rows by.
bool read_header(const std::string& line, const std::string& path, std::int64_t number,
                 ManifestData& out, FileError& err) {
  for (const std::string& c : split(line, ',')) out.columns.push_back(c.substr(0, c.find(" [")));
  out.header_line = line;
  for (const char* needed : {"seed", "file", "n", "verdict"}) {
    if (out.column(needed) >= 0) continue;
    err = {path, number, std::string("the column header names no '") + needed +
                             "' column (a manifest of aggtool batch has seed, file, n and "
                             "verdict)"};
    return false;
  }
  return true;
}

// A comment line: the format, the options or the shard.
void read_comment(const std::string& line, ManifestData& out) {
  if (line.rfind("# options: ", 0) == 0) out.options_line = line;
  else if (line.rfind("# shard: ", 0) == 0) out.shard_line = line;
  else if (line == manifest_format_line) out.format = 2;
  else if (line == manifest_format1_line) out.format = 1;
}

}  // namespace

bool read_manifest_csv(const std::string& path, ManifestData& out, FileError& err,
                       bool header_only) {
  out = {};
  std::string text;
  std::size_t looked = 0;
  int seen = 0;
  const auto enough = [&](std::string_view t) { return header_only && header_in(t, looked, seen); };
  if (!read_file(path, text, err, enough)) return false;
  std::size_t pos = 0;
  std::int64_t number = 0;
  bool header = false;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut short
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line[0] == '#') {
      read_comment(line, out);
    } else if (!header) {
      if (!read_header(line, path, number, out, err)) return false;
      header = true;
    } else if (header_only) {
      break;
    } else {
      auto cells = split(line, ',');
      if (cells.size() != out.columns.size()) continue;
      out.rows.push_back(std::move(cells));
      out.csv_lines.push_back(line);
      out.line_numbers.push_back(number);
    }
  }
  if (out.format == 0 || !header) {
    err = {path, 0, "not a manifest of aggtool batch (no format line or no column header)"};
    return false;
  }
  return true;
}

namespace {

// The column of an older manifest that holds the same quantity as a column
// it does not have: kappa2 was called asphericity; the records of one
// tolerance have it for the coordination and the loose pieces too (so
// their loose pieces are their pieces); kf_given is the kf of the diameter
// convention.
const char* older_name(const std::string& name) {
  if (name == "kappa2") return "asphericity";
  if (name == "tol_coordination" || name == "tol_loose") return "tol";
  if (name == "loose_pieces") return "pieces";
  if (name == "kf_given") return "kf";
  return nullptr;
}

// The cells of an older row that follow from its other cells exactly: the
// eigenvalue ratios from its eigenvalues, the solid spheres' Rg from Rg
// (the cells are the doubles' shortest forms, so they read back to the
// same doubles and give the same cells as a record made now).
std::string computed_cell(const ManifestData& m, std::size_t r, const std::string& name) {
  const auto value = [&](const char* column) {
    const int c = m.column(column);
    return c < 0 ? std::nullopt : plain_real(m.rows[r][static_cast<std::size_t>(c)]);
  };
  if (name == "rg_solid") {
    const auto rg = value("rg");
    return rg ? cell(analysis::solid_sphere_rg(*rg)) : "";
  }
  const auto l1 = value("gyration_l1"), l2 = value("gyration_l2"), l3 = value("gyration_l3");
  if (!l1 || !l2 || !l3) return "";
  const analysis::EigenvalueRatios e = analysis::eigenvalue_ratios({*l1, *l2, *l3});
  if (name == "a13") return cell(e.a13);
  if (name == "a12") return cell(e.a12);
  if (name == "a23") return cell(e.a23);
  return "";
}

}  // namespace

std::string ManifestData::current_csv(std::size_t r) const {
  if (format == 2 && header_line == csv_header()) return csv_lines[r];
  std::string line;
  const auto cell = [&](const std::string& name) -> std::string {
    const int c = column(name);
    if (c >= 0) return rows[r][static_cast<std::size_t>(c)];
    if (name == "precision") return "reference";
    if (name == "kf_convention") return "diameter";
    if (name == "radii") return "equal";
    if (name == "radius_unit") return "1";
    if (const char* same = older_name(name))
      return column(same) >= 0 ? rows[r][static_cast<std::size_t>(column(same))] : "";
    if (name == "findings" && column("verdict") >= 0) {
      const std::string& v = rows[r][static_cast<std::size_t>(column("verdict"))];
      return v == "ok" ? "" : v;
    }
    return computed_cell(*this, r, name);
  };
  for (const Column& c : ensemble::columns()) line += (line.empty() ? "" : ",") + cell(c.name);
  return line;
}

namespace {

// The record of an older line in this version's keys: the tolerances of
// its one tolerance, its pieces as loose pieces, its asphericity as kappa2,
// the eigenvalue ratios and the solid spheres' Rg from its own numbers
// (what it did not measure null: the join tolerance, the plateau), its
// verdict as its finding, with its meaning.
void current_record(Json& q) {
  if (!q.is_object() || q.contains("tolerances")) return;
  const Json tol = q.contains("tol") ? q["tol"] : Json(nullptr);
  q["tolerances"] = {{"connect", tol}, {"coordination", tol}, {"loose", tol}};
  q["loose_pieces"] = q.contains("pieces") ? q["pieces"] : Json(nullptr);
  analysis::Morphology known;
  known.kappa2 = NAN;
  known.ratios = {NAN, NAN, NAN};
  if (q.contains("rg") && q["rg"].is_number()) known.rg_solid = analysis::solid_sphere_rg(q["rg"].get<double>());
  const Json& l = q.contains("gyration_eigenvalues") ? q["gyration_eigenvalues"] : Json();
  if (l.is_array() && l.size() == 3 && l[0].is_number() && l[1].is_number() && l[2].is_number())
    known.ratios = analysis::eigenvalue_ratios({l[0].get<double>(), l[1].get<double>(), l[2].get<double>()});
  Json m = morphology_json(known);
  m["kappa2"] = q.contains("asphericity") ? q["asphericity"] : Json(nullptr);
  q["morphology"] = std::move(m);
  q["join_tolerance"] = nullptr;
  const bool ok = q.contains("verdict") && q["verdict"] == "ok";
  q["findings"] = ok || !q.contains("verdict") ? Json::array() : Json::array({q["verdict"]});
  if (q.contains("verdict") && q["verdict"].is_string())
    q["verdict_meaning"] = std::string(analysis::verdict_meaning(q["verdict"].get<std::string>()));
}

}  // namespace

std::string current_json(const std::string& line) {
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return line;
  const bool current = j.contains("kf_convention") && j.contains("radii") && j.contains("quality") &&
                       j["quality"].is_object() && j["quality"].contains("tolerances");
  if (current) return line;
  if (!j.contains("precision")) j["precision"] = "reference";
  if (!j.contains("kf_convention")) {
    j["kf_convention"] = "diameter";
    j["kf_given"] = j.contains("kf") ? j["kf"] : Json(nullptr);
  }
  if (j.contains("quality")) current_record(j["quality"]);
  if (!j.contains("radii")) {
    j["radii"] = "equal";
    j["radius_unit"] = 1;
    j["radii_record"] = nullptr;
  }
  return j.dump();
}

CellValue number_cell(const ManifestData& m, const std::string& path, std::size_t r,
                      const std::string& column) {
  const int c = m.column(column);
  if (c < 0) return {};
  const std::string& text = m.rows[r][static_cast<std::size_t>(c)];
  if (text.empty()) return {};
  const bool integer = column == "seed" || column == "n" || column == "npart" ||
                       column == "nsamp" || column == "merges_not_combined" ||
                       column == "misfits" || column == "clusters" || column == "max_moves" ||
                       column == "moves" || column == "misses";
  std::optional<double> v;
  if (integer) {
    if (const auto i = plain_integer(text)) v = static_cast<double>(*i);
  } else {
    v = plain_real(text);
  }
  if (v) return {v, ""};
  return {std::nullopt, path + ":" + std::to_string(m.line_numbers[r]) + ": column " + column +
                            ": '" + text + "' is not " + (integer ? "a whole number" : "a number")};
}

std::map<std::string, std::string> options_of(const std::string& options_line) {
  std::map<std::string, std::string> out;
  const std::string body = options_line.rfind("# options: ", 0) == 0 ? options_line.substr(11) : "";
  for (const std::string& item : split(body, ' ')) {
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

JsonRows read_manifest_jsonl(const std::string& path) {
  JsonRows out;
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
    if (j.is_discarded() || !j.is_object() || !j.contains("seed") || !seed_value(j["seed"]) ||
        !j.contains("npart") || !j["npart"].is_number_integer())
      continue;
    const std::int64_t seed = j["seed"].get<std::int64_t>();
    if (seed < 0 || seed > 2147483647) continue;
    out.emplace(std::make_pair(j["npart"].get<std::int64_t>(), static_cast<std::int32_t>(seed)),
                current_json(line));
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
  std::string csv = csv_header() + "\n" + manifest_format_line + "\n" + options_line_ + "\n";
  if (!shard_line_.empty()) csv += shard_line_ + "\n";
  csv += units_line() + "\n";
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
