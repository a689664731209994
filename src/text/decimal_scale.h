#pragma once

// Lengths rescaled as their decimals say: a length read from a file as
// "8.169873" and a monomer radius given as "15" make 122.548095, the
// shortest decimal of the double nearest to that product, not the
// 122.54809500000002 that the product of the two doubles prints as.

namespace aggregate::detail {

// The double nearest to a b / c, where a, b and c stand for their shortest
// decimals (the digits that print and read back as the same double) and
// the product and quotient are taken in exact decimal arithmetic to 60
// significant digits and rounded once; b and c positive and finite, a
// finite. a itself when b == c.
double scaled_decimal(double a, double b, double c);

}  // namespace aggregate::detail
