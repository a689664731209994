#include "reader_checks.h"

#include <string_view>
#include <utility>

#include "driver/input_reader.h"

namespace aggregate::detail {

namespace reader_checks {
namespace {

enum class Step { title, values, name };

const char* step_name(Step s) {
  switch (s) {
    case Step::title: return "title";
    case Step::values: return "values";
    case Step::name: return "name";
  }
  return "?";
}

std::string fault(Step s, std::string_view message, std::string_view why) {
  return std::string(step_name(s)) + " step: " + std::string(why) + ": \"" +
         std::string(message) + "\"";
}

// Kind of the value items 1..6: npart, nsamp, rk, df, iccmod, iseed.
bool is_integer_item(int item) { return item != 3 && item != 4; }

// Reads an item number at the front of text; 0 when there is none.
int take_item(std::string_view& text) {
  int item = 0;
  std::size_t n = 0;
  while (n < text.size() && n < 3 && text[n] >= '0' && text[n] <= '9') {
    item = item * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0 || (n > 1 && text[0] == '0')) return 0;
  text.remove_prefix(n);
  return item;
}

// Matches text against head, an item number, tail; gives the item or 0.
int match(std::string_view text, std::string_view head, std::string_view tail) {
  if (!text.starts_with(head)) return 0;
  text.remove_prefix(head.size());
  const int item = take_item(text);
  return text == tail ? item : 0;
}

bool kind_word(std::string_view& text, bool& integer) {
  for (const auto& [word, is_int] : {std::pair<std::string_view, bool>{"INTEGER", true},
                                     std::pair<std::string_view, bool>{"REAL", false}}) {
    if (text.starts_with(word)) {
      text.remove_prefix(word.size());
      integer = is_int;
      return true;
    }
  }
  return false;
}

// "Read type K where L was expected for item N": K and L differ and L is
// the kind of item N. Gives whether the text has that form and fits.
bool read_type_message(std::string_view text) {
  constexpr std::string_view head = "Read type ";
  if (!text.starts_with(head)) return false;
  text.remove_prefix(head.size());
  bool offered = false, expected = false;
  if (!kind_word(text, offered) || !text.starts_with(" where ")) return false;
  text.remove_prefix(7);
  if (!kind_word(text, expected)) return false;
  constexpr std::string_view mid = " was expected for item ";
  if (!text.starts_with(mid)) return false;
  text.remove_prefix(mid.size());
  const int item = take_item(text);
  return text.empty() && item >= 1 && item <= 6 && offered != expected &&
         expected == is_integer_item(item);
}

std::string failure_fault(Step s, std::string_view m) {
  if (m == "End of file") return {};  // any step may meet the end of the file
  if (s == Step::title) return fault(s, m, "a title read fails only at the end of the file");

  const int max_item = s == Step::values ? 6 : 1;
  auto in_range = [&](int item) { return item >= 1 && item <= max_item; };

  if (in_range(match(m, "Zero repeat count in item ", " of list input"))) return {};
  if (in_range(match(m, "Repeat count overflow in item ", " of list input"))) return {};
  if (s == Step::name) {
    if (match(m, "Invalid string input in item ", "") == 1) return {};
    return fault(s, m, "not a failure of the name read");
  }
  if (const int i = match(m, "Bad integer for item ", " in list input"); in_range(i)) {
    return is_integer_item(i) ? std::string() : fault(s, m, "integer failure on a real item");
  }
  if (const int i = match(m, "Integer overflow while reading item ", ""); in_range(i)) {
    return is_integer_item(i) ? std::string() : fault(s, m, "integer failure on a real item");
  }
  if (const int i = match(m, "Bad real number in item ", " of list input"); in_range(i)) {
    return is_integer_item(i) ? fault(s, m, "real failure on an integer item") : std::string();
  }
  if (read_type_message(m)) return {};
  return fault(s, m, "not a failure of the values read");
}

// The step's fault, if any; `go_on` tells whether the next step follows.
std::string step_fault(Step s, const ReadResult& r, bool& go_on) {
  go_on = false;
  if (r.len < 0 || static_cast<std::size_t>(r.len) > r.text.size()) {
    return fault(s, "", "message length out of its buffer");
  }
  if (r.ok) {
    if (r.len != 0) return fault(s, r.message(), "a successful step carries a message");
    go_on = true;
    return {};
  }
  return failure_fault(s, r.message());
}

// The title as the file's first line gives it: the bytes before the first
// LF (a CR right before it belongs to the line end, a lone CR does not),
// the first 60 of them, padded with blanks.
std::string title_fault(std::span<const unsigned char> file, const RunParameters& p) {
  std::size_t end = 0;
  while (end < file.size() && file[end] != '\n') ++end;
  if (end < file.size() && end > 0 && file[end - 1] == '\r') --end;
  for (std::size_t k = 0; k < p.aaaa.size(); ++k) {
    const char want = k < end ? static_cast<char>(file[k]) : ' ';
    if (p.aaaa[k] != want) {
      return fault(Step::title, std::string_view(p.aaaa.data(), p.aaaa.size()),
                   "title differs from the first line");
    }
  }
  return {};
}

}  // namespace

std::string fault_of(std::span<const unsigned char> file) {
  RunParameters p;
  ByteSource in = source_from_memory(file);
  bool go_on = false;
  if (std::string f = step_fault(Step::title, read_title(in, p), go_on); !f.empty() || !go_on) {
    return f;
  }
  if (std::string f = title_fault(file, p); !f.empty()) return f;
  if (std::string f = step_fault(Step::values, read_values(in, p), go_on); !f.empty() || !go_on) {
    return f;
  }
  return step_fault(Step::name, read_name(in, p), go_on);
}

}  // namespace reader_checks

}  // namespace aggregate::detail
