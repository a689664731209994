#include "driver/input_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <unistd.h>

#include "text/decimal_to_float.h"

namespace aggregate::detail {

ByteSource source_from_fd(int fd) {
  ByteSource in;
  in.fd = fd;
  return in;
}

ByteSource source_from_memory(std::span<const unsigned char> bytes) {
  ByteSource in;
  in.memory = bytes;
  return in;
}

namespace {

// What peek gives besides a byte.
constexpr int end_of_file = -1;
constexpr int read_failed = -2;

// Largest repeat count of a free-format value.
constexpr std::uint64_t repeat_limit = 200000000;

// Makes at least `want` unread bytes (1 or 2) available, unless the source
// ends or fails first. Unread bytes move to the front of the buffer.
void fill(ByteSource& in, std::size_t want) {
  while (in.len - in.pos < want && !in.at_end && in.read_errno == 0) {
    if (in.pos > 0) {
      std::memmove(in.buf.data(), in.buf.data() + in.pos, in.len - in.pos);
      in.len -= in.pos;
      in.pos = 0;
    }
    const std::size_t room = in.buf.size() - in.len;
    if (in.fd >= 0) {
      const ssize_t n = ::read(in.fd, in.buf.data() + in.len, room);
      if (n < 0) {
        if (errno != EINTR) in.read_errno = errno;
      } else if (n == 0) {
        in.at_end = true;
      } else {
        in.len += static_cast<std::size_t>(n);
      }
    } else {
      const std::size_t n = std::min(room, in.memory.size());
      if (n == 0) {
        in.at_end = true;
      } else {
        std::memcpy(in.buf.data() + in.len, in.memory.data(), n);
        in.memory = in.memory.subspan(n);
        in.len += n;
      }
    }
  }
}

// The unread byte `ahead` places on (0 or 1), end_of_file or read_failed.
int peek(ByteSource& in, std::size_t ahead = 0) {
  if (in.len - in.pos <= ahead) fill(in, ahead + 1);
  if (in.len - in.pos > ahead) return in.buf[in.pos + ahead];
  return in.read_errno != 0 ? read_failed : end_of_file;
}

// Consumes the byte that peek has just shown.
void advance(ByteSource& in) { ++in.pos; }

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_separator(int c) { return c == ',' || c == ';'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_quote(int c) { return c == '\'' || c == '"'; }

// Length of the line end at the reading position: 1 for LF, 2 for CR LF,
// 0 for none (a CR alone is an ordinary character), or read_failed.
int line_end_length(ByteSource& in, int c) {
  if (c == '\n') return 1;
  if (c != '\r') return 0;
  const int d = peek(in, 1);
  if (d == read_failed) return read_failed;
  return d == '\n' ? 2 : 0;
}

// --- Failure messages -----------------------------------------------------

void append(ReadResult& r, std::string_view s) {
  const std::size_t room = r.text.size() - static_cast<std::size_t>(r.len);
  const std::size_t n = std::min(room, s.size());
  std::memcpy(r.text.data() + r.len, s.data(), n);
  r.len += static_cast<int>(n);
}

ReadResult failure(std::string_view text) {
  ReadResult r;
  r.ok = false;
  append(r, text);
  return r;
}

void append(ReadResult& r, int number) {
  std::array<char, 16> digits{};
  const auto res = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  append(r, std::string_view(digits.data(), static_cast<std::size_t>(res.ptr - digits.data())));
}

ReadResult failure(std::string_view head, int item, std::string_view tail) {
  ReadResult r = failure(head);
  append(r, item);
  append(r, tail);
  return r;
}

ReadResult os_failure(const ByteSource& in) { return failure(std::strerror(in.read_errno)); }

ReadResult end_of_file_failure() { return failure("End of file"); }

// The failure for a peek that gave no byte.
ReadResult no_byte(const ByteSource& in, int c) {
  return c == read_failed ? os_failure(in) : end_of_file_failure();
}

ReadResult repeat_count_check(std::uint64_t count, int item) {
  if (count == 0) return failure("Zero repeat count in item ", item, " of list input");
  if (count > repeat_limit) return failure("Repeat count overflow in item ", item, " of list input");
  return {};
}

// --- Line handling --------------------------------------------------------

// Skips the rest of the current line and its line end; the end of the file
// ends the last line.
ReadResult skip_rest_of_line(ByteSource& in) {
  for (;;) {
    const int c = peek(in);
    if (c == end_of_file) return {};
    if (c == read_failed) return os_failure(in);
    const auto* from = in.buf.data() + in.pos;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(from, '\n', in.len - in.pos));
    if (lf != nullptr) {
      in.pos += static_cast<std::size_t>(lf - from) + 1;
      return {};
    }
    in.pos = in.len;
  }
}

// Skips blanks and line ends; gives the next byte (not consumed),
// end_of_file or read_failed.
int skip_blanks_and_line_ends(ByteSource& in) {
  for (;;) {
    const int c = peek(in);
    if (is_blank(c) || c == '\n') {
      advance(in);
      continue;
    }
    if (c == '\r') {
      const int le = line_end_length(in, c);
      if (le == read_failed) return read_failed;
      if (le == 2) {
        advance(in);
        advance(in);
        continue;
      }
    }
    return c;
  }
}

// Whether a value or an unquoted text ends before the byte c: a blank, a
// comma, a semicolon, a slash, a line end or the end of the file. Gives
// read_failed when that cannot be told.
int ends_item(ByteSource& in, int c) {
  if (c == end_of_file || is_blank(c) || is_separator(c) || c == '/' || c == '\n') return 1;
  if (c == read_failed) return read_failed;
  const int le = line_end_length(in, c);
  if (le == read_failed) return read_failed;
  return le > 0 ? 1 : 0;
}

// --- The six values -------------------------------------------------------

enum class Kind { integer, real };

constexpr std::array<Kind, 6> item_kind = {Kind::integer, Kind::integer, Kind::real,
                                            Kind::real,    Kind::integer, Kind::integer};

Kind kind_of(int item) { return item_kind[static_cast<std::size_t>(item - 1)]; }

std::string_view kind_name(Kind k) { return k == Kind::integer ? "INTEGER" : "REAL"; }

// One value item of the list: a value or a null value, r times.
struct ListItem {
  std::uint64_t repeat = 1;
  bool null = false;
  Kind kind = Kind::integer;
  std::int32_t ivalue = 0;
  float rvalue = 0.0f;
};

// Reads the value at the reading position (its first byte is neither a
// blank, a separator, a slash nor a line end) for item `item`: an optional
// repeat count r followed by '*', then the value, read as the item's kind.
// An empty value after r* stands for r null values.
ReadResult scan_value(ByteSource& in, int item, ListItem& out) {
  const Kind kind = kind_of(item);
  IntScan iscan;
  RealScan rscan;
  bool may_be_count = true;  // only digits so far, and no count yet
  bool empty = true;         // nothing of the value read yet
  std::uint64_t count = 0;
  for (;;) {
    const int c = peek(in);
    const int end = ends_item(in, c);
    if (end == read_failed) return os_failure(in);
    if (end == 1) break;
    advance(in);
    const char ch = static_cast<char>(c);
    if (may_be_count && ch == '*' && !empty) {
      if (const ReadResult r = repeat_count_check(count, item); !r.ok) return r;
      out.repeat = count;
      may_be_count = false;
      empty = true;
      iscan = IntScan{};
      rscan = RealScan{};
      continue;
    }
    if (may_be_count) {
      if (is_digit(c)) count = std::min(count * 10 + static_cast<std::uint64_t>(c - '0'), repeat_limit + 1);
      else may_be_count = false;
    }
    empty = false;
    if (kind == Kind::integer) int_scan_feed(iscan, ch);
    else real_scan_feed(rscan, ch);
  }
  out.kind = kind;
  if (empty) {
    out.null = true;
    return {};
  }
  if (kind == Kind::integer) {
    switch (int_scan_finish(iscan, out.ivalue)) {
      case IntStatus::ok: return {};
      case IntStatus::bad: return failure("Bad integer for item ", item, " in list input");
      case IntStatus::overflow: return failure("Integer overflow while reading item ", item, "");
    }
  }
  const std::optional<float> v = real_scan_finish(rscan);
  if (!v) return failure("Bad real number in item ", item, " of list input");
  out.rvalue = *v;
  return {};
}

void store(RunParameters& p, int item, const ListItem& v) {
  switch (item) {
    case 1: p.npart = v.ivalue; break;
    case 2: p.nsamp = v.ivalue; break;
    case 3: p.rk = v.rvalue; break;
    case 4: p.df = v.rvalue; break;
    case 5: p.iccmod = v.ivalue; break;
    default: p.iseed = v.ivalue; break;
  }
}

// Hands the value (or null values) to the items from `item` on; a repeat
// running past the sixth item is used up. Advances `item`.
ReadResult hand_out(RunParameters& p, int& item, const ListItem& v) {
  const auto n = static_cast<int>(std::min<std::uint64_t>(v.repeat, static_cast<std::uint64_t>(7 - item)));
  const int last = item + n - 1;
  for (; item <= last; ++item) {
    if (v.null) continue;
    if (kind_of(item) != v.kind) {
      ReadResult r = failure("Read type ");
      append(r, kind_name(v.kind));
      append(r, " where ");
      append(r, kind_name(kind_of(item)));
      append(r, " was expected for item ");
      append(r, item);
      return r;
    }
    store(p, item, v);
  }
  return {};
}

// --- The file name --------------------------------------------------------

// Reads a quoted text whose opening delimiter is at the reading position
// into name (cut after its size).
ReadResult scan_quoted(ByteSource& in, std::array<char, 20>& name) {
  const int delim = peek(in);
  advance(in);
  std::size_t n = 0;
  for (;;) {
    const int c = peek(in);
    if (c < 0) return no_byte(in, c);
    advance(in);
    if (c == '\n') continue;  // a line end inside the quotes is not stored
    if (c == '\r') {
      const int d = peek(in);
      if (d == read_failed) return os_failure(in);
      if (d == '\n') continue;
    }
    if (c == delim) {
      const int d = peek(in);
      if (d == delim) {
        advance(in);
      } else {
        const int end = (d == '!') ? 1 : ends_item(in, d);
        if (end == read_failed) return os_failure(in);
        if (end == 0) return failure("Invalid string input in item ", 1, "");
        return {};
      }
    }
    if (n < name.size()) name[n++] = static_cast<char>(c);
  }
}

}  // namespace

ReadResult read_title(ByteSource& in, RunParameters& p) {
  int c = peek(in);
  if (c < 0) return no_byte(in, c);
  std::array<char, 60> title;
  title.fill(' ');
  std::size_t n = 0;
  for (;;) {
    c = peek(in);
    if (c == end_of_file) break;
    if (c == read_failed) return os_failure(in);
    advance(in);
    if (c == '\n') break;
    if (c == '\r') {
      const int d = peek(in);
      if (d == read_failed) return os_failure(in);
      if (d == '\n') {
        advance(in);
        break;
      }
    }
    if (n == title.size()) {
      // Characters after the 60th are ignored.
      if (const ReadResult r = skip_rest_of_line(in); !r.ok) return r;
      break;
    }
    title[n++] = static_cast<char>(c);
  }
  p.aaaa = title;
  return {};
}

ReadResult read_values(ByteSource& in, RunParameters& p) {
  int item = 1;             // next item to be given a value
  bool after_value = false;  // a value has ended and no comma followed it yet
  while (item <= 6) {
    const int c = skip_blanks_and_line_ends(in);
    if (c < 0) return no_byte(in, c);
    if (is_separator(c)) {
      advance(in);
      if (!after_value) ++item;  // nothing but blanks since the last comma: a null value
      after_value = false;
      continue;
    }
    if (c == '/') {
      advance(in);
      break;
    }
    ListItem v;
    if (const ReadResult r = scan_value(in, item, v); !r.ok) return r;
    if (const ReadResult r = hand_out(p, item, v); !r.ok) return r;
    after_value = true;
  }
  return skip_rest_of_line(in);
}

ReadResult read_name(ByteSource& in, RunParameters& p) {
  int c = skip_blanks_and_line_ends(in);
  if (c < 0) return no_byte(in, c);
  if (is_separator(c) || c == '/') {
    // A null value, or the end of the read: the name stays as it was.
    advance(in);
    return skip_rest_of_line(in);
  }
  std::array<char, 20> name;
  name.fill(' ');
  bool null = false;
  if (is_quote(c)) {
    if (const ReadResult r = scan_quoted(in, name); !r.ok) return r;
  } else {
    // Unquoted: a leading run of digits followed by '*' is a repeat count.
    std::size_t n = 0;
    bool may_be_count = true;
    std::uint64_t count = 0;
    for (;;) {
      c = peek(in);
      const int end = ends_item(in, c);
      if (end == read_failed) return os_failure(in);
      if (end == 1) break;
      advance(in);
      if (may_be_count && c == '*' && n > 0) {
        if (const ReadResult r = repeat_count_check(count, 1); !r.ok) return r;
        may_be_count = false;
        name.fill(' ');
        n = 0;
        const int d = peek(in);
        if (is_quote(d)) {
          if (const ReadResult r = scan_quoted(in, name); !r.ok) return r;
          break;
        }
        const int e = ends_item(in, d);
        if (e == read_failed) return os_failure(in);
        if (e == 1) {
          null = true;  // r* alone: null values
          break;
        }
        continue;
      }
      if (may_be_count) {
        if (is_digit(c)) count = std::min(count * 10 + static_cast<std::uint64_t>(c - '0'), repeat_limit + 1);
        else may_be_count = false;
      }
      if (n < name.size()) name[n++] = static_cast<char>(c);
    }
  }
  if (!null) p.f_out = name;
  return skip_rest_of_line(in);
}

}  // namespace aggregate::detail
