#include "ensemble/coordinate_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "files/descriptors.h"
#include "files/file_replacement.h"

namespace aggregate::detail::ensemble {

namespace {

using analysis::Vec3;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool all_blank(std::string_view s) { return trim(s).empty(); }

// Lines of a text, each without its line end (LF, or CR LF).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(pos_, stop - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++number_;
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t number_ = 0;
};

// A real number, the whole of s: decimal (optionally signed, with or
// without exponent), NaN, Inf or Infinity in any case.
bool parse_real(std::string_view s, double& v) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return false;
  }
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range && p == s.data() + s.size()) {
    // Beyond the double range: the nearest double is infinite or zero.
    const std::string copy(s);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || p != s.data() + s.size()) {
    return false;
  }
  if (negative) v = -v;
  return true;
}

// One (14, 6) field of the console layout.
bool parse_field(std::string_view field, double& v) {
  if (field.find_first_not_of('*') == std::string_view::npos) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return parse_real(trim(field), v);
}

bool fail(FileError& err, const std::string& name, std::int64_t line, std::string message) {
  err = {name, line, std::move(message)};
  return false;
}

constexpr std::size_t record_width = 60;

bool parse_console(std::string_view text, const std::string& name, std::vector<Vec3>& out,
                   FileError& err) {
  Lines lines(text);
  std::string_view line;
  std::int64_t blank_since = 0;  // first line of a run of blank lines
  static const char* axis_name[3] = {"x", "y", "z"};
  while (lines.next(line)) {
    if (all_blank(line)) {
      if (blank_since == 0) blank_since = lines.number();
      continue;
    }
    if (blank_since != 0)
      return fail(err, name, blank_since, "blank line between coordinate records");
    if (line.size() != record_width) {
      std::ostringstream m;
      m << "record of " << line.size() << " characters; the coordinate layout has "
        << record_width << (line.size() < record_width ? " (truncated file?)" : "");
      return fail(err, name, lines.number(), m.str());
    }
    double lead = 0, tail = 0;
    if (!parse_real(trim(line.substr(0, 4)), lead))
      return fail(err, name, lines.number(), "columns 1-4 are not a number: '" +
                                                 std::string(line.substr(0, 4)) + "'");
    double xyz[3];
    for (int a = 0; a < 3; ++a) {
      const std::string_view field = line.substr(4 + 14 * a, 14);
      if (!parse_field(field, xyz[a])) {
        std::ostringstream m;
        m << axis_name[a] << " (columns " << 5 + 14 * a << "-" << 18 + 14 * a
          << ") is not a number: '" << field << "'";
        return fail(err, name, lines.number(), m.str());
      }
    }
    for (int f = 0; f < 2; ++f)
      if (!parse_real(trim(line.substr(46 + 7 * f, 7)), tail)) {
        std::ostringstream m;
        m << "columns " << 47 + 7 * f << "-" << 53 + 7 * f << " are not a number: '"
          << line.substr(46 + 7 * f, 7) << "'";
        return fail(err, name, lines.number(), m.str());
      }
    out.push_back({xyz[0], xyz[1], xyz[2]});
  }
  return true;
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> t;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (blank(s[i]) || s[i] == '\r')) ++i;
    const std::size_t b = i;
    while (i < s.size() && !(blank(s[i]) || s[i] == '\r')) ++i;
    if (i > b) t.push_back(s.substr(b, i - b));
  }
  return t;
}

// Column of the first pos coordinate, from the comment line's
// Properties=name:type:count:... (species:S:1:pos:R:3 when absent).
bool pos_column(std::string_view comment, std::size_t& column, std::string& problem) {
  column = 1;
  const std::size_t k = comment.find("Properties=");
  if (k == std::string_view::npos) return true;
  std::string_view v = comment.substr(k + 11);
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    const char q = v.front();
    v.remove_prefix(1);
    v = v.substr(0, v.find(q));
  } else {
    v = v.substr(0, std::min(v.find(' '), v.find('\t')));
  }
  std::vector<std::string_view> parts;
  for (std::size_t b = 0;;) {
    const std::size_t e = v.find(':', b);
    parts.push_back(v.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  if (parts.size() % 3 != 0) {
    problem = "Properties= is not a list of name:type:count";
    return false;
  }
  std::size_t c = 0;
  for (std::size_t p = 0; p < parts.size(); p += 3) {
    std::size_t count = 0;
    const auto [ptr, ec] =
        std::from_chars(parts[p + 2].data(), parts[p + 2].data() + parts[p + 2].size(), count);
    if (ec != std::errc() || ptr != parts[p + 2].data() + parts[p + 2].size() || count == 0) {
      problem = "Properties= has a bad column count '" + std::string(parts[p + 2]) + "'";
      return false;
    }
    if (parts[p] == "pos") {
      if (count != 3 || parts[p + 1] != "R") {
        problem = "Properties= gives pos as other than three reals";
        return false;
      }
      column = c;
      return true;
    }
    c += count;
  }
  problem = "Properties= has no pos column";
  return false;
}

bool parse_xyz(std::string_view text, const std::string& name, std::vector<Vec3>& out,
               FileError& err) {
  Lines lines(text);
  std::string_view line;
  lines.next(line);
  std::int64_t count = 0;
  const std::string_view c = trim(line);
  const auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), count);
  if (ec != std::errc() || p != c.data() + c.size() || count < 0)
    return fail(err, name, 1, "the XYZ count line is not a count: '" + std::string(c) + "'");
  if (!lines.next(line))
    return fail(err, name, 2, "the XYZ file ends before its comment line (truncated file?)");
  std::size_t column = 1;
  std::string problem;
  if (!pos_column(line, column, problem)) return fail(err, name, 2, problem);
  out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
  for (std::int64_t i = 0; i < count; ++i) {
    if (!lines.next(line)) {
      std::ostringstream m;
      m << "the XYZ file ends after " << i << " of " << count << " monomers (truncated file?)";
      return fail(err, name, lines.number(), m.str());
    }
    const auto t = tokens(line);
    if (column > t.size() || t.size() - column < 3) {  // column + 3 may overflow
      std::ostringstream m;
      m << "a monomer line needs at least " << column + 3 << " columns, this one has "
        << t.size();
      return fail(err, name, lines.number(), m.str());
    }
    double xyz[3];
    for (int a = 0; a < 3; ++a)
      if (!parse_real(t[column + a], xyz[a]))
        return fail(err, name, lines.number(),
                    "coordinate is not a number: '" + std::string(t[column + a]) + "'");
    out.push_back({xyz[0], xyz[1], xyz[2]});
  }
  while (lines.next(line))
    if (!all_blank(line))
      return fail(err, name, lines.number(),
                  "text after the first frame; only single-frame XYZ files are read");
  return true;
}

bool looks_like_count(std::string_view line) {
  const std::string_view t = trim(line);
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string describe(const FileError& err) {
  std::ostringstream m;
  m << err.file;
  if (err.line > 0) m << ":" << err.line;
  m << ": " << err.message;
  return m.str();
}

bool parse_coordinates(std::string_view text, const std::string& name, std::vector<Vec3>& out,
                       FileError& err) {
  out.clear();
  Lines lines(text);
  std::string_view first;
  bool any = false;
  while (lines.next(first))
    if (!all_blank(first)) {
      any = true;
      break;
    }
  if (!any) return fail(err, name, 0, "empty file (no coordinate record)");
  const bool ok = lines.number() == 1 && looks_like_count(first)
                      ? parse_xyz(text, name, out, err)
                      : parse_console(text, name, out, err);
  if (!ok) out.clear();
  return ok;
}

bool read_file(const std::string& path, std::string& text, FileError& err,
               const std::function<bool(std::string_view)>& enough) {
  text.clear();
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return fail(err, path, 0, std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(err, path, 0, "is a directory, not a file");
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int e = errno;
      ::close(fd);
      return fail(err, path, 0, std::string("cannot read: ") + std::strerror(e));
    }
    if (r == 0) break;
    text.append(chunk, static_cast<std::size_t>(r));
    if (enough && enough(text)) break;
  }
  ::close(fd);
  return true;
}

bool read_coordinates(const std::string& path, std::vector<Vec3>& out, FileError& err) {
  out.clear();
  std::string text;
  if (!read_file(path, text, err)) return false;
  if (text.empty()) return fail(err, path, 0, "empty file");
  return parse_coordinates(text, path, out, err);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, FileError& err,
                           bool durable) {
  const WriteFailure f = write_whole_file(path.c_str(), bytes, durable);
  if (!f) return true;
  const char* what = f.stage == WriteStage::examine  ? "cannot be replaced: "
                     : f.stage == WriteStage::create ? "cannot create a file beside it: "
                     : f.stage == WriteStage::write  ? "cannot write: "
                                                     : "cannot put the finished file in place: ";
  return fail(err, path, 0, what + std::string(std::strerror(f.error)));
}

}  // namespace aggregate::detail::ensemble
