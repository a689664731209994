#include "ensemble/coordinate_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

#include "files/descriptors.h"
#include "files/file_replacement.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

using analysis::Vec3;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Without a precision argument to_chars writes the fewest digits that read back as the same
// double, so two radii that differ also look different in a message. Such a text takes at most 24
// characters, so the buffer of 32 cannot run out and the error code needs no check.
std::string shortest_text(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The result is a view into the caller's text, valid as long as that text is. Carriage returns are
// cut at both ends as well as blanks.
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
  // A final line end does not produce an additional empty line: "a\n" gives one line and "a\n\nb"
  // gives three, the second empty. The view points into the text given to the constructor.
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
  // Counts from 1 once next() has succeeded. A next() that returns false leaves it at the last
  // line, which is what the messages about a file that ends early report.
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t number_ = 0;
};

// A real number, the whole of s: decimal (optionally signed, with or
// without exponent), NaN, Inf or Infinity in any case.
bool parse_real(std::string_view s, double& v) {
  // The sign is taken off by hand because from_chars accepts a minus but no plus; it is put back
  // at the end.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    // A second sign has to be refused here: from_chars would take the minus of "+-5" itself and
    // the text would pass as a number.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return false;
  }
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // On a range error from_chars leaves v unset, so strtod supplies the value: "1e999" becomes
  // infinity. The test of p keeps "1e999x" an error. The copy is needed because strtod wants a
  // terminated string and s is a view.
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
  // Tested on the untrimmed field, so the asterisks must fill all its columns; blanks followed by
  // asterisks go on to parse_real and fail.
  if (field.find_first_not_of('*') == std::string_view::npos) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return parse_real(trim(field), v);
}

// Returns false whatever it is given, so that a parser can record the error and leave in one
// statement.
bool fail(FileError& err, const std::string& name, std::int64_t line, std::string message) {
  err = {name, line, std::move(message)};
  return false;
}

// The sum of the field widths: 4 + 3 * 14 + 2 * 7 = 60.
constexpr std::size_t record_width = 60;

// A line too long for any record, or a file of too many records: true,
// with err set.
bool beyond_bounds(std::string_view line, std::int64_t records, const std::string& name,
                   std::int64_t number, FileError& err) {
  // The length is tested before a line is split or quoted in a message, which bounds the work and
  // the memory a single line can cost.
  if (static_cast<std::int64_t>(line.size()) > max_line_bytes) {
    fail(err, name, number, "a line of " + std::to_string(line.size()) +
                                " bytes; a coordinate file's lines have at most " +
                                std::to_string(max_line_bytes));
    return true;
  }
  // The number passed in is that of the records already held, so equality means this line would be
  // one too many.
  if (records >= max_records) {
    fail(err, name, number, "more than " + std::to_string(max_records) +
                                " monomers; a coordinate file holds at most that many");
    return true;
  }
  return false;
}

// One record of the console layout: its centre, or false with err set.
bool console_record(std::string_view line, const std::string& name, std::int64_t number,
                    Vec3& centre, FileError& err) {
  static const char* axis_name[3] = {"x", "y", "z"};
  // The exact width is settled first, since the substr calls below rely on it: none can start past
  // the end or return a short field. The line end is already gone, so CR LF files measure 60 as
  // well.
  if (line.size() != record_width) {
    std::ostringstream m;
    m << "record of " << line.size() << " characters; the coordinate layout has " << record_width
      << (line.size() < record_width ? " (truncated file?)" : "");
    return fail(err, name, number, m.str());
  }
  // The constants are parsed to prove that the columns are where they should be; their values are
  // then dropped.
  double lead = 0, tail = 0;
  if (!parse_real(trim(line.substr(0, 4)), lead))
    return fail(err, name, number,
                "columns 1-4 are not a number: '" + std::string(line.substr(0, 4)) + "'");
  double xyz[3];
  for (int a = 0; a < 3; ++a) {
    // For a = 1 this is offset 18 and length 14, which the message below names in counting from
    // one as columns 19-32.
    const std::string_view field = line.substr(4 + 14 * a, 14);
    if (!parse_field(field, xyz[a])) {
      std::ostringstream m;
      m << axis_name[a] << " (columns " << 5 + 14 * a << "-" << 18 + 14 * a
        << ") is not a number: '" << field << "'";
      return fail(err, name, number, m.str());
    }
  }
  // Offsets 46 and 53, thus columns 47-53 and 54-60.
  for (int f = 0; f < 2; ++f)
    if (!parse_real(trim(line.substr(46 + 7 * f, 7)), tail)) {
      std::ostringstream m;
      m << "columns " << 47 + 7 * f << "-" << 53 + 7 * f << " are not a number: '"
        << line.substr(46 + 7 * f, 7) << "'";
      return fail(err, name, number, m.str());
    }
  centre = {xyz[0], xyz[1], xyz[2]};
  return true;
}

bool parse_console(std::string_view text, const std::string& name, CoordinateData& out,
                   FileError& err) {
  Lines lines(text);
  std::string_view line;
  // Blank lines are remembered and not refused at once, because at the end of the file they are
  // harmless. They become an error when a record follows, and the message then points at the first
  // of the run; 0 means no run is open.
  std::int64_t blank_since = 0;  // first line of a run of blank lines
  while (lines.next(line)) {
    if (beyond_bounds(line, static_cast<std::int64_t>(out.centres.size()), name, lines.number(),
                      err))
      return false;
    if (all_blank(line)) {
      if (blank_since == 0) blank_since = lines.number();
      continue;
    }
    if (blank_since != 0)
      return fail(err, name, blank_since, "blank line between coordinate records");
    Vec3 c;
    if (!console_record(line, name, lines.number(), c, err)) return false;
    out.centres.push_back(c);
    out.lines.push_back(lines.number());
  }
  return true;
}

// Splits at blanks and carriage returns; runs of them count as one separator, so no token is
// empty. The tokens are views into s.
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

// Where the comment line's Properties=name:type:count:... puts pos (its
// first column) and radius (none: npos); species:S:1:pos:R:3 when absent.
struct XyzColumns {
  // Column 0 is the species, so x, y and z start at column 1 by default.
  std::size_t pos = 1;
  std::size_t radius = std::string::npos;
};

std::vector<std::string_view> properties_of(std::string_view comment) {
  // The key must be present, as xyz_columns checks before calling: 11 is the length of
  // "Properties=", and adding it to npos would wrap round to a wrong offset.
  std::string_view v = comment.substr(comment.find("Properties=") + 11);
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    const char q = v.front();
    v.remove_prefix(1);
    // With no closing quote find gives npos and the rest of the line is taken.
    v = v.substr(0, v.find(q));
  } else {
    // Unquoted, the value ends at the first space or tab; npos is the largest value, so min also
    // works when one or both are absent.
    v = v.substr(0, std::min(v.find(' '), v.find('\t')));
  }
  std::vector<std::string_view> parts;
  for (std::size_t b = 0;;) {
    const std::size_t e = v.find(':', b);
    // Empty parts are kept, so a missing name, type or count cannot shift the later ones into its
    // place. An empty value gives one empty part, which the caller refuses as not a multiple of
    // three.
    parts.push_back(v.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  return parts;
}

bool xyz_columns(std::string_view comment, XyzColumns& columns, std::string& problem) {
  columns = {};
  if (comment.find("Properties=") == std::string_view::npos) return true;
  const std::vector<std::string_view> parts = properties_of(comment);
  if (parts.size() % 3 != 0) {
    problem = "Properties= is not a list of name:type:count";
    return false;
  }
  // c is the running column offset. For species:S:1:pos:R:3:radius:R:1 it is 0, 1 and 4 at the
  // three entries, so pos starts at column 1 and radius is column 4. Entries of other names are
  // skipped but still advance it.
  std::size_t c = 0;
  bool pos = false;
  for (std::size_t p = 0; p < parts.size(); p += 3) {
    const std::optional<std::int64_t> count = plain_integer(parts[p + 2]);
    // The upper limit also keeps the column sums small, so the offsets computed from them cannot
    // overflow.
    if (!count || *count < 1 || *count > 64) {
      problem = "Properties= has a bad column count '" + std::string(parts[p + 2]) + "'";
      return false;
    }
    const bool real = parts[p + 1] == "R";
    if (parts[p] == "pos" && (*count != 3 || !real)) {
      problem = "Properties= gives pos as other than three reals";
      return false;
    }
    if (parts[p] == "radius" && (*count != 1 || !real)) {
      problem = "Properties= gives radius as other than one real";
      return false;
    }
    // If a name is given twice, the first one counts.
    if (parts[p] == "pos" && !pos) columns.pos = c, pos = true;
    if (parts[p] == "radius" && columns.radius == std::string::npos) columns.radius = c;
    c += static_cast<std::size_t>(*count);
  }
  if (!pos) problem = "Properties= has no pos column";
  return pos;
}

// The comment line's monomer_radius=R, when it is there.
bool monomer_radius_key(std::string_view comment, CoordinateData& out, std::string& problem) {
  for (const std::string_view t : tokens(comment)) {
    if (!t.starts_with("monomer_radius=")) continue;
    const std::string_view v = t.substr(15);
    const std::optional<double> r = plain_real(v);
    // Written as a negated comparison so that NaN, which compares false with everything, would be
    // refused too.
    if (!r || !(*r > 0)) {
      problem = "monomer_radius=" + std::string(v) + " is not a positive number";
      return false;
    }
    // A key given more than once must be valid each time, and the last one holds.
    out.monomer_radius = *r;
    out.radius_given = true;
  }
  return true;
}

// One monomer line of an XYZ file.
bool xyz_monomer(std::string_view line, const XyzColumns& columns, const std::string& name,
                 std::int64_t number, CoordinateData& out, FileError& err) {
  const auto t = tokens(line);
  // The highest column used, plus one: pos at 1 and radius at 4 give max(4, 5) = 5. Further
  // columns on the line are ignored, and a blank line inside the frame fails this test.
  const std::size_t needed =
      std::max(columns.pos + 3, columns.radius == std::string::npos ? 0 : columns.radius + 1);
  if (t.size() < needed)
    return fail(err, name, number,
                "a monomer line needs at least " + std::to_string(needed) +
                    " columns, this one has " + std::to_string(t.size()));
  double xyz[3];
  for (int a = 0; a < 3; ++a)
    if (!parse_real(t[columns.pos + a], xyz[a]))
      return fail(err, name, number,
                  "coordinate is not a number: '" + std::string(t[columns.pos + a]) + "'");
  // The columns are fixed for the whole file, so radii ends up either empty or with one entry per
  // centre at the same index. Later code depends on that pairing.
  if (columns.radius != std::string::npos) {
    const std::optional<double> r = plain_real(t[columns.radius]);
    if (!r || !(*r > 0))
      return fail(err, name, number,
                  "radius is not a positive number: '" + std::string(t[columns.radius]) + "'");
    out.radii.push_back(*r);
  }
  out.centres.push_back({xyz[0], xyz[1], xyz[2]});
  out.lines.push_back(number);
  return true;
}

bool parse_xyz(std::string_view text, const std::string& name, CoordinateData& out,
               FileError& err) {
  Lines lines(text);
  std::string_view line;
  // The result needs no check: the caller has already found a non-blank first line.
  lines.next(line);
  const std::optional<std::int64_t> count = plain_integer(trim(line));
  if (!count || *count < 0)
    return fail(err, name, 1, "the XYZ count line is not a count: '" + std::string(trim(line)) + "'");
  if (*count > max_records)
    return fail(err, name, 1, "a count of " + std::to_string(*count) + " monomers; a coordinate "
                              "file holds at most " + std::to_string(max_records));
  if (!lines.next(line))
    return fail(err, name, 2, "the XYZ file ends before its comment line (truncated file?)");
  XyzColumns columns;
  std::string problem;
  if (beyond_bounds(line, 0, name, 2, err)) return false;
  if (!xyz_columns(line, columns, problem) || !monomer_radius_key(line, out, problem))
    return fail(err, name, 2, problem);
  // The count is bounded above before it is used here, so a false count line cannot ask for
  // unlimited memory.
  out.centres.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*count, 1 << 20)));
  for (std::int64_t i = 0; i < *count; ++i) {
    if (!lines.next(line))
      return fail(err, name, lines.number(),
                  "the XYZ file ends after " + std::to_string(i) + " of " +
                      std::to_string(*count) + " monomers (truncated file?)");
    // Since i stays below a count already within max_records, it is the line length that this call
    // guards.
    if (beyond_bounds(line, i, name, lines.number(), err) ||
        !xyz_monomer(line, columns, name, lines.number(), out, err))
      return false;
  }
  while (lines.next(line))
    if (!all_blank(line))
      return fail(err, name, lines.number(),
                  "text after the first frame; only single-frame XYZ files are read");
  return true;
}

// The radius column against monomer_radius=: one radius for every monomer
// is the file's monomer radius.
bool settle_radius(const std::string& name, CoordinateData& out, FileError& err) {
  if (out.radii.empty()) return true;
  // Compared exactly, not within a tolerance. If all radii are 2 and the key is absent,
  // monomer_radius becomes 2; if the key says 2.5, the file contradicts itself and is refused.
  // With differing radii the key's value, or the default 1, stays as the unit.
  const double first = out.radii.front();
  const bool equal = std::all_of(out.radii.begin(), out.radii.end(),
                                 [first](double r) { return r == first; });
  if (!equal) return true;  // a file of several radii: equal_sphere_centres refuses it
  if (out.radius_given && out.monomer_radius != first)
    return fail(err, name, 2, "monomer_radius=" + shortest_text(out.monomer_radius) +
                                  " but every monomer's radius is " + shortest_text(first));
  out.monomer_radius = first;
  out.radius_given = true;
  return true;
}

// Digits alone, so a sign or a decimal point rules it out; "-3" is handed to the console parser
// and fails there on its width.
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

bool parse_coordinate_data(std::string_view text, const std::string& name, CoordinateData& out,
                           FileError& err) {
  out = {};
  Lines lines(text);
  std::string_view first;
  bool any = false;
  // This pass finds the first line with content; the parsers start again from the top of the text,
  // so their line numbers match the file's.
  while (lines.next(first))
    if (!all_blank(first)) {
      any = true;
      break;
    }
  if (!any) return fail(err, name, 0, "empty file (no coordinate record)");
  const bool ok = lines.number() == 1 && looks_like_count(first)
                      ? parse_xyz(text, name, out, err) && settle_radius(name, out, err)
                      : parse_console(text, name, out, err);
  if (!ok) out = {};
  return ok;
}

bool equal_sphere_centres(const CoordinateData& data, const std::string& name,
                          std::vector<Vec3>& out, FileError& err) {
  out.clear();
  // The radii are compared with the first rather than with monomer_radius, and data.lines must run
  // parallel to them so that the message can name the line.
  for (std::size_t i = 0; i < data.radii.size(); ++i)
    if (data.radii[i] != data.radii.front())
      return fail(err, name, data.lines[i],
                  "this monomer's radius is " + shortest_text(data.radii[i]) + ", the first's " +
                      shortest_text(data.radii.front()) +
                      ": only aggregates of monomers of one radius are read here");
  // The divisor must not be zero; the parsers store only values above zero, and the default is 1.
  const double r = data.monomer_radius;
  out.reserve(data.centres.size());
  for (std::size_t i = 0; i < data.centres.size(); ++i) {
    const Vec3& c = data.centres[i];
    const Vec3 m = r == 1 ? c : Vec3{c.x / r, c.y / r, c.z / r};
    // NaN and infinities pass on purpose, for the quality record to report. For finite values the
    // bound also keeps the conversion to integer cells in crowding_problem within range.
    for (const double v : {m.x, m.y, m.z})
      if (std::isfinite(v) && std::fabs(v) > max_coordinate) {
        out.clear();
        return fail(err, name, data.lines[i],
                    "a coordinate of " + shortest_text(v) + " monomer radii, beyond the bound of " +
                        shortest_text(max_coordinate) + " that every computation here can take");
      }
    out.push_back(m);
  }
  if (const std::string why = crowding_problem(out); !why.empty()) {
    out.clear();
    return fail(err, name, 0, why);
  }
  return true;
}

// An empty column gives false: any_of then never calls the lambda, so front() is not reached on an
// empty vector.
bool radii_differ(const CoordinateData& data) {
  return std::any_of(data.radii.begin(), data.radii.end(),
                     [&](double r) { return r != data.radii.front(); });
}

bool sphere_centres(const CoordinateData& data, const std::string& name, std::vector<Vec3>& centres,
                    std::vector<double>& radii, FileError& err) {
  radii.clear();
  if (!radii_differ(data)) return equal_sphere_centres(data, name, centres, err);
  // The copy leaves out the radii, so equal_sphere_centres applies its scaling, bound and crowding
  // test without refusing the file for its differing radii.
  CoordinateData positions;
  positions.centres = data.centres;
  positions.lines = data.lines;
  positions.monomer_radius = data.monomer_radius;
  if (!equal_sphere_centres(positions, name, centres, err)) return false;
  const double r = data.monomer_radius;
  radii.reserve(data.radii.size());
  // Same divisor as for the centres, so both stay in one unit: with monomer_radius 2, radii of 1
  // and 3 become 0.5 and 1.5.
  for (const double a : data.radii) radii.push_back(r == 1 ? a : a / r);
  return true;
}

std::string crowding_problem(const std::vector<Vec3>& centres) {
  using Cell = std::array<std::int64_t, 3>;
  // One entry per finite centre. Two centres within 3 of each other differ by at most one cell
  // along each axis, so a cell and its 26 neighbours cover every close pair. Non-finite centres
  // are left out because converting them to an integer is undefined.
  std::vector<Cell> cells;
  cells.reserve(centres.size());
  for (const Vec3& c : centres)
    if (std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z))
      cells.push_back({static_cast<std::int64_t>(std::floor(c.x / 3)),
                       static_cast<std::int64_t>(std::floor(c.y / 3)),
                       static_cast<std::int64_t>(std::floor(c.z / 3))});
  // Sorting puts equal cells side by side, which both the binary search in count and the jump over
  // a finished cell rely on.
  std::sort(cells.begin(), cells.end());
  const auto count = [&](const Cell& k) {
    const auto r = std::equal_range(cells.begin(), cells.end(), k);
    return static_cast<std::int64_t>(r.second - r.first);
  };
  // Taking at least 1000 monomers spares small files: 1000 in one cell give 1000 * 1000 pairs,
  // just the bound, and pass. With 1001 in one cell the count is 1002001 against 1001000, and the
  // file is refused.
  const std::int64_t bound =
      max_close_pairs_per_monomer * std::max<std::int64_t>(1000, static_cast<std::int64_t>(cells.size()));
  // An upper estimate: pairs are counted in both orders, a monomer is paired with itself, and
  // neighbouring cells count in full even where their monomers lie further apart than 3.
  std::int64_t pairs = 0;
  for (std::size_t i = 0; i < cells.size();) {
    const std::int64_t here = count(cells[i]);
    // d is read as three base-3 digits, each shifted by -1; d = 13 gives 0, 0, 0, the cell itself.
    // Stopping once the bound is passed keeps the sum from growing further.
    for (int d = 0; d < 27 && pairs <= bound; ++d)
      pairs += here * count({cells[i][0] + d % 3 - 1, cells[i][1] + d / 3 % 3 - 1,
                             cells[i][2] + d / 9 - 1});
    if (pairs > bound)
      return std::to_string(here) + " monomers lie within 3 monomer radii of each other (more "
             "than " + std::to_string(max_close_pairs_per_monomer) + " close pairs a monomer): not "
             "an aggregate of touching spheres that the record can judge";
    // Skips the rest of this cell's run, so it is handled once; here is at least 1, so the loop
    // advances.
    i += static_cast<std::size_t>(here);
  }
  return "";
}

bool parse_coordinates(std::string_view text, const std::string& name, std::vector<Vec3>& out,
                       FileError& err) {
  CoordinateData data;
  out.clear();
  return parse_coordinate_data(text, name, data, err) &&
         equal_sphere_centres(data, name, out, err);
}

bool read_file(const std::string& path, std::string& text, FileError& err,
               const std::function<bool(std::string_view)>& enough, std::int64_t max_bytes) {
  text.clear();
  // Not blocking on a named pipe: it is refused below, as not a regular file.
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return fail(err, path, 0, std::string("cannot open: ") + std::strerror(errno));
  // Asked of the open descriptor, not of the path, so the answer concerns the very file that is
  // read even if the name is given to another meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(err, path, 0, S_ISDIR(st.st_mode) ? "is a directory, not a file"
                                                  : "is not a regular file (a device, a named "
                                                    "pipe or a socket); only files are read");
  }
  // Closes the descriptor itself, so it must be followed by a return, as in both uses. The shift
  // turns bytes into MiB.
  const auto too_large = [&] {
    ::close(fd);
    return fail(err, path, 0, "holds more than " + std::to_string(max_bytes >> 20) +
                                  " MiB, more than this reader takes");
  };
  // Refuses a large file before reading it; the test inside the loop is still needed, because a
  // file can grow while it is read.
  if (st.st_size > max_bytes) return too_large();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r < 0) {
      // Saved first, since close may change errno.
      const int e = errno;
      ::close(fd);
      return fail(err, path, 0, std::string("cannot read: ") + std::strerror(e));
    }
    if (r == 0) break;
    if (static_cast<std::int64_t>(text.size()) + r > max_bytes) return too_large();
    text.append(chunk, static_cast<std::size_t>(r));
    // Asked with all the text so far, not just the newest piece. Pieces are up to 65536 bytes, so
    // text may run well past the point where enough was satisfied.
    if (enough && enough(text)) break;
  }
  ::close(fd);
  return true;
}

bool read_coordinate_data(const std::string& path, CoordinateData& out, FileError& err) {
  out = {};
  std::string text;
  if (!read_file(path, text, err, {}, max_coordinate_file_bytes)) return false;
  // For a file of no bytes; one of blank lines alone is refused by the parser.
  if (text.empty()) return fail(err, path, 0, "empty file");
  return parse_coordinate_data(text, path, out, err);
}

bool read_coordinates(const std::string& path, std::vector<Vec3>& out, FileError& err) {
  out.clear();
  CoordinateData data;
  // The scaling runs only after a complete read, so it never works on partial data.
  return read_coordinate_data(path, data, err) && equal_sphere_centres(data, path, out, err);
}

bool write_file_atomically(const std::string& path, std::string_view bytes, FileError& err,
                           bool durable) {
  const WriteFailure f = write_whole_file(path.c_str(), bytes, durable);
  if (!f) return true;
  // Tells at which step the write stopped; a stage other than the three named is reported as the
  // final replacement. The system's reason comes from f.error and not errno, which later calls may
  // have changed.
  const char* what = f.stage == WriteStage::examine  ? "cannot be replaced: "
                     : f.stage == WriteStage::create ? "cannot create a file beside it: "
                     : f.stage == WriteStage::write  ? "cannot write: "
                                                     : "cannot put the finished file in place: ";
  return fail(err, path, 0, what + std::string(std::strerror(f.error)));
}

}  // namespace aggregate::detail::ensemble
