/*
 * Reads arbitrary bytes a second, simpler way and compares the result with what the manifest and
 * coordinate readers made of them. A check returns an empty string when it finds no disagreement
 * and otherwise describes the first one, which its callers pass upwards. Manifest bytes go through
 * a MemoryFile, because those readers take a path, and are then checked as CSV and as JSON lines.
 * Coordinate bytes are parsed from memory first, and that reading is the standard for the same
 * bytes from a file and with CR LF line ends. A refusal is no fault in itself, but it must name
 * its file and a reason.
 */
#include "ensemble_checks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "ensemble/coordinate_file.h"
#include "ensemble/manifest.h"
#include "ensemble/record_json.h"

namespace aggregate::detail {

namespace ensemble_checks {

namespace {

using ensemble::FileError;

// The bytes as a file without a name, reached by a path of its own.
class MemoryFile {
 public:
  // A failure is kept in problem_ and path_ stays empty, so callers must look at problem() before
  // they use path().
  explicit MemoryFile(std::string_view bytes) {
    fd_ = ::memfd_create("ensemble-check", MFD_CLOEXEC);
    if (fd_ < 0) {
      problem_ = std::string("cannot make a file in memory: ") + std::strerror(errno);
      return;
    }
    // write may take only part of the bytes, so the loop goes on from what is done. A call
    // interrupted by a signal is simply repeated.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        problem_ = std::string("cannot write a file in memory: ") + std::strerror(errno);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    // Opening this path gives a reader its own offset, starting at 0, although fd_ stands at the
    // end after the writes. The path works only while this object keeps fd_ open.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string path_, problem_;
};

// The lines of the bytes that end with LF, without it (a CR stays).
std::vector<std::string> whole_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  // Bytes after the last LF are dropped: "a\nb" gives only "a".
  for (std::size_t b = 0, e; (e = bytes.find('\n', b)) != std::string_view::npos; b = e + 1)
    lines.emplace_back(bytes.substr(b, e - b));
  return lines;
}

// Empty cells are kept, so the result has one cell more than there are separators: "a,," gives
// three, and an empty string gives one empty cell.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  for (std::size_t b = 0;;) {
    const std::size_t e = s.find(sep, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// The header and the column names of an accepted manifest: the first whole
// line that is not a comment, each name its cell before " [".
std::string header_fault(const ensemble::ManifestData& m, const std::vector<std::string>& lines,
                         std::size_t& header_at) {
  // An empty line is not a comment, so it ends the search and is taken as the header. The place
  // found goes back to the caller, since rows_fault starts on the line after it.
  header_at = 0;
  while (header_at < lines.size() && !lines[header_at].empty() && lines[header_at][0] == '#')
    ++header_at;
  if (header_at == lines.size()) return "accepted without a column header";
  if (m.header_line != lines[header_at])
    return "header " + in_quotes(m.header_line) + " is not the first line that is not a comment";
  const auto cells = split(m.header_line, ',');
  if (cells.size() != m.columns.size()) return "header of " + std::to_string(cells.size()) +
                                               " cells read as " + std::to_string(m.columns.size()) +
                                               " columns";
  for (std::size_t k = 0; k < cells.size(); ++k) {
    // A cell "a [b]" has the name "a". Without " [" the find gives npos, and substr then keeps the
    // whole cell.
    if (m.columns[k] != cells[k].substr(0, cells[k].find(" [")))
      return "column " + std::to_string(k) + " read as " + in_quotes(m.columns[k]);
    // Names may repeat, and a lookup by name must give the first of them. The loop needs no bound
    // because it stops at k at the latest.
    std::size_t first = 0;
    while (m.columns[first] != m.columns[k]) ++first;
    if (m.column(m.columns[k]) != static_cast<int>(first))
      return "column(" + in_quotes(m.columns[k]) + ") is not its first place";
  }
  return "";
}

// The rows of an accepted manifest: every whole line after the header that
// is not a comment and has a cell for every column, in the file's order,
// and nothing else.
std::string rows_fault(const ensemble::ManifestData& m, const std::vector<std::string>& lines,
                       std::size_t header_at) {
  std::vector<std::string> expected;
  // A line with too few or too many cells is expected to be left out, not to cause a refusal. An
  // empty line has one cell, so it counts as a row only when there is a single column.
  for (std::size_t k = header_at + 1; k < lines.size(); ++k)
    if ((lines[k].empty() || lines[k][0] != '#') && split(lines[k], ',').size() == m.columns.size())
      expected.push_back(lines[k]);
  if (m.csv_lines != expected)
    return std::to_string(m.csv_lines.size()) + " rows read where the file has " +
           std::to_string(expected.size()) + " complete ones";
  if (m.rows.size() != m.csv_lines.size()) return "rows and their lines differ in number";
  // csv_lines already equals the lines of the file here, so comparing cells with it also ties them
  // to the file.
  for (std::size_t r = 0; r < m.rows.size(); ++r)
    if (m.rows[r] != split(m.csv_lines[r], ','))
      return "row " + std::to_string(r) + " is not the cells of its line";
  return "";
}

// The comment lines kept: the last of each kind, a whole line.
std::string comments_fault(const ensemble::ManifestData& m, const std::vector<std::string>& lines) {
  std::string options, shard;
  bool format = false;
  for (const std::string& l : lines) {
    // rfind from position 0 matches only at the start of the line. If no line matches, the string
    // stays empty, and the reader's field must be empty too.
    if (l.rfind("# options: ", 0) == 0) options = l;
    if (l.rfind("# shard: ", 0) == 0) shard = l;
    format = format || l == ensemble::manifest_format_line || l == ensemble::manifest_format1_line;
  }
  if (!format) return "accepted without the format line";
  if (m.options_line != options) return "options line read as " + in_quotes(m.options_line);
  if (m.shard_line != shard) return "shard line read as " + in_quotes(m.shard_line);
  return "";
}

std::string csv_fault(const std::string& path, std::string_view bytes) {
  ensemble::ManifestData m, h;
  FileError err, herr;
  const bool ok = ensemble::read_manifest_csv(path, m, err);
  // The second read stops at the header, into a manifest of its own, so that both results can be
  // compared.
  const bool header_ok = ensemble::read_manifest_csv(path, h, herr, /*header_only=*/true);
  if (!ok) {
    if (err.file != path || err.message.empty())
      return "refusal without the file or a reason: " + ensemble::describe(err);
    return header_ok ? "the header alone is read, the whole file is refused" : "";
  }
  const std::vector<std::string> lines = whole_lines(bytes);
  std::size_t header_at = 0;
  // Both checks run, in this order, before the loop looks at their results, and header_fault sets
  // header_at on the way. rows_fault comes after the loop because it needs that place and column
  // names already found right.
  for (const std::string& f : {comments_fault(m, lines), header_fault(m, lines, header_at)})
    if (!f.empty()) return f;
  if (const std::string f = rows_fault(m, lines, header_at); !f.empty()) return f;
  if (header_ok && (h.header_line != m.header_line || h.columns != m.columns || !h.rows.empty()))
    return "the header alone is not the whole read's header";
  return "";
}

// The seed of a JSON line as the manifest holds it: an integer of 32 bits.
bool seed_of(const std::string& line, std::int32_t& seed) {
  // With exceptions turned off, text that is not JSON gives a discarded value instead of throwing.
  const auto j = ensemble::Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("seed")) return false;
  const auto& s = j["seed"];
  // Unsigned values are compared as 64 bits unsigned. Converted to a signed type first, 2^64 - 1
  // would become -1 and pass as a seed.
  if (s.is_number_unsigned()) {
    if (s.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return false;
  } else if (!s.is_number_integer() || s.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
             s.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  seed = static_cast<std::int32_t>(s.get<std::int64_t>());
  return true;
}

// The rows of the JSON lines by their npart and seed: every whole line
// whose seed is an integer of 0 to 2^31 - 1 and whose npart is an integer,
// the first of each key, in this version's keys.
std::string jsonl_fault(const std::string& path, std::string_view bytes) {
  ensemble::JsonRows expected;
  for (const std::string& l : whole_lines(bytes)) {
    std::int32_t seed = 0;
    // seed_of also accepts negative seeds, which fit 32 bits but are not expected among the rows.
    // A line that gets past this is known to be a JSON object.
    if (!seed_of(l, seed) || seed < 0) continue;
    const auto j = ensemble::Json::parse(l, nullptr, false);
    if (!j.contains("npart") || !j["npart"].is_number_integer()) continue;
    // emplace leaves a key that is already there alone, which makes the first line of each key
    // win.
    expected.emplace(std::make_pair(j["npart"].get<std::int64_t>(), seed), ensemble::current_json(l));
  }
  const auto got = ensemble::read_manifest_jsonl(path);
  if (got == expected) return "";
  // The maps differ, so look for an expected line that is missing or changed. If there is none,
  // the reader has rows beyond the expected ones, and the two counts tell that.
  for (const auto& [key, line] : expected) {
    const auto at = got.find(key);
    if (at == got.end())
      return "JSON line " + in_quotes(line) + " of seed " + std::to_string(key.second) + " not read";
    if (at->second != line)
      return "JSON line " + in_quotes(line) + " read as " + in_quotes(at->second);
  }
  return std::to_string(got.size()) + " JSON lines read where the file has " +
         std::to_string(expected.size()) + " with a seed of 31 bits and an npart";
}

// ---- coordinate files

bool same_double(double a, double b) {
  // Comparing bytes tells 0.0 from -0.0, which == would not. NaNs count as equal whatever their
  // bits, since == would hold them different even from themselves.
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_points(const std::vector<analysis::Vec3>& a, const std::vector<analysis::Vec3>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!same_double(a[k].x, b[k].x) || !same_double(a[k].y, b[k].y) || !same_double(a[k].z, b[k].z))
      return false;
  return true;
}

// One reading with its outcome, centres and error together, so that same_reading can compare two
// of them whatever their source.
struct Reading {
  bool ok = false;
  std::vector<analysis::Vec3> points;
  FileError err;
};

Reading parsed(std::string_view bytes) {
  Reading r;
  // The name is only a label for errors; reading_fault expects it back in err.file.
  r.ok = ensemble::parse_coordinates(bytes, "fuzz.dat", r.points, r.err);
  return r;
}

// The lines as the reader counts them: a last line without LF counts.
std::int64_t line_count(std::string_view bytes) {
  std::int64_t n = 0;
  for (char c : bytes) n += c == '\n';
  // "a\nb" counts as 2 lines, "a\n" as 1 and no bytes as 0.
  return n + (!bytes.empty() && bytes.back() != '\n');
}

// The result points into the caller's characters, which must outlive it. LF is not among the
// blanks, so callers cut the line out first.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The console layout's records read by column with strtod: a field of
// asterisks is NaN. Compared where the reader accepted the file.
std::string console_fault(std::string_view bytes, const std::vector<analysis::Vec3>& points) {
  std::size_t k = 0;
  // The added LF makes a last line without one whole. If the bytes already ended with LF, it only
  // adds an empty line, which is skipped below.
  for (std::string line : whole_lines(std::string(bytes) + "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trimmed(line).empty()) continue;
    if (line.size() != 60) return "record of " + std::to_string(line.size()) + " characters accepted";
    if (k >= points.size()) return "more records than centres";
    const double got[3] = {points[k].x, points[k].y, points[k].z};
    for (int a = 0; a < 3; ++a) {
      // The three fields start at 4, 18 and 32 and end before 46. The last 14 of the 60 characters
      // are not compared.
      const std::string field(line.substr(4 + 14 * a, 14));
      const std::string t(trimmed(field));
      char* end = nullptr;
      // For asterisks strtod is not called and end stays null, which keeps the test below from
      // judging the field as a number.
      const double v = field.find_first_not_of('*') == std::string::npos
                           ? std::numeric_limits<double>::quiet_NaN()
                           : std::strtod(t.c_str(), &end);
      // strtod stops at the first character it cannot use, so "1.5 2" leaves end on the blank and
      // is a fault.
      if (end != nullptr && (t.empty() || *end != '\0'))
        return "field " + in_quotes(field) + " is no number, yet read as " + std::to_string(got[a]);
      if (!same_double(v, got[a])) {
        std::ostringstream m;
        // 17 significant digits tell any two different doubles apart, so the message shows even a
        // difference in the last bit.
        m.precision(17);
        m << "field " << in_quotes(field) << " read as " << got[a] << ", its nearest double is " << v;
        return m.str();
      }
    }
    ++k;
  }
  return k == points.size() ? "" : "fewer records than centres";
}

// The layout is decided by the first line alone: nothing but digits, blanks at the ends aside,
// means XYZ. An empty first line or one with a sign or a point means the console layout.
bool xyz_layout(std::string_view bytes) {
  const std::string_view first = trimmed(bytes.substr(0, bytes.find('\n')));
  return !first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string reading_fault(std::string_view bytes, const Reading& r) {
  const std::int64_t lines = line_count(bytes);
  if (!r.ok) {
    if (!r.points.empty()) return "refused, yet centres are left: " + ensemble::describe(r.err);
    if (r.err.file != "fuzz.dat" || r.err.message.empty() || r.err.line < 0 || r.err.line > lines + 1)
      return "refusal without the file, a line within it (or the next) or a reason: " +
             ensemble::describe(r.err);
    return "";
  }
  if (static_cast<std::int64_t>(r.points.size()) > lines) return "more centres than lines";
  if (!xyz_layout(bytes)) return console_fault(bytes, r.points);
  const std::string count(trimmed(bytes.substr(0, bytes.find('\n'))));
  // Comparing as text avoids overflow, however long the count is. Leading zeros go first: "007"
  // becomes "7", and for "000" the min keeps the last digit, giving "0".
  if (std::to_string(r.points.size()) != count.substr(std::min(count.find_first_not_of('0'), count.size() - 1)))
    return "XYZ file of " + count + " monomers read as " + std::to_string(r.points.size());
  return "";
}

// The same reading as r, from a file, or with CR LF line ends.
std::string same_reading(const Reading& r, const Reading& other, const std::string& how) {
  // The file names in the errors are not compared, since a reading from a MemoryFile carries
  // another path.
  if (other.ok != r.ok || !same_points(other.points, r.points) || other.err.line != r.err.line ||
      other.err.message != r.err.message)
    return how + " reads otherwise: " + (r.ok ? "read" : ensemble::describe(r.err)) + " against " +
           (other.ok ? "read" : ensemble::describe(other.err));
  return "";
}

}  // namespace

std::string manifest_fault(std::string_view bytes) {
  const MemoryFile file(bytes);
  if (!file.problem().empty()) return file.problem();
  if (std::string f = csv_fault(file.path(), bytes); !f.empty()) return "manifest CSV: " + f;
  if (std::string f = jsonl_fault(file.path(), bytes); !f.empty()) return "manifest JSON lines: " + f;
  return "";
}

std::string coordinate_fault(std::string_view bytes) {
  const Reading r = parsed(bytes);
  if (std::string f = reading_fault(bytes, r); !f.empty()) return f;
  if (!bytes.empty()) {
    const MemoryFile file(bytes);
    if (!file.problem().empty()) return file.problem();
    Reading from_file;
    from_file.ok = ensemble::read_coordinates(file.path(), from_file.points, from_file.err);
    if (std::string f = same_reading(r, from_file, "the file"); !f.empty()) return f;
  }
  // Bytes that already hold a CR are left out, because "\r\n" would turn into "\r\r\n". The number
  // of LFs stays the same, so error lines must agree as well.
  if (bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos) {
    std::string crlf;
    for (char c : bytes) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (std::string f = same_reading(r, parsed(crlf), "with CR LF line ends"); !f.empty()) return f;
  }
  return "";
}

}  // namespace ensemble_checks

}  // namespace aggregate::detail
