/*
 * Turns a failed parse of the command line into a message that names the likely mistake.
 * failure_text takes the first argument without a leading dash as the subcommand and looks it up
 * among those of the parser. An unknown one gets suggestions from nearest_names; for a known one,
 * unknown_options checks the arguments after it in the same way. CLI11's own message is used where
 * neither finds a culprit.
 */
#include "cli/suggestions.h"

#include <algorithm>
#include <utility>

#include <CLI/CLI.hpp>

namespace aggregate::detail::cli {

namespace {

// Edits (insertions, deletions, substitutions and swaps of neighbours)
// that turn a into b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits that turn the first i characters of a into the first j of b;
  // row and column 0 are pure insertions and deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of neighbours counts once: "bacth" is 1 from "batch", where substitutions alone
      // would make it 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string listed(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t k = 0; k < names.size(); ++k)
    s += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
  return s;
}

// The long options of a subcommand, with their dashes.
std::vector<std::string> options_of(const CLI::App& app) {
  std::vector<std::string> names = {"--help"};
  for (const CLI::Option* o : app.get_options())
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  return names;
}

// "--npar is not an option of aggtool batch; did you mean --npart?" for
// every word of the subcommand's arguments that names no option of it.
std::string unknown_options(const CLI::App& sub, const std::vector<std::string>& args) {
  const std::vector<std::string> known = options_of(sub);
  std::string out;
  for (const std::string& a : args) {
    if (!a.starts_with("--") || a == "--") continue;
    // "--npart=5" is looked up as "--npart"; with no '=' the whole word is kept.
    const std::string name = a.substr(0, a.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    out += name + " is not an option of aggtool " + sub.get_name();
    const auto near = nearest_names(name, known);
    out += near.empty() ? " (aggtool " + sub.get_name() + " --help lists them)\n"
                        : "; did you mean " + listed(near) + "?\n";
  }
  return out;
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& known) {
  std::vector<std::pair<std::size_t, std::string>> near;
  // A third of the word's length, kept within 1 and 3: 1 edit for "batch", 2 for "--npar", 3 from
  // nine characters on.
  const std::size_t bound = std::max<std::size_t>(1, std::min<std::size_t>(3, word.size() / 3));
  for (const std::string& k : known) {
    const std::size_t d = edit_distance(word, k);
    // The start of a longer name counts as distance 0, however much is missing; it takes four
    // characters, dashes included.
    const bool prefix = word.size() >= 4 && k.starts_with(word);
    if (d <= bound || prefix) near.emplace_back(prefix ? 0 : d, k);
  }
  // Stable, so that names at the same distance keep the order of known.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t k = 0; k < near.size() && k < 3; ++k) out.push_back(near[k].second);
  return out;
}

std::string failure_text(const CLI::App& top, const CLI::Error& e,
                         const std::vector<std::string>& args) {
  const auto word = std::find_if(args.begin(), args.end(),
                                 [](const std::string& a) { return !a.starts_with("-"); });
  std::vector<std::string> commands;
  const CLI::App* sub = nullptr;
  // An empty filter makes CLI11 give the subcommands defined, not just those parsed.
  for (const CLI::App* s : top.get_subcommands({})) {
    commands.push_back(s->get_name());
    if (word != args.end() && s->get_name() == *word) sub = s;
  }
  std::string out;
  if (sub == nullptr && word != args.end()) {
    const auto near = nearest_names(*word, commands);
    out = "aggtool: " + *word + " is not a subcommand (" + listed(commands) + ")" +
          (near.empty() ? "" : "; did you mean " + listed(near) + "?") + "\n";
  } else if (sub != nullptr) {
    const std::string unknown = unknown_options(*sub, {word + 1, args.end()});
    for (std::size_t b = 0; b < unknown.size();) {
      // Found for each line, since unknown_options ends its messages with a line end.
      const std::size_t end = unknown.find('\n', b);
      out += "aggtool " + sub->get_name() + ": " + unknown.substr(b, end + 1 - b);
      b = end + 1;
    }
    if (unknown.empty()) out = "aggtool " + sub->get_name() + ": " + e.what() + "\n";
  } else {
    out = "aggtool: " + std::string(e.what()) + "\n";
  }
  return out + "Run with --help for more information.\n";
}

}  // namespace aggregate::detail::cli
