/*
 * Builds one string per manifest for comparing runs: header, comments and CSV rows come from load,
 * the JSON lines are read straight from the .jsonl file, and the time is masked in both.
 */
#include "manifest_checks.h"

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

namespace aggregate::detail::tool_test {

std::vector<std::string> rows_without_time(const Manifest& m) {
  const auto time = std::find(m.header.begin(), m.header.end(), "time");
  EXPECT_NE(time, m.header.end()) << "no column time";
  // Without such a column the expectation fails but the run goes on; at is then the header's
  // length, and rows no longer than the header keep their cells.
  const auto at = static_cast<std::size_t>(time - m.header.begin());
  std::vector<std::string> out;
  for (const std::string& row : m.csv_rows) {
    auto cells = split(row, ',');
    if (at < cells.size()) cells[at] = "";
    std::string joined;
    for (const auto& c : cells) joined += c + ",";
    out.push_back(joined);
  }
  return out;
}

std::string whole_manifest_without_time(const std::string& dir, const std::string& base) {
  const Manifest m = load(dir, base);
  std::string s;
  for (const std::string& h : m.header) s += h + ",";
  s += "\n";
  for (const std::string& c : m.comments) s += c + "\n";
  for (const std::string& r : rows_without_time(m)) s += r + "\n";
  static const std::regex time(R"("time":[-+0-9.eE]+)");
  for (const std::string& l : lines(read_file(dir + "/" + base + ".jsonl")))
    s += std::regex_replace(l, time, "\"time\":_") + "\n";
  return s;
}

}  // namespace aggregate::detail::tool_test
