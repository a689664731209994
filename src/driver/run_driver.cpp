#include "driver/run_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <source_location>
#include <string_view>

#include "aggregation/ppclus.h"
#include "io/console.h"
#include "driver/run_checks.h"  // and the reader of the settings
#include "io/run_errors.h"
#include "io/text_files.h"
#include "text/text_formats.h"
#include "geometry/point3.h"

namespace {

constexpr std::string_view input_name = "input_.dat";

// The result array: all zero at program start; the chain fills only x.
std::array<Point3, npd> xp{};

void check(const ReadResult& r, std::source_location where = std::source_location::current()) {
  if (!r.ok) stop_run(unit_input, input_name, r.message(), where);
}

template <std::size_t N>
std::string_view text_of(const std::array<char, N>& field) {
  return {field.data(), N};
}

// The field without its trailing blanks, as a file name is opened.
template <std::size_t N>
std::string_view trimmed(const std::array<char, N>& field) {
  std::size_t n = N;
  while (n > 0 && field[n - 1] == ' ') --n;
  return {field.data(), n};
}

// The pairing modes raise the prefactor and the dimension to powers in every
// radius of gyration: a value that is zero, negative or not finite would
// give coordinates that are not numbers.
void refuse_unusable(const float& v, int item,
                     std::source_location where = std::source_location::current()) {
  if (std::isfinite(v) && v > 0.0f) return;
  std::array<char, 80> text{};
  constexpr std::string_view head = "Positive finite real number expected for item ";
  constexpr std::string_view tail = " in list input";
  std::size_t n = 0;
  for (char ch : head) text[n++] = ch;
  text[n++] = static_cast<char>('0' + item);
  for (char ch : tail) text[n++] = ch;
  stop_run(unit_input, input_name, {text.data(), n}, where);
}

}  // namespace

float scaled_prefactor(float rk, float df) {
  const auto p2 = static_cast<float>(std::pow(2.0, static_cast<double>(df)));
  return rk / p2;
}

float length_scale(float rk, float df) {
  const float a = 1.0f / rk;
  const float b = 1.0f / df;
  const auto q = static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
  return q / 2.0f;
}

int run_driver() {
  // A closed pipe on standard output, or a file grown past the size limit
  // of the process, is an output failure with its message ("Broken pipe",
  // "File too large"), not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  hold_standard_streams();

  RunParameters p;
  TextLine line;

  const OpenedFile input = open_text_file(unit_input, input_name, FileUse::reading);
  if (!input.readable) stop_run(unit_input, input_name, "Cannot read from file opened for WRITE");
  ByteSource src = source_from_fd(input.fd);

  check(read_title(src, p));
  title_echo(line, text_of(p.aaaa));
  console_write(line);
  check(read_values(src, p));
  values_echo(line, p.npart, p.nsamp, p.rk, p.df, p.iccmod, p.iseed);
  console_write(line);
  check(read_name(src, p));
  name_echo(line, text_of(p.f_out));
  console_write(line);
  if (p.iccmod >= 0) {
    refuse_unusable(p.rk, 3);
    refuse_unusable(p.df, 4);
    refuse_law(p);
  }

  console_pause();
  close_text_file(unit_input, input_name, input.fd);

  p.rk = scaled_prefactor(p.rk, p.df);

  output_open(trimmed(p.f_out), p.npart > 0);

  p.npart = std::min(p.npart, npd);
  p.nsamp = std::min(p.nsamp, npd);
  p.nsamp = std::max(p.nsamp, p.npart);

  float rkf1 = length_scale(p.rk, p.df);

  ppclus(p.npart, p.nsamp, rkf1, p.df, p.iccmod, xp, p.iseed);
  refuse_unprintable(std::span<const Point3>(xp).first(static_cast<std::size_t>(std::max(p.npart, 0))),
                     trimmed(p.f_out));

  for (std::int32_t i = 0; i < p.npart; ++i) {
    coordinate_record(line, xp[i].x, xp[i].y, xp[i].z);
    output_write(line);
  }
  output_close();

  closing_line(line);
  console_write(line);
  console_pause();
  return 0;
}
