/*
 * Turns the JSON records of analysed files, and the ensemble object, into strings; nothing here
 * writes a file, prints or keeps state between calls. The CSV path flattens a record into dotted
 * names with scalars(), writes values with cell() and lines the files up in scalar_table(), while
 * curves() picks out the lists that curve_table() sets side by side. The text path starts at
 * text_record(), which hands the sections that are present to the text_ functions, with
 * text_ensemble() for the fits over several files. A record must carry its "units" object, because
 * the headings on both paths are made from it.
 */
#pragma once

// The outputs of aggtool analyze besides JSON, made from the JSON object
// itself so that every format carries the same numbers: a readable text,
// a CSV table of every scalar (one row per file, column names the paths of
// the JSON fields such as hydrodynamics.kirkwood_riseman_radius, the units
// in a comment line), and CSV tables of the curves.

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ensemble/analysis_json.h"

namespace aggregate::detail::cli::analysis_output {

using ensemble::Json;

// One CSV field. Null becomes an empty field, and a string is quoted only when it holds a comma, a
// quote or a newline, with inner quotes doubled: a,b"c becomes "a,b""c". Numbers and booleans keep
// their JSON text, so a table is not rounded the way g() rounds the readable output.
inline std::string cell(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }
  return v.dump();
}

// A number for the readable text, to `digits` significant digits: 12.34567 gives 12.346 at the
// default five. Anything that is not a number, null included, reads "undefined", so callers need
// not test a field first. The longest double at 17 digits takes 24 characters, well within the
// buffer.
inline std::string g(const Json& v, int digits = 5) {
  if (!v.is_number()) return "undefined";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v.get<double>());
  return buf;
}

// The scalar fields of an object as (path, cell), in order; lists of
// strings joined by " | ", other lists and the units left out.
inline void scalars(const Json& j, const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  // Depth first: an object passes its own dotted path down as the prefix, so {"radii": {"rg": 3}}
  // yields ("radii.rg", "3"). The "units" key is skipped at every depth, since units_comment()
  // reports it once for the whole table.
  for (const auto& [key, v] : j.items()) {
    const std::string name = path.empty() ? key : path + "." + key;
    if (key == "units") continue;
    if (v.is_object()) {
      scalars(v, name, out);
    } else if (v.is_array()) {
      // Only the first element is looked at, so a list is taken to hold one kind of value. An
      // empty list adds no entry at all, and its column is then blank for this file.
      if (v.empty() || !v.front().is_string()) continue;
      std::string joined;
      for (const Json& s : v) joined += (joined.empty() ? "" : " | ") + s.get<std::string>();
      // The joined text goes through cell() again because one of the strings may hold a comma or a
      // quote.
      out.emplace_back(name, cell(Json(joined)));
    } else {
      out.emplace_back(name, cell(v));
    }
  }
}

// "# lengths in nm (monomer radius 15 nm), areas ... ; single scattering"
inline std::string units_comment(const Json& units) {
  const std::string len = units["length"].get<std::string>();
  // The radius is left out when lengths are already in monomer radii. Seventeen significant digits
  // are enough to read back the same double, so the table can be converted to radii without loss.
  const std::string radius = len == "monomer radii" ? "" : " (monomer radius " + g(units["monomer_radius"], 17) + " " + len + ")";
  return "# lengths in " + len + radius + ", areas and cross-sections in " +
         units["area"].get<std::string>() + ", differential cross-sections in " +
         units["differential_cross_section"].get<std::string>() + ", q in " + units["q"].get<std::string>() +
         ", theta in degrees; single scattering\n";
}

// The table of every record's scalars, columns in the order first met.
inline std::string scalar_table(const std::vector<Json>& records) {
  // Two passes: the first flattens the records and gathers the union of their columns, the second
  // writes the rows against that list. With n,rg in one record and n,porosity in the next, the
  // header is n,rg,porosity and the first row ends in an empty field.
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  for (const Json& r : records) {
    std::vector<std::pair<std::string, std::string>> s;
    scalars(r, "", s);
    std::map<std::string, std::string> row;
    for (const auto& [k, v] : s) {
      // A path met twice in one record keeps its first value, and a path seen in an earlier record
      // adds no second column.
      if (row.emplace(k, v).second && std::find(columns.begin(), columns.end(), k) == columns.end())
        columns.push_back(k);
    }
    rows.push_back(std::move(row));
  }
  // The first record's units stand for the whole table, so the records must share one unit.
  std::string out = records.empty() ? "" : units_comment(records.front()["units"]);
  for (std::size_t c = 0; c < columns.size(); ++c) out += (c ? "," : "") + columns[c];
  out += "\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto at = row.find(columns[c]);
      out += (c ? "," : "") + (at == row.end() ? std::string() : at->second);
    }
    out += "\n";
  }
  return out;
}

// The lists of `object` (all of one length) as columns, in order.
inline std::string curve_table(const Json& object, const Json& units, const std::string& what) {
  // Holds pointers into `object` rather than copies of the lists; they are used only within this
  // call, while `object` is alive.
  std::vector<std::pair<std::string, const Json*>> columns;
  for (const auto& [key, v] : object.items())
    if (v.is_array() && (v.empty() || !v.front().is_string())) columns.emplace_back(key, &v);
  std::string out = units_comment(units) + "# " + what + "\n";
  for (std::size_t c = 0; c < columns.size(); ++c) out += (c ? "," : "") + columns[c].first;
  out += "\n";
  // The first list sets the number of rows and the others are indexed by the same r, so a shorter
  // list would be read past its end. Empty lists give the header line alone.
  const std::size_t rows = columns.empty() ? 0 : columns.front().second->size();
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) out += (c ? "," : "") + cell((*columns[c].second)[r]);
    out += "\n";
  }
  return out;
}

// The curve tables of a record: (name suffix, table).
inline std::vector<std::pair<std::string, std::string>> curves(const Json& r) {
  // The first of each pair becomes part of a file name, and a section that was not asked for gives
  // no entry.
  std::vector<std::pair<std::string, std::string>> out;
  const Json& u = r["units"];
  if (r.contains("structure_factor"))
    out.emplace_back("sq", curve_table(r["structure_factor"], u, "structure factor S(q), S(0) = 1, and intensity S(q) P(qa)"));
  if (r.contains("rdg"))
    out.emplace_back("rdg", curve_table(r["rdg"]["angles"], u, "RDG-FA: S and differential scattering cross-sections by angle"));
  if (r.contains("projection"))
    out.emplace_back("projection", curve_table(r["projection"]["views"], u, "projections: direction toward the viewer and what it shows"));
  return out;
}

// The q list must not be empty, as its first and last values give the printed range. The error
// bound is read only when the method is not "exact".
inline std::string text_sq(const Json& s, const std::string& len, const std::string& inv) {
  const Json &gu = s["guinier"], &p = s["power_law"];
  const std::string method = s["method"].get<std::string>();
  const std::string how = method == "exact" ? "exact sum" : "histogram, relative error below " + g(s["relative_error_bound"], 2);
  std::string t = "  structure factor (S(0) = 1, " + how + "): " + std::to_string(s["q"].size()) + " q from " +
                  g(s["q"].front()) + " to " + g(s["q"].back()) + " " + inv + "\n";
  t += "    Guinier Rg " + g(gu["rg"]) + " " + len + " [" + g(gu["rg_low"]) + ", " + g(gu["rg_high"]) + "] over q " +
       g(gu["q_min"], 3) + " to " + g(gu["q_max"], 3) + " " + inv + " (" + gu["points"].dump() +
       " points); plain straight line " + g(gu["rg_straight"]) + "\n";
  t += "    power law Df " + g(p["df"], 4) + " [" + g(p["df_low"], 4) + ", " + g(p["df_high"], 4) + "] over q " +
       g(p["q_min"], 3) + " to " + g(p["q_max"], 3) + " " + inv + " (" + p["points"].dump() + " points)\n";
  return t;
}

inline std::string text_rdg(const Json& r, const std::string& len, const std::string& area) {
  const Json& a = r["aggregate"];
  std::string t = "  RDG-FA, single scattering, at " + g(r["wavelength"]) + " " + len + " (x_p " + g(r["size_parameter"], 3) +
                  ", E(m) " + g(r["e_m"], 4) + ", F(m) " + g(r["f_m"], 4) + "): C_abs " + g(r["absorption"]) + " " + area +
                  ", C_sca " + g(a["scattering"]) + " " + area + ", albedo " + g(a["albedo"], 4) + ", g " +
                  g(a["asymmetry"], 4) + "\n";
  t += "    closed forms with Df " + g(r["df"], 4) + ":";
  for (const char* f : {"fisher_burford", "exponential", "gaussian"})
    t += std::string(" ") + f + " C_sca " + g(r[f]["scattering"]) + " g " + g(r[f]["asymmetry"], 4) + ";";
  // Each closed form ends in a semicolon; the last one is overwritten by the line break.
  t.back() = '\n';
  for (const Json& w : r["warnings"]) t += "    warning: " + w.get<std::string>() + "\n";
  return t;
}

// The walks and the seed are written with dump() so that they stay whole numbers: g() would turn
// 1000000 into 1e+06.
inline std::string text_hydro(const Json& h, const std::string& len) {
  return "  hydrodynamic radius: Kirkwood-Riseman " + g(h["kirkwood_riseman_radius"]) + " " + len + ", Hubbard-Douglas " +
         g(h["hubbard_douglas_radius"]) + " +- " + g(h["capacitance_standard_error"], 2) + " (" + h["walks"].dump() +
         " walks, seed " + h["seed"].dump() + "); R_h/Rg " + g(h["rh_over_rg_kirkwood_riseman"], 4) + ", " +
         g(h["rh_over_rg_hubbard_douglas"], 4) + "\n    mobility diameter: continuum " +
         g(h["mobility_diameter_continuum_kirkwood_riseman"]) + " (KR), " +
         g(h["mobility_diameter_continuum_hubbard_douglas"]) + " (HD), free-molecular " +
         g(h["mobility_diameter_free_molecular"]) + " " + len + "\n";
}

inline std::string text_projection(const Json& p, const std::string& len, const std::string& area) {
  return "  projection over " + p["orientations"].dump() + " orientations: A_a " + g(p["area_mean"]) + " +- " +
         g(p["area_error"], 2) + " " + area + " (sd " + g(p["area_sd"], 3) + "), A_a/A_p " + g(p["area_over_monomer"]) +
         ", projected-area diameter " + g(p["projected_area_diameter"]) + " " + len + "\n    L_max " + g(p["length_3d"]) +
         " (projected " + g(p["length_projected_mean"]) + "), L_max/(2Rg) " + g(p["length_3d_over_2rg"], 4) + " (" +
         g(p["length_projected_over_2rg"], 4) + "), projected Rg " + g(p["rg_projected_mean"]) + ", D_2D " +
         g(p["df_2d_mean"], 4) + " +- " + g(p["df_2d_sd"], 2) + " (" + p["df_2d_views"].dump() + " views)\n";
}

// The radii are read without a test and must be present; the other sections follow in a fixed
// order, whatever the order they were asked for. The monomer radius is rounded to five digits
// here, unlike in the CSV comment.
inline std::string text_record(const std::string& file, const Json& r) {
  const Json& u = r["units"];
  const std::string len = u["length"].get<std::string>(), area = u["area"].get<std::string>(),
                    inv = u["q"].get<std::string>();
  const Json& rd = r["radii"];
  const std::string radius = len == "monomer radii" ? "" : " (monomer radius " + g(u["monomer_radius"]) + " " + len + ")";
  std::string t = file + ": " + r["n"].dump() + " monomers; lengths in " + len + radius + "; single scattering\n";
  t += "  radii: Rg " + g(rd["rg"]) + " (solid spheres " + g(rd["rg_solid_sphere"]) + "), volume-equivalent " +
       g(rd["volume_equivalent_radius"]) + ", characteristic " + g(rd["characteristic_radius"]) + " " + len +
       ", porosity " + g(rd["porosity"], 4) + "\n";
  if (r.contains("structure_factor")) t += text_sq(r["structure_factor"], len, inv);
  if (r.contains("rdg")) t += text_rdg(r["rdg"], len, area);
  if (r.contains("hydrodynamics")) t += text_hydro(r["hydrodynamics"], len);
  if (r.contains("projection")) t += text_projection(r["projection"], len, area);
  return t;
}

inline std::string text_ensemble(const Json& e) {
  const Json& a = e["area_law"];
  std::string t = "ensemble of " + e["aggregates"].dump() + " aggregates:\n  N = k_a (A_a/A_p)^alpha: ";
  // Without a valid fit the coefficients are not touched, and the reason stored in "problem" is
  // printed in their place.
  if (a["valid"].get<bool>())
    t += "alpha " + g(a["alpha"], 4) + " [" + g(a["alpha_low"], 4) + ", " + g(a["alpha_high"], 4) + "], k_a " +
         g(a["ka"], 4) + " [" + g(a["ka_low"], 4) + ", " + g(a["ka_high"], 4) + "] (95 %, " + a["aggregates"].dump() +
         " aggregates of " + a["sizes"].dump() + " sizes)\n";
  else
    t += "no fit: " + a["problem"].get<std::string>() + "\n";
  // The four keys must exist even when nothing was counted; a count of zero only drops the line.
  for (const char* k : {"length_3d_over_2rg", "length_projected_over_2rg", "rh_over_rg_kirkwood_riseman",
                        "rh_over_rg_hubbard_douglas"})
    if (e[k]["count"].get<std::int64_t>() > 0)
      t += std::string("  ") + k + ": " + g(e[k]["mean"], 4) + " (sd " + g(e[k]["sd"], 3) + ", standard error " +
           g(e[k]["standard_error"], 2) + ", " + e[k]["count"].dump() + " aggregates)\n";
  return t;
}

}  // namespace aggregate::detail::cli::analysis_output
