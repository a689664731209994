#pragma once

// What aggtool says when its command line cannot be parsed: CLI11's
// message, after the name of the subcommand, and for a word that is
// neither a subcommand nor an option the nearest names ("--npar is not an
// option of aggtool batch; did you mean --npart?", "bacth is not a
// subcommand; did you mean batch?"). Installed as CLI11's failure message.

#include <string>
#include <vector>

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace aggregate::detail::cli {

// The names among `known` within a small edit distance of `word`, nearest
// first (at most three).
std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& known);

// The text to print for error e of the command line `args` (without the
// program's name), parsed by `top`.
std::string failure_text(const CLI::App& top, const CLI::Error& e,
                         const std::vector<std::string>& args);

}  // namespace aggregate::detail::cli
