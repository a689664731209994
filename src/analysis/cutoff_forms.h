#pragma once

// The structure factors of a fractal aggregate of many monomers that the
// light-scattering literature uses in closed form, each from a pair
// correlation g(r) ~ r^(Df-3) h(r/xi) with a cut-off function h whose
// length xi is set by the aggregate's radius of gyration Rg (of the
// centres). All have S(0) = 1, the Guinier start 1 - q^2 Rg^2 / 3 and the
// power law (q Rg)^-Df beyond q Rg ~ 1; they differ in the knee and in the
// prefactor of the power law. No self term: they are the limit N -> inf.
// Sorensen (2001, Aerosol Sci. Technol. 35, 648) reviews all three.
//
// - Fisher-Burford: S = (1 + 2 q^2 Rg^2 / (3 Df))^(-Df/2);
// - exponential cut-off h = exp(-r/xi), xi^2 = 2 Rg^2 / (Df (Df+1)):
//   S = sin((Df-1) atan(q xi)) / ((Df-1) q xi (1 + q^2 xi^2)^((Df-1)/2));
// - Gaussian cut-off h = exp(-(r/xi)^2), xi^2 = 4 Rg^2 / Df:
//   S = 1F1(Df/2; 3/2; -q^2 Rg^2 / Df), Kummer's confluent hypergeometric
//   function.

#include <optional>
#include <string_view>

namespace aggregate::detail::analysis {

enum class CutoffForm { fisher_burford, exponential, gaussian };

inline constexpr CutoffForm cutoff_forms[] = {CutoffForm::fisher_burford, CutoffForm::exponential,
                                              CutoffForm::gaussian};

// "fisher_burford", "exponential", "gaussian".
std::string_view cutoff_name(CutoffForm form);

// S at q Rg (>= 0) for the fractal dimension df (in (0, 3]).
double cutoff_structure_factor(CutoffForm form, double q_rg, double df);

// Kummer's function 1F1(a; b; -z) for z >= 0, 0 < a <= b: the series of
// e^-z 1F1(b-a; b; z) (positive terms) up to z = 40, the asymptotic series
// Gamma(b)/Gamma(b-a) z^-a sum_s (a)_s (a-b+1)_s / (s! z^s) beyond (the
// other term is below e^-40 of the first), both to about 1e-15.
double kummer_negative(double a, double b, double z);

}  // namespace aggregate::detail::analysis
