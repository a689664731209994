// Reading the settings file: title, six free-format values, output file name.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "driver/input_reader.h"

using namespace aggregate::detail;

namespace {

// The span points at the caller's characters and owns nothing, so the text must stay alive for as
// long as the span is used. The tests keep it in a named string, or in a parameter, until the
// reads are done.
std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Values that no read produces by accident, so a value left unchanged shows.
void preset(RunParameters& p) {
  // Each number is the negative of the item's place in the list, so a rendered result shows which
  // item was skipped: "1000,,1.3,1.8,0,12345" gives -2 in second place. The expected texts for
  // null values depend on these numbers.
  p.npart = -1;
  p.nsamp = -2;
  p.rk = -3.0f;
  p.df = -4.0f;
  p.iccmod = -5;
  p.iseed = -6;
  // The blanks must come first: the copy writes five characters without a terminating NUL, and the
  // blank rest lets trimmed() give back exactly "unset".
  p.f_out.fill(' ');
  std::memcpy(p.f_out.data(), "unset", 5);
}

// Only blanks at the end are dropped, so a quoted name such as '  lead' keeps its leading ones. A
// field of nothing but blanks becomes an empty string.
std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string render(const RunParameters& p) {
  char line[160];
  // The trimmed name is a temporary that lives until the whole call has ended, so its c_str()
  // stays valid while the line is formatted.
  std::snprintf(line, sizeof line, "%d %d %.9g %.9g %d %d [%s]", p.npart, p.nsamp,
                static_cast<double>(p.rk), static_cast<double>(p.df), p.iccmod, p.iseed,
                trimmed({p.f_out.data(), p.f_out.size()}).c_str());
  return line;
}

// The three steps in the driver's order; either the values read or the
// step and message of the first failure.
std::string read_all(ByteSource& in, RunParameters& p) {
  // All three steps read from the same source, each starting where the one before it stopped, so
  // their order is the order of the file. A failure returns at once, and its prefix tells the
  // expected texts which step gave the message.
  ReadResult r = read_title(in, p);
  if (!r.ok) return "title: " + std::string(r.message());
  r = read_values(in, p);
  if (!r.ok) return "values: " + std::string(r.message());
  r = read_name(in, p);
  if (!r.ok) return "name: " + std::string(r.message());
  return render(p);
}

// Every call starts from preset parameters and a new source, so nothing carries over from one
// table row to the next.
std::string read_file(std::string_view text) {
  RunParameters p;
  preset(p);
  ByteSource in = source_from_memory(bytes_of(text));
  return read_all(in, p);
}

struct Case {
  std::string body;  // the file after its title line
  // Either the line that render() makes of the values, or the step and message that read_all()
  // returns on failure.
  const char* want;
};

// The expectation is not fatal, so the rows after a failing one still run; the body is printed to
// identify the row.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(read_file("T\n" + c.body), c.want) << "file body: " << c.body;
}

// Blanks, tabs, commas, semicolons and line ends all separate values, and what follows the sixth
// value on its line is dropped. An exponent needs no letter: 13-1 is 13e-1, or 1.3, and 1.5+3 is
// 1500. A count repeats a value over several items, so 2*1000 fills the first two; with 4*0 at
// item 5, items 5 and 6 take the zero and the two left over are ignored.
TEST(InputReader, ValueForms) {
  const char* usual = "1000 1000 1.29999995 1.79999995 0 12345 [out.dat]";
  run_table({
      {"1000 1000 1.3 1.8 0 12345\nout.dat\n", usual},
      {"1000\n1000\n1.3\n1.8\n0\n12345\nout.dat\n", usual},
      {"1000,1000,1.3,1.8,0,12345\nout.dat\n", usual},
      {"1000 ; 1000;1.3 ,1.8\t,\t0 ,  12345\nout.dat\n", usual},
      {"\t1000\t1000  1.3 1.8 0 12345\nout.dat", usual},
      {"1000 1000\r\n1.3 1.8\r\n0 12345\r\nout.dat\r\n", usual},
      {"\n\n  \n\t\r\n1000 1000\n\n1.3 1.8 0 12345\nout.dat\n", usual},
      {"1000 1000 1.3 1.8 0 12345 comment, with / and 'quote\nout.dat\n", usual},
      {"1000 1000 1.3 1.8 0 12345,7,8\nout.dat\n", usual},
      {"1000 1000 1.3 1.8 0 12345/7\nout.dat\n", usual},
      {"1000,\n1000,\n1.3,1.8,\n0\n,12345\nout.dat\n", usual},
      {"2*1000 1.3 1.8 0 12345\nout.dat\n", usual},
      {"002*1000 1.3 1.8 0 12345\nout.dat\n", usual},
      {"+1000 1000 +1.3 1.8 -0 +12345\nout.dat\n", usual},
      {"1000 1000 13-1 .18E1 0 12345\nout.dat\n", usual},
      {"1000 1000 1.3d0 0.018D+2 0 12345\nout.dat\n", usual},
      {"1 2 1.5+3 1.5-3 -2147483647 2147483647\nout.dat", "1 2 1500 0.00150000001 -2147483647 2147483647 [out.dat]"},
      {"1 2 2*1 3 4\nout.dat", "1 2 1 1 3 4 [out.dat]"},  // integer text read as real
      {"1 2 inf -Infinity 5 6\nout.dat", "1 2 inf -inf 5 6 [out.dat]"},
      {"1 2 1e39 -1e-50 5 6\nout.dat", "1 2 inf -0 5 6 [out.dat]"},
      {"1 2 2*1.5 2*7\nout.dat", "1 2 1.5 1.5 7 7 [out.dat]"},
      {"1 2 3 4 2*0\nout.dat", "1 2 3 4 0 0 [out.dat]"},
      {"1 2 3 4 4*0\nout.dat", "1 2 3 4 0 0 [out.dat]"},
      {"1 2 3 4 5 200000000*6\nout.dat", "1 2 3 4 5 6 [out.dat]"},
      {"1 2 3 4 5 6", "name: End of file"},  // the last line needs no line end
  });
}

// A null item leaves its parameter as it was. Two commas with only blanks or a line end between
// them make one, as does a comma before the first value. A count without a value makes several: in
// "1 4* 6" items 2 to 5 are skipped and 6 goes to the last. A slash ends the list, leaves the
// remaining items alone and discards the rest of its line, so the name is still read from the next
// line.
TEST(InputReader, NullValuesAndSlash) {
  run_table({
      {"1000,,1.3,1.8,0,12345\nout.dat\n", "1000 -2 1.29999995 1.79999995 0 12345 [out.dat]"},
      {"1000, ,1.3 1.8 0 12345\nout.dat\n", "1000 -2 1.29999995 1.79999995 0 12345 [out.dat]"},
      {"1000,\n,1.3 1.8 0 12345\nout.dat\n", "1000 -2 1.29999995 1.79999995 0 12345 [out.dat]"},
      {",1000,1.3,1.8,0,12345\nout.dat\n", "-1 1000 1.29999995 1.79999995 0 12345 [out.dat]"},
      {";1000;;1.8;0;12345\nout.dat\n", "-1 1000 -3 1.79999995 0 12345 [out.dat]"},
      {"1,2,3,4,5,,99\nout.dat\n", "1 2 3 4 5 -6 [out.dat]"},
      {",,,,,,\nout.dat\n", "-1 -2 -3 -4 -5 -6 [out.dat]"},
      {"1000 1000 1.3 1.8/ 7 8\nout.dat\n", "1000 1000 1.29999995 1.79999995 -5 -6 [out.dat]"},
      {"1000 1000 1.3 1.8 /\nout.dat\n", "1000 1000 1.29999995 1.79999995 -5 -6 [out.dat]"},
      {"1000 1000 1.3 1.8,/\nout.dat\n", "1000 1000 1.29999995 1.79999995 -5 -6 [out.dat]"},
      {"/ 1 2 3 4 5 6\nout.dat\n", "-1 -2 -3 -4 -5 -6 [out.dat]"},
      {"\n\n/\nout.dat\n", "-1 -2 -3 -4 -5 -6 [out.dat]"},
      {"2* 1.3 1.8 0 12345\nout.dat\n", "-1 -2 1.29999995 1.79999995 0 12345 [out.dat]"},
      {"1 4* 6\nout.dat\n", "1 -2 -3 -4 -5 6 [out.dat]"},
      {"1,2*,5.5 7 8\nout.dat\n", "1 -2 -3 5.5 7 8 [out.dat]"},
      {"1 2 3.5 3*\nout.dat\n", "1 2 3.5 -4 -5 -6 [out.dat]"},
      {"1 2 3.5 200000000*\nout.dat\n", "1 2 3.5 -4 -5 -6 [out.dat]"},
      {"1 2*/ 7\nout.dat\n", "1 -2 -3 -4 -5 -6 [out.dat]"},
  });
}

// A wrong character outranks a number that is too large: twenty nines followed by x are a bad
// integer, not an overflow. The integer range is symmetric, so -2147483648 is refused. A repeated
// value keeps the type it was first read as: 3*1000 serves items 1 and 2 as an integer and fails
// at item 3, which is real. Input that stops after "1,2,3,4,5," is an end of file, not a null
// sixth item.
TEST(InputReader, ValueFailures) {
  run_table({
      {"12.0 1000 1.3 1.8 0 1\nout.dat\n", "values: Bad integer for item 1 in list input"},
      {"1 2 3 4 5.0 6\n", "values: Bad integer for item 5 in list input"},
      {"1 2 3 4 5 1e3\n", "values: Bad integer for item 6 in list input"},
      {"+ 2 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"'1000' 2 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"1 2\r3 4 5 6 7\n", "values: Bad integer for item 2 in list input"},  // a lone CR is no line end
      {"99999999999999999999x 2 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"*5 2 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"2**5 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"2*3*4 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"+3*5 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"2*12.0 3 4 5 6\n", "values: Bad integer for item 1 in list input"},
      {"1 2147483648 3 4 5 6\n", "values: Integer overflow while reading item 2"},
      {"-2147483648 2 3 4 5 6\n", "values: Integer overflow while reading item 1"},
      {"1 2 3 4 5 99999999999999999999999999\n", "values: Integer overflow while reading item 6"},
      {"1 2 x 4 5 6\n", "values: Bad real number in item 3 of list input"},
      {"1 2 1.5e 4 5 6\n", "values: Bad real number in item 3 of list input"},
      {"1 2 . 4 5 6\n", "values: Bad real number in item 3 of list input"},
      {"1 2 3 + 5 6\n", "values: Bad real number in item 4 of list input"},
      {"1 2 3 1.5+ 5 6\n", "values: Bad real number in item 4 of list input"},
      {"1 2 '1.5' 4 5 6\n", "values: Bad real number in item 3 of list input"},
      {"1 2 ! comment\n", "values: Bad real number in item 3 of list input"},
      {"1 2 3 4 0*5\n", "values: Zero repeat count in item 5 of list input"},
      {"0* 2 3 4 5 6\n", "values: Zero repeat count in item 1 of list input"},
      {"1 2 000*3.5\n", "values: Zero repeat count in item 3 of list input"},
      {"1 2 3 4 5 200000001*6\n", "values: Repeat count overflow in item 6 of list input"},
      {"99999999999999999999999999*1\n", "values: Repeat count overflow in item 1 of list input"},
      {"3*1000 1.3 1.8 0 12345\nout.dat\n", "values: Read type INTEGER where REAL was expected for item 3"},
      {"1 2 3*1.5 6\n", "values: Read type REAL where INTEGER was expected for item 5"},
      {"1 2 3 4 5 6.0*7\n", "values: Bad integer for item 6 in list input"},
      {"", "values: End of file"},
      {"\n\n   \n", "values: End of file"},
      {"1 2 3", "values: End of file"},
      {"1 2 3 4 5\n\n", "values: End of file"},
      {"1,2,3,4,5,", "values: End of file"},
      {"1 2 3*", "values: End of file"},
      {"1 2 3 4 5 6\n", "name: End of file"},
      {"1 2 3 4 5 6\n\n \t\n", "name: End of file"},
  });
}

// A name without quotes ends at a blank, tab, comma, semicolon, slash or line end, and quotes
// inside it are ordinary characters. Within quotes those separators are kept, a doubled quote
// stands for one, and a line end is left out, joining the two parts. Names are cut at 20
// characters, so the alphabet ends at t. Only one repeat count is taken off: 12*3*x gives 3*x.
TEST(InputReader, NameForms) {
  const std::string values = "1 2 3 4 5 6\n";
  struct NameCase { std::string line; const char* want; };
  const NameCase cases[] = {
      {"out.dat\n", "out.dat"},
      {"  out.dat   and some words\n", "out.dat"},
      {"\n\n \t\nout.dat\n", "out.dat"},
      {"out.dat\r\n", "out.dat"},
      {"out.dat", "out.dat"},
      {"out.dat,rest", "out.dat"},
      {"out;rest", "out"},
      {"out/rest", "out"},
      {"out\trest", "out"},
      {"a'b\"c!", "a'b\"c!"},
      {"ou\rt\n", "ou\rt"},
      {"12345\n", "12345"},
      {"*x\n", "*x"},
      {"abcdefghijklmnopqrstuvwxyz\n", "abcdefghijklmnopqrst"},
      {"'my out file.dat'\n", "my out file.dat"},
      {"\"a,b;c/d\"\n", "a,b;c/d"},
      {"'it''s'\n", "it's"},
      {"\"say \"\"hi\"\"\"\n", "say \"hi\""},
      {"'it\"s'\n", "it\"s"},
      {"'  lead'\n", "  lead"},
      {"''\n", ""},
      {"'abc\ndef'\n", "abcdef"},
      {"'abc\r\ndef'\n", "abcdef"},
      {"'a\rb'\n", "a\rb"},
      {"'abcdefghij klmnopqrstuvwxyz'\n", "abcdefghij klmnopqrs"},
      {"'abc'!comment\n", "abc"},
      {"'abc',x\n", "abc"},
      {"'abc';x\n", "abc"},
      {"'abc'/x\n", "abc"},
      {"'abc' x\n", "abc"},
      {"'abc'\tx\n", "abc"},
      {"'abc'\r\n", "abc"},
      {"'abc'", "abc"},
      {"3*out.dat\n", "out.dat"},
      {"3*'a b'\n", "a b"},
      {"12*3*x\n", "3*x"},
      {"3* out.dat\n", "unset"},
      {"3*\n", "unset"},
      {",out.dat\n", "unset"},
      {"/out.dat\n", "unset"},
  };
  for (const auto& c : cases) {
    const std::string file = "T\n" + values + c.line;
    // The six values are the same in every row, so a difference can only come from the name or
    // from a failed read.
    EXPECT_EQ(read_file(file), std::string("1 2 3 4 5 6 [") + c.want + "]") << c.line;
  }
}

// After the closing quote a character such as x or a second kind of quote is an error, and so is a
// lone CR, which is no line end. A quoted name that is never closed runs on over line ends until
// the file is used up. The name is a read of its own, so its item number starts again at 1.
TEST(InputReader, NameFailures) {
  run_table({
      {"1 2 3 4 5 6\n'abc'x\n", "name: Invalid string input in item 1"},
      {"1 2 3 4 5 6\n'abc'\"\n", "name: Invalid string input in item 1"},
      {"1 2 3 4 5 6\n'abc'\rx\n", "name: Invalid string input in item 1"},
      {"1 2 3 4 5 6\n'abc", "name: End of file"},
      {"1 2 3 4 5 6\n'abc\n", "name: End of file"},
      {"1 2 3 4 5 6\n0*out\n", "name: Zero repeat count in item 1 of list input"},
      {"1 2 3 4 5 6\n200000001*x\n", "name: Repeat count overflow in item 1 of list input"},
      {"1 2 3 4 5 6\n", "name: End of file"},
  });
}

TEST(InputReader, NameFieldIsBlankPadded) {
  RunParameters p;
  preset(p);
  const std::string file = "T\n1 2 3 4 5 6\n'ab'\n";
  ByteSource in = source_from_memory(bytes_of(file));
  // This check is fatal because the field's contents mean something only if all three steps
  // succeeded.
  ASSERT_EQ(read_all(in, p), "1 2 3 4 5 6 [ab]");
  // The whole field is compared, untrimmed: had the reader stored only the two characters, the
  // rest of the preset would show as "abset".
  EXPECT_EQ(std::string_view(p.f_out.data(), p.f_out.size()), "ab                  ");
}

// Returns the title field untrimmed and hands the values back through the second parameter, as
// their rendering or their failure message. When the title itself fails, that parameter is left
// untouched. The name is never read and nothing is preset, so a successful rendering ends in "[]".
std::string title_of(std::string_view file, std::string& values) {
  RunParameters p;
  ByteSource in = source_from_memory(bytes_of(file));
  const ReadResult r = read_title(in, p);
  if (!r.ok) return "title: " + std::string(r.message());
  const ReadResult v = read_values(in, p);
  values = v.ok ? render(p) : "values: " + std::string(v.message());
  return std::string(p.aaaa.data(), p.aaaa.size());
}

// Only the first 60 characters of a title are kept. With 59 digits before CR LF, the CR would be
// the 60th character but belongs to the line end, so a blank stands there instead. The row with
// NUL bytes gives its lengths, 22 and 9, because a plain literal would be cut at the first NUL.
// Without any LF the whole text is the title, and the values meet the end of the file.
TEST(InputReader, Title) {
  const std::string s60(60, 'x');
  const std::string digits = "123456789012345678901234567890123456789012345678901234567890";
  struct TitleCase { std::string file; std::string title; const char* values; };
  const TitleCase cases[] = {
      {"", "title: End of file", ""},
      {"My run\n1 2 3 4 5 6\n", "My run", "1 2 3 4 5 6 []"},
      {"My run\r\n1 2 3 4 5 6\r\n", "My run", "1 2 3 4 5 6 []"},
      {"a, 'b' \"c\" / d! 1 2\n1 2 3 4 5 6\n", "a, 'b' \"c\" / d! 1 2", "1 2 3 4 5 6 []"},
      {"ab\rcd\n1 2 3 4 5 6\n", "ab\rcd", "1 2 3 4 5 6 []"},
      {digits + "tail\n1 2 3 4 5 6\n", digits, "1 2 3 4 5 6 []"},
      {digits + "\r\n1 2 3 4 5 6\n", digits, "1 2 3 4 5 6 []"},
      {digits.substr(0, 59) + "\r\n1 2 3 4 5 6\n", digits.substr(0, 59), "1 2 3 4 5 6 []"},
      {"\n1 2 3 4 5 6\n", "", "1 2 3 4 5 6 []"},
      {"only a title", "only a title", "values: End of file"},
      {"only a title\n", "only a title", "values: End of file"},
      // Any byte is part of a title: NUL, bytes that are no UTF-8, a lone CR.
      {std::string("a\0b\xff\xfe\xc3(\x80\0\n1 2 3 4 5 6\n", 22),
       std::string("a\0b\xff\xfe\xc3(\x80\0", 9), "1 2 3 4 5 6 []"},
      {std::string(1 << 20, '\0') + "\n1 2 3 4 5 6\n", std::string(60, '\0'), "1 2 3 4 5 6 []"},
      {"x\ry\r1 2 3 4 5 6\r", "x\ry\r1 2 3 4 5 6\r", "values: End of file"},
  };
  for (const auto& c : cases) {
    std::string values;
    const std::string got = title_of(c.file, values);
    // In a row whose title fails there is no field to measure and no values were read, so only the
    // message is compared.
    if (c.title.starts_with("title: ")) {
      EXPECT_EQ(got, c.title);
      continue;
    }
    EXPECT_EQ(trimmed(got), c.title) << c.file;
    EXPECT_EQ(got.size(), 60u);
    EXPECT_EQ(values, c.values) << c.file;
  }
}

// "6*" makes all six values null and the comma does the same for the name, so the result is what a
// new RunParameters holds.
TEST(InputReader, FreshParametersKeepZeroAndBlanksForNulls) {
  RunParameters p;
  const std::string file = "T\n6*\n,\n";
  ByteSource in = source_from_memory(bytes_of(file));
  EXPECT_EQ(read_all(in, p), "0 0 0 0 0 0 []");
  EXPECT_EQ(std::string_view(p.f_out.data(), p.f_out.size()), std::string(20, ' '));
}

// Huge lines and values pass through the fixed buffer.
TEST(InputReader, HugeLinesAndValues) {
  const std::string big_title = "Title " + std::string(8 << 20, 'x');
  const std::string long_rk = "1." + std::string(1000000, '3');
  const std::string comment(3 << 20, 'c');
  // In 2*200000000 the count is 2 and the large number is the value, so it fills both items 5 and
  // 6. The comment after them must be skipped up to its line end, and then half a million empty
  // lines before the name.
  const std::string file = big_title + "\n" + std::string(100000, ' ') + "1000 1000 " + long_rk +
                           " 1.8 2*200000000 " + comment + "\n" + std::string(500000, '\n') +
                           "  'out.dat' " + comment;
  RunParameters p;
  ByteSource in = source_from_memory(bytes_of(file));
  EXPECT_EQ(read_all(in, p), "1000 1000 1.33333337 1.79999995 200000000 200000000 [out.dat]");
  // What is kept is "Title " and the first 54 of the eight million x.
  EXPECT_EQ(trimmed({p.aaaa.data(), p.aaaa.size()}), big_title.substr(0, 60));
}

// Items of a million characters, and repeat counts at their limit, read in
// one pass through the fixed buffer: leading zeros do not count towards a
// limit, a long mantissa still rounds to the nearest float, and a count of
// 200000000 nulls is not walked one by one.
TEST(InputReader, MillionDigitItemsAndRepeatCountsAtTheLimit) {
  const std::string zeros(1000000, '0');
  const std::string nines(1000000, '9');
  const char* usual = "1000 1000 1.29999995 1.79999995 0 12345 [out.dat]";
  // 1 + 2^-24, exactly halfway between 1 and the next float above it.
  const std::string halfway = "1.000000059604644775390625";
  // The exponent rows balance a million places: 999999 zeros after the point and then a 1 make
  // 10^-1000000, which e1000000 brings back to 1. The halfway value followed by zeros is a tie and
  // rounds to the even neighbour, 1; a single 1 after those million zeros puts it above the tie,
  // giving 1.00000012. A reader that dropped late digits would fail there.
  run_table({
      {zeros + "1000 1000 1.3 1.8 0 12345\nout.dat\n", usual},
      {"-" + zeros + "7 +" + zeros + " 1 1 1 1\nout.dat\n", "-7 0 1 1 1 1 [out.dat]"},
      {"1" + zeros + " 2 3 4 5 6\n", "values: Integer overflow while reading item 1"},
      {"1 2 3 4 5 -" + nines + "\n", "values: Integer overflow while reading item 6"},
      {"1 2 3 4 5 " + nines + "x\n", "values: Bad integer for item 6 in list input"},
      {zeros + "2*1000 1.3 1.8 0 12345\nout.dat\n", usual},
      {"1" + zeros + "*5 2 3 4 5 6\n", "values: Repeat count overflow in item 1 of list input"},
      {zeros + "*5 2 3 4 5 6\n", "values: Zero repeat count in item 1 of list input"},
      {"1 2 1e-" + zeros + "1 4 5 6\nout.dat\n", "1 2 0.100000001 4 5 6 [out.dat]"},
      {"1 2 1e" + nines + " 1e-" + nines + " 5 6\nout.dat\n", "1 2 inf 0 5 6 [out.dat]"},
      {"1 2 0." + zeros.substr(1) + "1e1000000 1" + zeros + "d-1000000 5 6\nout.dat\n",
       "1 2 1 1 5 6 [out.dat]"},
      {"1 2 " + halfway + zeros + " " + halfway + zeros + "1 5 6\nout.dat\n",
       "1 2 1 1.00000012 5 6 [out.dat]"},
      {"1 2 ." + zeros + " -" + nines + "." + nines + " 5 6\nout.dat\n",
       "1 2 0 -inf 5 6 [out.dat]"},
      {"1 2 3 1." + nines + "x 5 6\n", "values: Bad real number in item 4 of list input"},
      {"1 2 3 4 5 6\n" + nines + "\n", "1 2 3 4 5 6 [99999999999999999999]"},
      {"1 2 3 4 5 6\n'" + std::string(100000, 'a') + "\n" + std::string(100000, 'b') + "'\n",
       "1 2 3 4 5 6 [aaaaaaaaaaaaaaaaaaaa]"},
      {"200000000*\nout.dat\n", "-1 -2 -3 -4 -5 -6 [out.dat]"},
      {"1 2 3 4 5 200000000*\nout.dat\n", "1 2 3 4 5 -6 [out.dat]"},
      {"1 2 3.5 200000000*4.5\n", "values: Read type REAL where INTEGER was expected for item 5"},
      {"200000000*7\n", "values: Read type INTEGER where REAL was expected for item 3"},
      {"1 2 3 4 5 6\n200000000*'x'\n", "1 2 3 4 5 6 [x]"},
  });
}

// Line ends and values that straddle the buffer's edge read the same at
// every offset.
TEST(InputReader, BufferEdges) {
  // Each turn moves everything behind the title one byte further, the CR of its line end going
  // from offset 4070 to 4109. The title is cut to its field, so the expected result does not
  // change.
  for (std::size_t pad = 4070; pad < 4110; ++pad) {
    const std::string file = std::string(pad, 'x') + "\r\n1000 1000\r\n1.3 1.8\r\n0 12345\r\n'out.dat'\r\n";
    EXPECT_EQ(read_file(file), "1000 1000 1.29999995 1.79999995 0 12345 [out.dat]") << pad;
    // A CR can be judged only together with the byte after it, which may lie beyond the edge. Here
    // a digit follows, so the CR has to count as part of item 2 at every offset.
    const std::string lone_cr = "T\n" + std::string(pad, ' ') + "1 2\r3 4 5 6\n";
    EXPECT_EQ(read_file(lone_cr), "values: Bad integer for item 2 in list input") << pad;
  }
}

TEST(InputReader, FromDescriptor) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string file = std::string(5000, 'T') + "\n1000 1000 1.3 1.8 0 12345\nout.dat\n";
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
  // The reader uses the descriptor directly, past the stream's own buffer. The flush gets the
  // bytes into the file, and the seek then moves the shared offset back from the end; without it
  // the first read would meet the end of the file.
  ASSERT_EQ(std::fflush(f), 0);
  ASSERT_EQ(::lseek(fileno(f), 0, SEEK_SET), 0);
  RunParameters p;
  ByteSource in = source_from_fd(fileno(f));
  EXPECT_EQ(read_all(in, p), "1000 1000 1.29999995 1.79999995 0 12345 [out.dat]");
  // The descriptor still belongs to the stream, so it is closed through the stream, and only after
  // the last read.
  std::fclose(f);
}

TEST(InputReader, DescriptorErrorsGiveTheSystemText) {
  // A directory can be opened for reading, but reading bytes from it fails with EISDIR, so the
  // error arises inside read_title and not here.
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  RunParameters p;
  ByteSource in = source_from_fd(dir);
  const ReadResult r = read_title(in, p);
  ::close(dir);
  EXPECT_FALSE(r.ok);
  // The expected text comes from strerror because its wording depends on the system.
  EXPECT_EQ(r.message(), std::strerror(EISDIR));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0) << std::strerror(errno);
  ::close(fds[0]);
  ::close(fds[1]);
  // Both ends are closed by now, so the number refers to no open file and the read fails with
  // EBADF. Nothing may be opened between the close and the read, since a new file could be given
  // the same number.
  ByteSource closed = source_from_fd(fds[0]);
  const ReadResult c = read_title(closed, p);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.message(), std::strerror(EBADF));
}

}  // namespace
