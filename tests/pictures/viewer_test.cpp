/*
 * Checks that the viewer page is one HTML document that carries its scripts and data intact. Text
 * enters the page escaped for a script string or for HTML; the tests cut script strings out with
 * between(), undo the escapes with unescaped() and compare the result with the source. The
 * three.js texts are also compared with the files under AGGREGATE_THREE_DIR, so that directory
 * must be readable when the tests run.
 */
#include "pictures/viewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pictures/embedded_files.h"

using namespace aggregate::detail;

namespace {

using analysis::Vec3;

std::string file_text(const std::string& path) {
  // Binary mode keeps line ends as they are on every platform, which a byte for byte comparison
  // needs.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The inverse of script_string for the escapes it writes.
std::string unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Stepping onto the escaped character here keeps the second backslash of a pair from starting
    // an escape of its own. A backslash must therefore not be the last character of `s`.
    const char e = s[++i];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == 'u') out += char(std::stoi(std::string(s.substr(i + 1, 4)), nullptr, 16)), i += 4;
    else out += e;
  }
  return out;
}

// The text between `before` and the next `after`.
std::string between(const std::string& page, const std::string& before, const std::string& after) {
  const std::size_t a = page.find(before);
  // Without `before` the result is empty. Without `after` the length below becomes huge and substr
  // cuts it to the rest of the page.
  if (a == std::string::npos) return {};
  const std::size_t b = page.find(after, a + before.size());
  return page.substr(a + before.size(), b - a - before.size());
}

TEST(Viewer, ScriptStringsCannotCloseTheScript) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  for (const Case& c : {Case{"a\"b\\c", "a\\\"b\\\\c"}, Case{"</script><!--", "\\u003c/script>\\u003c!--"},
                        Case{"\n\t\r\x01", "\\n\\t\\r\\u0001"}, Case{"caf\xc3\xa9", "caf\xc3\xa9"}}) {
    EXPECT_EQ(pictures::script_string(c.text), c.escaped);
    EXPECT_EQ(unescaped(pictures::script_string(c.text)), c.text);
  }
  EXPECT_EQ(pictures::html_text("<b>&\"x\""), "&lt;b&gt;&amp;&quot;x&quot;");
}

// The build embeds the vendored three.js files byte for byte, and the page
// carries them unchanged.
TEST(Viewer, PageCarriesThreeJsAsVendored) {
  const std::string dir = AGGREGATE_THREE_DIR;
  EXPECT_EQ(pictures::three_core_js(), file_text(dir + "/build/three.core.js"));
  EXPECT_EQ(pictures::three_module_js(), file_text(dir + "/build/three.module.js"));
  EXPECT_EQ(pictures::three_trackball_js(), file_text(dir + "/examples/jsm/controls/TrackballControls.js"));
  EXPECT_EQ(pictures::three_licence(), file_text(dir + "/LICENSE"));
  EXPECT_NE(file_text(dir + "/package.json").find("\"version\": \"" + std::string(pictures::three_version()) + "\""),
            std::string::npos);

  const std::vector<Vec3> centres = {{0, 0, 0}, {2, 0, 0}};
  const std::string page = pictures::viewer_page(centres, {}, {"t", "c"});
  // The end mark holds a real line break. Line breaks inside the script text are escaped, so the
  // mark cannot match before the string ends.
  EXPECT_EQ(unescaped(between(page, "\"core\": \"", "\",\n")), pictures::three_core_js());
  EXPECT_EQ(unescaped(between(page, "\"module\": \"", "\",\n")), pictures::three_module_js());
  EXPECT_EQ(unescaped(between(page, "\"trackball\": \"", "\"};")), pictures::three_trackball_js());
  EXPECT_NE(page.find(std::string(pictures::three_licence())), std::string::npos);
}

// One file that needs nothing else: no element loads from elsewhere, and
// every script element is closed where it should be.
TEST(Viewer, PageIsSelfContained) {
  const std::vector<Vec3> centres = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  const std::vector<std::int32_t> contacts = {1, 2, 1};
  // Both texts hold markup on purpose: if either went in unescaped, the counts of tags below would
  // change.
  const std::string page = pictures::viewer_page(centres, contacts, {"<title>", "N = 3 & more </script>"});
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    // Searching on from at + 1 finds every occurrence, even overlapping ones.
    for (std::size_t at = page.find(s); at != std::string::npos; at = page.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<script"), 3u);
  EXPECT_EQ(count("</script>"), 3u);
  EXPECT_EQ(count(" src="), 0u);
  EXPECT_EQ(count("<link"), 0u);
  EXPECT_EQ(count("<iframe"), 0u);
  EXPECT_NE(page.find("<title>&lt;title&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("N = 3 &amp; more &lt;/script&gt;"), std::string::npos);
}

TEST(Viewer, PageHoldsTheCentresExactly) {
  const std::vector<Vec3> centres = {{-3.709575, 0.1, 1e-7}, {2, -0.5, 123456.000001}};
  const std::vector<std::int32_t> contacts = {1, 1};
  const std::string page = pictures::viewer_page(centres, contacts, {});
  // The coordinates form one flat list, x, y, z for each centre, so centre i starts at item 3 * i
  // and two centres give six numbers.
  std::istringstream numbers(between(page, "\"centres\": [", "]"));
  std::vector<double> read;
  for (std::string item; std::getline(numbers, item, ',');) read.push_back(std::stod(item));
  ASSERT_EQ(read.size(), 6u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Exact equality is meant: 123456.000001 would come back changed if the page held it with only
    // six significant digits.
    EXPECT_EQ(read[3 * i], centres[i].x);
    EXPECT_EQ(read[3 * i + 1], centres[i].y);
    EXPECT_EQ(read[3 * i + 2], centres[i].z);
  }
  EXPECT_EQ(between(page, "\"contacts\": [", "]"), "1,1");
}

TEST(Viewer, RefusesWhatItCannotShow) {
  const std::vector<Vec3> centres = {{0, 0, 0}, {2, 0, 0}};
  const std::vector<std::int32_t> one = {1};
  // One contact count for two centres is refused, whereas an empty list is accepted, as the
  // three.js test shows by passing {}.
  EXPECT_THROW(pictures::viewer_page(centres, one, {}), std::invalid_argument);
  const std::vector<Vec3> bad = {{0, NAN, 0}};
  EXPECT_THROW(pictures::viewer_page(bad, {}, {}), std::invalid_argument);
}

}  // namespace
