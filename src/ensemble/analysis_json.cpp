/*
 * Translates between JSON and the analysis structures in both directions. request_from_json fills
 * an AnalysisRequest and throws std::invalid_argument on a value of the wrong kind; analyses_json
 * reports the results of one aggregate, and ensemble_json pools those of many. Results arrive in
 * units of the monomer radius, and a Scale built from the chosen LengthUnit converts them as they
 * are written. Ratios are left unscaled, since the unit cancels in them.
 */
#include "ensemble/analysis_json.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace aggregate::detail::ensemble {

namespace {

using namespace analysis;

// JSON has no notation for NaN or infinity, so null stands for them. Readers of the report must
// expect null in the fields written through here.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Converts values of a dimension to the unit: lengths times a, areas times
// a^2, wavenumbers over a.
struct Scale {
  // The monomer radius in the output unit. With a = 2, a length of 3 is written as 6, an area of 3
  // as 12 and a wavenumber of 3 as 1.5.
  double a;
  Json length(double v) const { return number(v * a); }
  Json area(double v) const { return number(v * a * a); }
  Json inverse(double v) const { return number(v / a); }
  Json lengths(std::span<const double> v) const { return list(v, a); }
  Json areas(std::span<const double> v) const { return list(v, a * a); }
  Json inverses(std::span<const double> v) const { return list(v, 1 / a); }
  // Keeps one entry per value, with null in place of a non-finite one, so that arrays written side
  // by side still match index by index. A factor of 1 serves values without a length dimension.
  static Json list(std::span<const double> v, double f) {
    Json j = Json::array();
    for (const double x : v) j.push_back(number(x * f));
    return j;
  }
};

Json radii_json(const EquivalentRadii& r, const Scale& u) {
  return {{"rg", u.length(r.rg)},
          {"rg_solid_sphere", u.length(r.rg_solid)},
          {"volume_equivalent_radius", u.length(r.volume_radius)},
          {"characteristic_radius", u.length(r.characteristic_radius)},
          {"porosity", number(r.porosity)}};
}

// Anything but histogram is reported as exact, so a further method needs its own case here.
std::string method_name(SqMethod m) { return m == SqMethod::histogram ? "histogram" : "exact"; }

// The wavenumbers go through the inverse scale while s and intensity are written as they are. The
// expansion order has a meaning only for the histogram method and is null otherwise.
Json sq_json(const SqAnalysis& s, const Scale& u) {
  Json j{{"normalisation", "S(0) = 1 (the pair i = j included)"},
         {"scattering", "single scattering"},
         {"method", method_name(s.s.method)},
         {"bin_width", u.length(s.s.bin_width)},
         {"expansion_order", s.s.method == SqMethod::histogram ? Json(s.s.order) : Json(nullptr)},
         {"bins", s.s.bins},
         {"relative_error_bound", number(s.s.error_bound)},
         {"q", u.inverses(s.s.q)},
         {"s", Scale::list(s.s.s, 1)},
         {"intensity", Scale::list(s.intensity, 1)}};
  // The fitted radius and its bounds are lengths, but the range of the fit is in wavenumbers, so
  // the two scale in opposite ways.
  const GuinierFit& g = s.guinier;
  j["guinier"] = {{"rg", u.length(g.rg)},           {"rg_low", u.length(g.rg_low)},
                  {"rg_high", u.length(g.rg_high)}, {"rg_straight", u.length(g.rg_straight)},
                  {"q_min", u.inverse(g.q_min)},    {"q_max", u.inverse(g.q_max)},
                  {"points", g.points}};
  const PowerLawFit& p = s.power_law;
  j["power_law"] = {{"df", number(p.df)},           {"df_low", number(p.df_low)},
                    {"df_high", number(p.df_high)}, {"q_min", u.inverse(p.q_lo)},
                    {"q_max", u.inverse(p.q_hi)},   {"points", p.points},
                    {"r_squared", number(p.r_squared)}};
  return j;
}

// The absorption is passed in because one value serves the aggregate and each cutoff form; only
// the scattering differs. Scattering 2 and absorption 3 with a = 10 give an extinction of 5 * 100
// = 500.
Json sections_json(const CrossSections& c, double absorption, const Scale& u) {
  return {{"scattering", u.area(c.scattering)},
          {"extinction", u.area(c.scattering + absorption)},
          {"asymmetry", number(c.asymmetry)},
          {"albedo", number(c.albedo)}};
}

Json rdg_json(const RdgResult& r, const Scale& u) {
  Json j{{"approximation", "RDG-FA (single scattering)"},
         {"wavelength", u.length(r.wavelength)},
         {"size_parameter", number(r.size_parameter)},
         {"e_m", number(r.e_m)},
         {"f_m", number(r.f_m)},
         {"rg", u.length(r.rg)},
         {"df", number(r.df)},
         {"absorption", u.area(r.absorption)},
         {"absorption_monomer", u.area(r.absorption_monomer)},
         {"scattering_monomer", u.area(r.scattering_monomer)},
         {"aggregate", sections_json(r.aggregate, r.absorption, u)}};
  // Adds one block per cutoff form beside "aggregate", keyed by the form's name. r.forms and
  // r.s_forms must follow the order of cutoff_forms, or results would appear under the wrong name.
  for (std::size_t f = 0; f < 3; ++f)
    j[std::string(cutoff_name(cutoff_forms[f]))] = sections_json(r.forms[f], r.absorption, u);
  j["quadrature_points"] = r.quadrature_points;
  j["structure_factor_method"] = method_name(r.sq_info.method);
  j["structure_factor_error_bound"] = number(r.sq_info.error_bound);
  // Parallel arrays over the scattering angle: entry i of each belongs to theta[i]. The angles
  // stay in degrees, while the differential cross sections scale as areas.
  Json angles{{"theta", Scale::list(r.theta, 1)}, {"q", u.inverses(r.q)}, {"s", Scale::list(r.s, 1)},
              {"dcsca_vv", u.areas(r.dcsca_vv)},  {"dcsca_hh", u.areas(r.dcsca_hh)},
              {"dcsca", u.areas(r.dcsca)}};
  for (std::size_t f = 0; f < 3; ++f)
    angles["s_" + std::string(cutoff_name(cutoff_forms[f]))] = Scale::list(r.s_forms[f], 1);
  j["angles"] = angles;
  j["warnings"] = r.warnings;
  return j;
}

// The capacitance is written twice, under its own name and as the Hubbard-Douglas radius. The two
// ratios divide unscaled lengths, so they do not depend on the unit; an rg of 0 makes them
// non-finite and thus null. Mobility diameters are computed from the unscaled radii and converted
// afterwards.
Json hydro_json(const HydroAnalysis& h, double rg, const Scale& u) {
  const Capacitance& c = h.capacitance;
  return {{"kirkwood_riseman_radius", u.length(h.kirkwood_riseman)},
          {"hubbard_douglas_radius", u.length(c.value)},
          {"capacitance", u.length(c.value)},
          {"capacitance_standard_error", u.length(c.standard_error)},
          {"walks", c.walks},
          {"hits", c.hits},
          {"seed", c.seed},
          {"launch_radius", u.length(c.launch_radius)},
          {"shell", u.length(c.shell)},
          {"rh_over_rg_kirkwood_riseman", number(h.kirkwood_riseman / rg)},
          {"rh_over_rg_hubbard_douglas", number(c.value / rg)},
          {"mobility_diameter_continuum_kirkwood_riseman", u.length(continuum_mobility_diameter(h.kirkwood_riseman))},
          {"mobility_diameter_continuum_hubbard_douglas", u.length(continuum_mobility_diameter(c.value))},
          {"mobility_diameter_free_molecular", u.length(h.free_molecular_diameter)}};
}

// The monomer radius is 1 here, so its projected area is pi: a mean area of 6.283 gives an
// area_over_monomer of about 2. Lengths are compared with the diameter 2 rg, both unscaled.
Json projection_scalars(const Projection& p, double rg, const Scale& u) {
  return {{"orientations", p.orientations},
          {"orientation_set", "Fibonacci lattice of directions"},
          {"area_mean", u.area(p.area.mean)},
          {"area_error", u.area(p.area_error)},
          {"area_sd", u.area(p.area.sd)},
          {"area_min", u.area(p.area.min)},
          {"area_max", u.area(p.area.max)},
          {"area_over_monomer", number(p.area.mean / std::numbers::pi)},
          {"projected_area_diameter", u.length(p.area_diameter)},
          {"length_3d", u.length(p.length_3d)},
          {"length_projected_mean", u.length(p.length.mean)},
          {"length_projected_sd", u.length(p.length.sd)},
          {"length_projected_max", u.length(p.length.max)},
          {"length_3d_centres", u.length(p.length_3d_centres)},
          {"length_projected_centres_mean", u.length(p.length_centres.mean)},
          {"length_3d_over_2rg", number(p.length_3d / (2 * rg))},
          {"length_projected_over_2rg", number(p.length.mean / (2 * rg))},
          {"rg_projected_mean", u.length(p.rg.mean)},
          {"rg_projected_sd", u.length(p.rg.sd)},
          {"df_2d_mean", number(p.df.mean)},
          {"df_2d_sd", number(p.df.sd)},
          {"df_2d_views", p.df_views}};
}

// Turns the list of views into columns, so entry i of every array describes the same view.
// Directions and the 2D dimension carry no unit.
Json views_json(const Projection& p, const Scale& u) {
  std::vector<double> x, y, z, area, length, rg, df;
  for (const View& v : p.views) {
    x.push_back(v.direction.x), y.push_back(v.direction.y), z.push_back(v.direction.z);
    area.push_back(v.area), length.push_back(v.length), rg.push_back(v.rg), df.push_back(v.df);
  }
  return {{"x", Scale::list(x, 1)},        {"y", Scale::list(y, 1)},       {"z", Scale::list(z, 1)},
          {"area", u.areas(area)},         {"length", u.lengths(length)},  {"rg", u.lengths(rg)},
          {"df_2d", Scale::list(df, 1)}};
}

Json projection_json(const Projection& p, double rg, const Scale& u) {
  Json j = projection_scalars(p, rg, u);
  j["views"] = views_json(p, u);
  return j;
}

// Takes no Scale because it is used for ratios only.
Json summary_json(const RatioSummary& r) {
  return {{"mean", number(r.mean)},
          {"sd", number(r.sd)},
          {"standard_error", number(r.standard_error)},
          {"count", r.count}};
}

// Accepts whole numbers as well, so 2 reads as 2.0, but not the string "2". The key serves only to
// name the field in the message.
double real_of(const Json& j, const char* key) {
  if (!j.is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  return j.get<double>();
}

// Stricter than real_of: 5 passes, while 5.0 is stored as a floating-point number and is refused.
std::int64_t integer_of(const Json& j, const char* key) {
  if (!j.is_number_integer()) throw std::invalid_argument(std::string(key) + " must be an integer");
  return j.get<std::int64_t>();
}

void read_what(const Json& what, AnalysisRequest& r) {
  if (!what.is_array()) throw std::invalid_argument("what must be a list");
  // A given list replaces the defaults instead of adding to them: ["sq"] runs that analysis alone,
  // and an empty list runs none.
  r.sq = r.rdg = r.hydro = r.projection = false;
  for (const Json& w : what) {
    // An entry that is not a string becomes an empty name, which matches no analysis and so
    // reaches the throw below, where dump shows the entry as it was sent.
    const std::string name = w.is_string() ? w.get<std::string>() : "";
    if (name == "sq") r.sq = true;
    else if (name == "rdg") r.rdg = true;
    else if (name == "hydro") r.hydro = true;
    else if (name == "projection") r.projection = true;
    else throw std::invalid_argument("what: unknown analysis " + w.dump() + " (sq, rdg, hydro, projection)");
  }
}

void read_optics(const Json& j, AnalysisRequest& r) {
  if (j.contains("wavelength") && !j["wavelength"].is_null()) r.wavelength = real_of(j["wavelength"], "wavelength");
  // The refractive index takes precedence: e_m and f_m are read only when index is absent or null.
  if (j.contains("index") && !j["index"].is_null()) {
    const Json& m = j["index"];
    if (!m.is_array() || m.size() != 2) throw std::invalid_argument("index must be [re, im]");
    r.m = optical_constants({real_of(m[0], "index"), real_of(m[1], "index")});
  } else if (j.contains("e_m") && !j["e_m"].is_null()) {
    // e_m needs f_m beside it. A missing f_m is replaced by null, which real_of refuses with a
    // message naming f_m.
    r.m = {real_of(j["e_m"], "e_m"), real_of(j.value("f_m", Json(nullptr)), "f_m"), std::nullopt};
  }
  if (j.contains("df") && !j["df"].is_null()) r.df = real_of(j["df"], "df");
  if (j.contains("angles")) r.angles = static_cast<int>(integer_of(j["angles"], "angles"));
}

}  // namespace

Json units_json(const LengthUnit& unit) {
  Json j{{"length", unit.length()},
         {"area", unit.area()},
         {"q", unit.inverse()},
         {"cross_section", unit.area()},
         {"differential_cross_section", unit.area() + "/sr"},
         {"theta", "degrees"}};
  // Without a physical unit the lengths are in monomer radii, so the radius itself is 1.
  j["monomer_radius"] = unit.physical() ? Json(unit.per_radius) : Json(1.0);
  return j;
}

// An analysis that was not run leaves its key out altogether, rather than writing null. The radii
// are present in each report, and their rg is also the denominator of the hydrodynamic and
// projection ratios.
Json analyses_json(const Analyses& a, const LengthUnit& unit) {
  const Scale u{unit.per_radius};
  Json j{{"n", a.n}, {"units", units_json(unit)}, {"scattering", "single scattering"}};
  j["radii"] = radii_json(a.radii, u);
  if (a.sq) j["structure_factor"] = sq_json(*a.sq, u);
  if (a.rdg) j["rdg"] = rdg_json(*a.rdg, u);
  if (a.hydro) j["hydrodynamics"] = hydro_json(*a.hydro, a.radii.rg, u);
  if (a.projection) j["projection"] = projection_json(*a.projection, a.radii.rg, u);
  return j;
}

// Pools ratios and areas relative to the monomer, so no LengthUnit is needed. An aggregate lacking
// an analysis is skipped for the quantities it feeds: of 10 aggregates with 4 hydrodynamic
// results, the Rh summaries use 4 values while "aggregates" still says 10.
Json ensemble_json(std::span<const Analyses> all) {
  std::vector<double> n, area, l3, lp, kr, hd;
  for (const Analyses& a : all) {
    if (a.projection) {
      // n and area grow together, one pair per projected aggregate, because the fit matches them
      // by index.
      n.push_back(static_cast<double>(a.n));
      area.push_back(a.projection->area.mean / std::numbers::pi);
      l3.push_back(a.projection->length_3d / (2 * a.radii.rg));
      lp.push_back(a.projection->length.mean / (2 * a.radii.rg));
    }
    if (a.hydro) {
      kr.push_back(a.hydro->kirkwood_riseman / a.radii.rg);
      hd.push_back(a.hydro->capacitance.value / a.radii.rg);
    }
  }
  const AreaLaw law = fit_area_law(n, area);
  Json j{{"aggregates", static_cast<std::int64_t>(all.size())}};
  j["area_law"] = {{"law", "N = k_a (A_a / A_p)^alpha with A_p = pi a^2"},
                   {"ka", number(law.ka)},       {"ka_low", number(law.ka_low)},
                   {"ka_high", number(law.ka_high)}, {"alpha", number(law.alpha)},
                   {"alpha_low", number(law.alpha_low)}, {"alpha_high", number(law.alpha_high)},
                   {"interval", "95 % (Student t; independent errors in ln N)"},
                   {"r_squared", number(law.r_squared)}, {"aggregates", law.aggregates},
                   {"sizes", law.sizes}, {"valid", law.valid}};
  // Gives the reason a fit is not valid; a valid one has null here.
  j["area_law"]["problem"] = law.valid ? Json(nullptr) : Json(law.problem);
  j["length_3d_over_2rg"] = summary_json(summarise_ratios(l3));
  j["length_projected_over_2rg"] = summary_json(summarise_ratios(lp));
  j["rh_over_rg_kirkwood_riseman"] = summary_json(summarise_ratios(kr));
  j["rh_over_rg_hubbard_douglas"] = summary_json(summarise_ratios(hd));
  return j;
}

// Fields that are absent keep the defaults of AnalysisRequest. The kind of each value is checked
// here, but numeric ranges are not.
AnalysisRequest request_from_json(const Json& j) {
  AnalysisRequest r;
  if (!j.is_object()) throw std::invalid_argument("the request must be an object");
  // Indexing a const object with a key it lacks is not allowed, so contains comes before each
  // lookup.
  if (j.contains("what")) read_what(j["what"], r);
  // An explicit null counts as no list given, but an empty list is an error.
  if (j.contains("q") && !j["q"].is_null()) {
    for (const Json& v : j["q"]) r.q.push_back(real_of(v, "q"));
    if (r.q.empty()) throw std::invalid_argument("q must hold at least one value");
  }
  if (j.contains("q_min") && !j["q_min"].is_null()) r.q_min = real_of(j["q_min"], "q_min");
  // Unlike q_min, a null here is not taken as absent: it reaches real_of and is refused. The same
  // holds for the other fields read without a null test.
  if (j.contains("q_max")) r.q_max = real_of(j["q_max"], "q_max");
  if (j.contains("q_count")) r.q_count = static_cast<int>(integer_of(j["q_count"], "q_count"));
  if (j.contains("sq_method")) {
    // A value that is not a string becomes empty and ends in the same error as an unknown name.
    const std::string m = j["sq_method"].is_string() ? j["sq_method"].get<std::string>() : "";
    if (m == "auto") r.sq_method = SqMethod::automatic;
    else if (m == "exact") r.sq_method = SqMethod::exact;
    else if (m == "histogram") r.sq_method = SqMethod::histogram;
    else throw std::invalid_argument("sq_method must be auto, exact or histogram");
  }
  read_optics(j, r);
  if (j.contains("relative_error")) r.walks.relative_error = real_of(j["relative_error"], "relative_error");
  if (j.contains("walks") && !j["walks"].is_null()) r.walks.walks = integer_of(j["walks"], "walks");
  if (j.contains("seed")) r.walks.seed = static_cast<std::uint64_t>(integer_of(j["seed"], "seed"));
  if (j.contains("orientations")) r.orientations = static_cast<int>(integer_of(j["orientations"], "orientations"));
  if (j.contains("threads")) r.threads = static_cast<int>(integer_of(j["threads"], "threads"));
  return r;
}

}  // namespace aggregate::detail::ensemble
