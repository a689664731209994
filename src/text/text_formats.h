#pragma once

// Every text the program writes in normal operation, laid out character for
// character: the field renderers and the concrete lines built from them.
// A line is built in a fixed-capacity buffer (no allocation, so the sticking
// procedures may write their console lines while an aggregate is built) and
// every layout ends its line with CR LF.

#include <array>
#include <cstdint>
#include <string_view>

namespace aggregate::detail {

struct TextLine {
  static constexpr int capacity = 256;
  std::array<char, capacity> c{};
  int n = 0;
  std::string_view view() const { return {c.data(), static_cast<std::size_t>(n)}; }
};

// Field renderers: each appends exactly w characters (the free-format items
// as many as they need). Nothing is ever written past the line's capacity.
// Fixed-point field (w, d) of the exact value of a float or a double, the
// last decimal rounded half away from zero.
void put_fixed(TextLine& line, float v, int w, int d);
void put_fixed(TextLine& line, double v, int w, int d);
void put_integer(TextLine& line, std::int32_t v, int w);      // integer field (w)
void put_text(TextLine& line, std::string_view t, int w);     // text field (w)
void put_line_end(TextLine& line);                            // CR LF

// Whether the fixed-point field (w, d) writes v as a number: finite, and
// short enough not to fill the field with asterisks.
bool fixed_field_holds(float v, int w, int d);
bool fixed_field_holds(double v, int w, int d);

// Free-format line items: each appends one blank and then the item.
void list_integer(TextLine& line, std::int32_t v);            // 11 columns
void list_real(TextLine& line, float v);                      // 15 columns, general rule
void list_text(TextLine& line, std::string_view t);           // unchanged

// Concrete layouts; each clears the line, lays it out and ends it with CR LF.
// The coordinate record of one monomer; the same layout for coordinates held
// in floats (the reference aggregation) and in doubles (the refined one).
void coordinate_record(TextLine& line, float x, float y, float z);
void coordinate_record(TextLine& line, double x, double y, double z);
void title_echo(TextLine& line, std::string_view aaaa);
void values_echo(TextLine& line, std::int32_t npart, std::int32_t nsamp, float rk, float df,
                 std::int32_t iccmod, std::int32_t iseed);
void name_echo(TextLine& line, std::string_view f_out);
void closing_line(TextLine& line);
void merge_failure_line(TextLine& line);
void misfit_line1(TextLine& line, std::int32_t np3);
void misfit_line2(TextLine& line, float rn, float rgn);

}  // namespace aggregate::detail
