#include "driver/run_driver.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string_view>

#include "aggregate/aggregate.h"
#include "driver/input_reader.h"
#include "driver/run_checks.h"
#include "driver/thread_setting.h"
#include "io/console.h"
#include "io/console_events.h"
#include "io/run_errors.h"
#include "io/text_files.h"
#include "text/text_formats.h"

namespace aggregate::detail {

namespace {

constexpr std::string_view input_name = "input_.dat";

// The result array.
std::array<aggregate::Point, aggregate::capacity> xp{};

void check(const ReadResult& r, SourceLocation where = SourceLocation::current()) {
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

// The storage of the build, from the library. A run that cannot have it
// stops before the output file is opened, with the library's message
// naming the size it asked for.
std::unique_ptr<aggregate::Workspace> create_workspace(
    SourceLocation where = SourceLocation::current()) {
  aggregate::Error e;
  std::unique_ptr<aggregate::Workspace> ws = aggregate::Workspace::create(&e);
  if (!ws) stop_run_without_unit(e.message, where);
  return ws;
}

// Reads the three parts of the settings file, echoing each as it comes.
void read_settings(ByteSource& src, RunParameters& p, TextLine& line) {
  check(read_title(src, p));
  title_echo(line, text_of(p.aaaa));
  console_write(line);
  check(read_values(src, p));
  values_echo(line, p.npart, p.nsamp, p.rk, p.df, p.iccmod, p.iseed);
  console_write(line);
  check(read_name(src, p));
  name_echo(line, text_of(p.f_out));
  console_write(line);
}

// The settings of the build, checked once by the library by the console
// program's rules (npart and nsamp limited, nsamp raised to npart; kf and
// Df refused only when not positive finite numbers, and the laws the
// records cannot hold); p.npart becomes the size that is built.
aggregate::Settings checked_settings(RunParameters& p) {
  aggregate::Settings settings{p.npart, p.nsamp, p.rk, p.df, aggregate::mode_of(p.iccmod),
                               p.iseed, aggregate::Precision::reference, console_threads()};
  settings.rules = aggregate::Rules::console_program;
  const aggregate::Checked checked = aggregate::check(settings);
  refuse_settings(checked.error);
  p.npart = checked.settings.npart;
  return settings;
}

// Builds the aggregate and writes its records, after the check that every
// one can be written.
void build_and_write(BuildFunction build, const aggregate::Settings& settings,
                     const RunParameters& p, TextLine& line) {
  const std::unique_ptr<aggregate::Workspace> workspace = create_workspace();
  output_open(trimmed(p.f_out), p.npart > 0);
  ConsoleEvents events;
  aggregate::Outcome outcome;
  (void)build(*workspace, settings, xp, &outcome, &events);
  events.finish(outcome);
  refuse_unprintable(xp, p.npart, trimmed(p.f_out));
  for (std::int32_t i = 0; i < p.npart; ++i) {
    coordinate_record(line, xp[i].x, xp[i].y, xp[i].z);
    output_write(line);
  }
  output_close();
}

}  // namespace

int run_driver(BuildFunction build) {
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
  read_settings(src, p, line);
  const aggregate::Settings settings = checked_settings(p);
  console_pause();
  close_text_file(unit_input, input_name, input.fd);

  build_and_write(build, settings, p, line);
  closing_line(line);
  console_write(line);
  console_pause();
  return 0;
}

}  // namespace aggregate::detail
