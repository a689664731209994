/*
 * Chooses the thread count from the text of an environment variable, falling back on the free
 * cores with a warning when the text cannot be used. The parsing takes its inputs as arguments;
 * console_threads supplies the real ones.
 */
#include "driver/thread_setting.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "cores/free_cores.h"
#include "files/descriptors.h"

namespace aggregate::detail {

ThreadSetting thread_setting(const char* value, unsigned cores) {
  // The fallback stays in the accepted range too: 0 cores gives 1, 5000 gives 1024.
  const auto all = static_cast<std::int32_t>(
      std::clamp<unsigned>(cores, 1, static_cast<unsigned>(max_threads)));
  if (value == nullptr) return {all, {}};
  std::string_view text(value);
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return {all, {}};
  std::int32_t n = 0;
  // from_chars stops at the first character it cannot use, so the end must be compared: "2.5" and
  // "4x" parse as 2 and 4 but leave a rest.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc{} && end == text.data() + text.size() && n >= 1 &&
      n <= max_threads) {
    return {n, {}};
  }
  return {all, "AGGREGATE_THREADS=" + std::string(value) + " is not a whole number from 1 to " +
                   std::to_string(max_threads) + ": building on all " + std::to_string(all) +
                   (all == 1 ? " core\n" : " cores\n")};
}

std::int32_t console_threads() {
  const ThreadSetting t =
      thread_setting(std::getenv("AGGREGATE_THREADS"), static_cast<unsigned>(cores_free()));
  if (!t.warning.empty()) (void)write_all(STDERR_FILENO, t.warning);
  return t.threads;
}

}  // namespace aggregate::detail
