/*
 * Checks the settings of a build and returns them in the form that the build uses. check_build
 * works on a copy and stops at the first error: enumerations, then counts, then either the growth
 * model's own checks or the radii, the law and its limits. Later steps read what earlier ones have
 * settled, so their order matters. The name functions give an empty text for a value outside their
 * enumeration, and refuse_unnamed uses that as its test.
 */
#include "api/settings_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "aggregation/law_limits.h"
#include "api/growth_build.h"
#include "api/radii_face.h"

namespace aggregate {

using namespace detail;

namespace {

std::string number_text(float v) {
  char digits[32];
  // Formatted as a float, so the message shows the number as one would type it: 1.9f gives 1.9,
  // where its value as a double would give 1.899999976158142.
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return std::string(digits, end);
}

std::string count_text(const char* name, std::int32_t v) {
  return std::string(name) + " = " + std::to_string(v) + ": ";
}

Error refused(Errc code, std::string message) { return Error{code, std::move(message)}; }

// The pairing modes raise kf and Df to powers in every radius of gyration:
// a value that is zero, negative or not a finite number gives coordinates
// that are not numbers.
Error refuse_unusable(Errc code, const char* name, float v, const char* what) {
  if (std::isfinite(v) && v > 0.0f) return {};
  return refused(code, std::string(name) + " = " + number_text(v) + ": the " + what +
                           " must be a positive finite number");
}

// The enumerations: a value outside them is refused.
Error refuse_unnamed(const Settings& s) {
  // Prints the number behind a value, since a value refused here has no name to show.
  const auto number = [](auto e) { return std::to_string(static_cast<std::int32_t>(e)); };
  if (precision_name(s.precision).empty())
    return refused(Errc::precision, "precision = " + number(s.precision) +
                                        ": the precision must be reference (0) or refined (1)");
  if (mode_name(s.mode).empty())
    return refused(Errc::mode, "mode = " + number(s.mode) +
                                   ": the mode must be chain (-1), cluster-cluster (0), "
                                   "particle-cluster (1) or a growth model (bpca 10, bcca 11, "
                                   "dla 12, dlca 13, rlca 14)");
  if (kf_convention_name(s.kf_convention).empty())
    return refused(Errc::kf_convention,
                   "kf_convention = " + number(s.kf_convention) +
                       ": the convention must be diameter (0) or radius (1)");
  return {};
}

// The counts and threads as a build uses them, or the one refused.
Error settle_counts(Settings& s) {
  if (s.rules == Rules::console_program) {
    // These rules adjust counts and refuse none. npart is capped first, because nsamp is then
    // raised to it: npart = 500 with nsamp = 200 gives nsamp = 500 where capacity allows. A zero
    // or negative npart passes through.
    s.npart = std::min(s.npart, capacity);
    s.nsamp = std::max(std::min(s.nsamp, capacity), s.npart);
    s.threads = std::clamp(s.threads, 1, max_threads);
    return {};
  }
  if (s.threads < 1 || s.threads > max_threads)
    return refused(Errc::threads, count_text("threads", s.threads) + "a build takes 1 to " +
                                      std::to_string(max_threads) + " threads");
  if (s.npart < 1 || s.npart > capacity)
    return refused(Errc::npart, count_text("npart", s.npart) +
                                    "the number of monomers must be 1 to " +
                                    std::to_string(capacity));
  // Zero asks for a sample as large as npart, so it is replaced before the range test: npart = 100
  // with nsamp = 0 gives 100, while nsamp = 50 is refused.
  if (s.nsamp == 0) s.nsamp = s.npart;
  if (s.nsamp < s.npart || s.nsamp > capacity)
    return refused(Errc::nsamp, count_text("nsamp", s.nsamp) + "the sample must hold npart (" +
                                    std::to_string(s.npart) + ") to " +
                                    std::to_string(capacity) + " monomers");
  return {};
}

// kf and Df of the pairing modes, and kf turned to the diameter convention.
Error settle_law(Settings& s) {
  if (Error e = refuse_unusable(Errc::kf, "kf", s.kf, "prefactor")) return e;
  if (s.rules == Rules::library) {
    // Negated as a whole, so that a NaN, for which both comparisons are false, is refused too. The
    // console program's rules take any positive finite Df instead.
    if (!(s.df >= 1.0f && s.df <= 3.0f))
      return refused(Errc::df, "df = " + number_text(s.df) +
                                   ": the fractal dimension must be 1 to 3 (no connected "
                                   "aggregate of touching spheres has another)");
  } else if (Error e = refuse_unusable(Errc::df, "df", s.df, "fractal dimension")) {
    return e;
  }
  if (s.kf_convention == KfConvention::radius) {
    // The radius convention has Rg = (N/kf)^(1/Df) in monomer radii, the diameter convention the
    // same in diameters, so kf grows by 2^Df. With N = 100, kf = 1 and Df = 2 the first gives 10
    // radii; kf = 4 gives 5 diameters, the same length.
    const float kf = static_cast<float>(static_cast<double>(s.kf) *
                                        std::pow(2.0, static_cast<double>(s.df)));
    // A finite kf can still leave the range of a float here: 1e38 at Df = 3 makes 8e38, and the
    // largest float is about 3.4e38.
    if (!std::isfinite(kf))
      return refused(Errc::kf, "kf = " + number_text(s.kf) +
                                   " (radius convention): kf 2^Df is too large for a float");
    s.kf = kf;
    // Changed together with kf, so that settings checked a second time are not multiplied again.
    s.kf_convention = KfConvention::diameter;
  }
  return {};
}

// A law that is sure to give coordinates no record can hold, as the
// console program refuses it.
Error refuse_law(const Settings& s, const FractalLaw<float>& law) {
  const LawFault fault =
      law_fault(static_cast<std::int32_t>(s.mode), s.npart, law.rkf1, law.df);
  if (fault == LawFault::none) return {};
  const bool nan = fault == LawFault::not_finite;
  // The message shows the settled kf: one given as 1 in the radius convention at Df = 2 appears as
  // 4.
  return refused(nan ? Errc::law_not_finite : Errc::law,
                 "kf = " + number_text(s.kf) + ", df = " + number_text(s.df) +
                     ": the law gives coordinates " +
                     (nan ? "that are not numbers" : "too large for the coordinate records") +
                     " at npart = " + std::to_string(s.npart));
}

}  // namespace

Mode mode_of(std::int32_t iccmod) {
  // Only the sign counts: -5 is chain and 7 is particle_cluster. The growth models cannot be
  // reached this way, as 10 also gives particle_cluster.
  if (iccmod < 0) return Mode::chain;
  return iccmod == 0 ? Mode::cluster_cluster : Mode::particle_cluster;
}

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::chain: return "chain";
    case Mode::cluster_cluster: return "cca";
    case Mode::particle_cluster: return "pca";
    case Mode::bpca: return "bpca";
    case Mode::bcca: return "bcca";
    case Mode::dla: return "dla";
    case Mode::dlca: return "dlca";
    case Mode::rlca: return "rlca";
  }
  return {};
}

std::optional<Mode> mode_of(std::string_view name) {
  // Compares with mode_name, so each spelling is kept in one place and must match exactly. A new
  // mode has to join this list as well as that switch.
  for (const Mode m : {Mode::chain, Mode::cluster_cluster, Mode::particle_cluster, Mode::bpca,
                       Mode::bcca, Mode::dla, Mode::dlca, Mode::rlca})
    if (name == mode_name(m)) return m;
  return std::nullopt;
}

bool is_growth_model(Mode m) {
  // check_build chooses its branch by this list, so a mode missing here would be checked as a
  // pairing mode, kf and Df included.
  return m == Mode::bpca || m == Mode::bcca || m == Mode::dla || m == Mode::dlca ||
         m == Mode::rlca;
}

std::string_view precision_name(Precision p) {
  switch (p) {
    case Precision::reference: return "reference";
    case Precision::refined: return "refined";
  }
  return {};
}

std::optional<Precision> precision_of(std::string_view name) {
  for (const Precision p : {Precision::reference, Precision::refined})
    if (name == precision_name(p)) return p;
  return std::nullopt;
}

std::string_view kf_convention_name(KfConvention c) {
  switch (c) {
    case KfConvention::diameter: return "diameter";
    case KfConvention::radius: return "radius";
  }
  return {};
}

std::optional<KfConvention> kf_convention_of(std::string_view name) {
  for (const KfConvention c : {KfConvention::diameter, KfConvention::radius})
    if (name == kf_convention_name(c)) return c;
  return std::nullopt;
}

Checked check(const Settings& settings) { return check_build(settings).checked; }

}  // namespace aggregate

namespace aggregate::detail {

namespace {

// A growth model's settings: equal spheres, its parameters in range; it
// builds in doubles.
Error settle_growth(Settings& s) {
  if (s.radii.shape != RadiiShape::equal)
    return Error{Errc::radii, "radii = " + radii_name(s.radii) + ": the growth model " +
                                  std::string(mode_name(s.mode)) + " builds equal spheres"};
  // Replaces the caller's precision without an error, so a request for reference comes back as
  // refined.
  s.precision = Precision::refined;
  return growth::check(growth_settings_of(s));
}

// Radii other than equal: a distribution; such builds are in doubles.
Error settle_radii(Settings& s) {
  // Equal spheres keep the precision that was asked for; only a valid distribution changes it
  // below.
  if (s.radii.shape == RadiiShape::equal) return {};
  if (Error e = distribution_of(s.radii).error) return e;
  s.precision = Precision::refined;
  return {};
}

}  // namespace

CheckedBuild check_build(const Settings& settings) {
  CheckedBuild c{{settings, {}}, {}};
  // s and e refer into c, so each step edits the result itself. After an error the settings may be
  // settled only in part.
  Settings& s = c.checked.settings;
  Error& e = c.checked.error;
  if (e = refuse_unnamed(s); e) return c;
  if (e = settle_counts(s); e) return c;
  // The growth models end here: their kf and Df are not examined, and the law stays as
  // initialised.
  if (is_growth_model(s.mode)) {
    e = settle_growth(s);
    return c;
  }
  if (e = settle_radii(s); e) return c;
  // A chain likewise leaves before kf and Df are examined, so their values cannot cause a refusal
  // and kf keeps its convention.
  if (s.mode == Mode::chain) return c;
  if (e = settle_law(s); e) return c;
  // Taken after settle_law, because only then is kf in the diameter convention.
  c.law = fractal_law(s.kf, s.df);
  e = refuse_law(s, c.law);
  return c;
}

}  // namespace aggregate::detail
