#include "io/console_events.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "files/descriptors.h"
#include "io/console.h"
#include "text/text_formats.h"

namespace aggregate::detail {

namespace {

constexpr std::string_view erase_line = "\r\x1b[K";  // to the line's start, then clear it
constexpr auto draw_interval = std::chrono::milliseconds(100);

// Columns of the terminal, or 0 when it does not say.
std::size_t columns() {
  winsize w{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) != 0) return 0;
  return w.ws_col;
}

struct Text {
  std::array<char, 240> c{};
  std::size_t n = 0;
  template <class... Args>
  void add(const char* format, Args... args) {
    const int k = std::snprintf(c.data() + n, c.size() - n, format, args...);
    if (k > 0) n = std::min(c.size() - 1, n + static_cast<std::size_t>(k));
  }
  std::string_view view() const { return {c.data(), n}; }
};

long long count(std::int64_t v) { return static_cast<long long>(v); }

}  // namespace

ConsoleEvents::ConsoleEvents()
    : terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_draw_(start_) {}

void ConsoleEvents::write_stderr(std::string_view s) {
  // A terminal that is gone gets no more drawings.
  if (terminal_ && write_all(STDERR_FILENO, s) != 0) terminal_ = false;
}

// The console's lines are written only right after this, so a fatal
// message about one of them starts on a clean line too.
void ConsoleEvents::erase() {
  if (!line_shown_) return;
  write_stderr(erase_line);
  line_shown_ = false;
}

double ConsoleEvents::seconds(Clock::time_point now) const {
  return std::chrono::duration<double>(now - start_).count();
}

void ConsoleEvents::draw_if_due(Clock::time_point now) {
  // The first line after a tenth of a second, so that short builds show
  // none; then at most ten a second.
  if (!terminal_ || !seen_progress_ || now - last_draw_ < draw_interval) return;
  // The least telling part last, where a narrow terminal cuts it.
  Text t;
  t.add("aggregate %.1f s: largest cluster %d of %d", seconds(now), last_.largest, last_.npart);
  if (last_.pass > 1) t.add(", pass %lld (%lld dropped)", count(last_.pass), count(last_.pass - 1));
  t.add(", %lld merges", count(last_.merges));
  std::string_view text = t.view();
  // Never wider than the terminal: a wrapped line could not be erased.
  if (const std::size_t cols = columns(); cols > 1 && text.size() > cols - 1) {
    text = text.substr(0, cols - 1);
  }
  write_stderr(erase_line);
  write_stderr(text);
  line_shown_ = true;
  last_draw_ = now;
}

void ConsoleEvents::merge_not_combined(std::int32_t, std::int32_t) {
  erase();
  TextLine line;
  merge_failure_line(line);
  console_write(line);
  draw_if_due(Clock::now());
}

void ConsoleEvents::monomer_not_fit(std::int32_t np3, float rn, float rgn) {
  if (!misfit_in_merge_) ++misfit_monomers_;
  misfit_in_merge_ = true;
  erase();
  TextLine line;
  misfit_line1(line, np3);
  console_write(line);
  misfit_line2(line, rn, rgn);
  console_write(line);
  draw_if_due(Clock::now());
}

void ConsoleEvents::progress(const aggregate::Progress& p) {
  last_ = p;
  seen_progress_ = true;
  misfit_in_merge_ = false;
  draw_if_due(Clock::now());
}

void ConsoleEvents::finish(const aggregate::Outcome& outcome) {
  if (!terminal_) return;
  Text t;
  t.add("aggregate: %d monomers in %.1f s; %lld merges not combined, %lld monomers that did not fit",
        outcome.n, seconds(Clock::now()), count(outcome.merges_not_combined),
        count(misfit_monomers_));
  if (outcome.misfits > 0) t.add(" (%lld failed passes)", count(outcome.misfits));
  if (outcome.passes > 1) {
    t.add("; %lld passes, %lld dropped", count(outcome.passes), count(outcome.passes - 1));
  }
  t.add("%s", "\n");
  write_stderr(erase_line);
  write_stderr(t.view());
  line_shown_ = false;
}

}  // namespace aggregate::detail
