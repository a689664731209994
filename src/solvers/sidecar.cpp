/*
 * Builds the JSON description of one export from the prepared aggregate. sidecar_json puts
 * together one object from small helpers, each of which turns a part of Prepared into its own
 * section, and adds the dipole and solver sections only when their pointers are not null. The
 * ordered JSON type keeps keys in the order of insertion, so the order of the statements is the
 * order in the file. Nothing is written to disk here; the caller gets the text.
 */
#include "solvers/sidecar.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "solvers/summary.h"

namespace aggregate::detail::solvers {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so null stands for a value that is not known, such as the size
// parameter without a wavelength.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json length(const std::optional<units::Length>& l) {
  if (!l) return nullptr;
  return Json{{"value", l->value}, {"unit", l->unit}, {"metres", l->metres}};
}

// A cell of the manifest as JSON: a number when it reads as one.
Json cell(const std::string& text) {
  // With exceptions off, text that does not parse comes back as a discarded value, which is not a
  // number. So "1.8" becomes 1.8, while "fast", "true" and an empty cell stay strings.
  const Json parsed = Json::parse(text, nullptr, false);
  return parsed.is_number() ? parsed : Json(text);
}

Json aggregate_json(const Prepared& p) {
  Json a{{"source", p.provenance.source}, {"monomers", p.monomers.size()}};
  if (p.provenance.settings.empty()) {
    a["settings"] = nullptr;
  } else {
    Json s = Json::object();
    for (const auto& [key, value] : p.provenance.settings) s[key] = cell(value);
    a["settings"] = s;
  }
  return a;
}

Json optics_json(const Prepared& p) {
  Json materials = Json::array();
  for (int m = 1; m <= p.materials.count(); ++m) {
    Json entry{{"number", m}, {"name", material_name(p.materials, m)}};
    // The index is left out where none was given, as for ZENO. Its two bare numbers become an
    // array, since only a list of pairs that begin with a string makes an object.
    if (m <= static_cast<int>(p.optics.indices.size()))
      entry["index"] = {p.optics.indices[m - 1].real(), p.optics.indices[m - 1].imag()};
    materials.push_back(entry);
  }
  return Json{{"monomer_radius", length(p.optics.monomer_radius)},
              {"wavelength", length(p.optics.wavelength)},
              {"size_parameter", number(p.optics.size_parameter())},
              {"materials", materials}};
}

Json post_steps_json(const Prepared& p) {
  Json coat = nullptr;
  if (p.coat.kind != CoatKind::none)
    coat = Json{{"kind", p.coat.kind == CoatKind::shell ? "shell" : "sphere"}, {"thickness", p.coat.thickness}};
  // Relies on coat_balls having made the enclosing sphere, and on coat being an object by now.
  if (p.coat.kind == CoatKind::sphere)
    coat["sphere"] = {{"centre", {p.coats[0].c.x, p.coats[0].c.y, p.coats[0].c.z}}, {"radius", p.coats[0].r}};
  // contact_distance is for monomers that touched at 2 before the overlap: an overlap of 0.1 gives
  // 1.8.
  return Json{{"overlap", p.overlap},
              {"contact_distance", 2 * (1 - p.overlap)},
              {"rg_before", p.rg_before},
              {"rg_after", p.rg_after},
              {"coat", coat}};
}

Json union_json(const UnionMeasure& u) {
  // The surface is withheld once the union is inexact, while the volume stays, qualified by the
  // exact flag.
  return Json{{"volume", u.volume},
              {"surface", u.exact ? number(u.surface) : Json(nullptr)},
              {"sum_of_spheres", u.sphere_volume},
              {"intersecting_pairs", u.intersecting_pairs},
              {"exact", u.exact}};
}

Json geometry_json(const Prepared& p) {
  const Certificate& c = p.certificate;
  Json g{{"tolerance", c.tol},
         {"closest_centre_distance", number(c.closest)},
         {"contact_pairs", c.contact_pairs},
         {"overlapping_pairs", c.overlapping_pairs},
         {"monomers", union_json(p.monomer_union)}};
  if (p.coated_union) g["coated_monomers"] = union_json(*p.coated_union);
  g["material_volume"] = p.material_volume;
  g["material_volume_exact"] = p.material_volume_exact;
  g["aeff_volume"] = p.aeff_volume;
  g["aeff_volume_is"] = p.aeff_source;
  g["volume_equivalent_radius"] = equivalent_radius(p);
  if (p.optics.monomer_radius) {
    // The number in the unit the radius was given in, so volumes come out in that unit cubed: for
    // 15 nm the factor is 3375.
    const double a = p.optics.monomer_radius->value;
    g["physical"] = {{"unit", p.optics.monomer_radius->unit},
                     {"material_volume", p.material_volume * a * a * a},
                     {"aeff_volume", p.aeff_volume * a * a * a},
                     {"volume_equivalent_radius", equivalent_radius(p) * a}};
  }
  return g;
}

Json dipoles_json(const Prepared& p, const DipoleCounts& d) {
  Json by = Json::array();
  for (std::size_t m = 0; m < d.by_material.size(); ++m) by.push_back(d.by_material[m]);
  const double v = voxel_volume(p, d);
  // Ten dipoles per diameter are 0.2 apart. relative_difference is signed: a voxel volume of 4.2
  // against an analytic 4.0 gives 0.05.
  return Json{{"per_diameter", p.per_diameter},
              {"spacing", 2.0 / p.per_diameter},
              {"count", d.total},
              {"by_material", by},
              {"in_necks", d.in_necks},
              {"box_low", {d.low[0], d.low[1], d.low[2]}},
              {"box_high", {d.high[0], d.high[1], d.high[2]}},
              {"voxel_volume", v},
              {"analytic_volume", p.material_volume},
              {"analytic_volume_exact", p.material_volume_exact},
              {"relative_difference", v / p.material_volume - 1}};
}

}  // namespace

std::string sidecar_json(const Prepared& p, const std::vector<std::string>& files, const DipoleCounts* dipoles,
                         const SolverUse* use, const std::vector<std::string>& warnings) {
  Json j{{"format", format_name(p.format)},
         {"files", files},
         {"lengths", "monomer radii a, unless a unit is named"},
         {"aggregate", aggregate_json(p)},
         {"optics", optics_json(p)},
         {"post_steps", post_steps_json(p)},
         {"geometry", geometry_json(p)}};
  if (dipoles != nullptr) j["dipoles"] = dipoles_json(p, *dipoles);
  if (use != nullptr) {
    // Empty par lines and an empty command are left out, but notes are written even when there are
    // none.
    Json s = Json::object();
    if (!use->par_lines.empty()) s["ddscat_par_lines"] = use->par_lines;
    if (!use->command.empty()) s["command"] = use->command;
    s["notes"] = use->notes;
    j["solver"] = s;
  }
  j["warnings"] = warnings;
  return j.dump(2) + "\n";
}

}  // namespace aggregate::detail::solvers
