// Reading coordinate files of both layouts, the messages for bad files,
// and the atomic writer.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "ensemble/coordinate_file.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using analysis::Vec3;

struct Scratch {
  fs::path path;
  Scratch() {
    std::string t = (fs::temp_directory_path() / "tool-test-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + t);
    path = t;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string record(float x, float y, float z) {
  TextLine line;
  coordinate_record(line, x, y, z);
  return std::string(line.view());
}

TEST(CoordinateFile, ReadsTheConsoleLayoutAsWritten) {
  // Records rendered by the console program's own renderer, among them
  // values that fill their 14 columns and touch their neighbour, and
  // values beyond the layout (asterisks), NaN and infinities.
  std::mt19937 g(1);
  std::uniform_real_distribution<float> u(-900.0f, 900.0f);
  std::vector<float> xs;
  for (int i = 0; i < 300; ++i) xs.push_back(u(g));
  const float inf = std::numeric_limits<float>::infinity();
  xs.insert(xs.end(), {9999999.0f, -999999.0f, 1234567.0f, -0.0000004f, 0.9999996f, 1.0e7f,
                       -1.0e6f, std::nanf(""), inf, -inf});
  std::string text;
  for (std::size_t i = 0; i + 2 < xs.size(); i += 3) text += record(xs[i], xs[i + 1], xs[i + 2]);
  // The same file with LF line ends reads the same.
  std::string lf = text;
  for (std::size_t k; (k = lf.find("\r\n")) != std::string::npos;) lf.erase(k, 1);
  for (const std::string& t : {text, lf}) {
    std::vector<Vec3> v;
    ensemble::FileError err;
    ASSERT_TRUE(ensemble::parse_coordinates(t, "f", v, err)) << ensemble::describe(err);
    ASSERT_EQ(v.size(), xs.size() / 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double got[3] = {v[i].x, v[i].y, v[i].z};
      for (int a = 0; a < 3; ++a) {
        // The field as written, parsed by the C library, is what the
        // reader must give: the nearest double to the decimal text.
        const std::string field = record(xs[3 * i], xs[3 * i + 1], xs[3 * i + 2]).substr(4 + 14 * a, 14);
        SCOPED_TRACE("line " + std::to_string(i + 1) + " field '" + field + "'");
        if (field == std::string(14, '*') || field.find("NaN") != std::string::npos) {
          EXPECT_TRUE(std::isnan(got[a]));
        } else {
          EXPECT_EQ(got[a], std::strtod(field.c_str(), nullptr));
        }
      }
    }
  }
  // A field that fills all 14 columns touches its left neighbour.
  const std::string touching = record(-3.1415927f, 1234567.0f, 0.0f);
  ASSERT_NE(touching.find("-3.1415931234567.000000"), std::string::npos);
  std::vector<Vec3> v;
  ensemble::FileError err;
  ASSERT_TRUE(ensemble::parse_coordinates(touching, "f", v, err));
  EXPECT_EQ(v[0].x, -3.141593);
  EXPECT_EQ(v[0].y, 1234567.0);
}

TEST(CoordinateFile, ReadsExtendedXyz) {
  struct Case {
    std::string name, text;
    std::vector<Vec3> expect;
  };
  const Case cases[] = {
      {"plain", "2\ncomment\nC 1.5 -2 3e1\nC 0 0 2\n", {{1.5, -2, 30}, {0, 0, 2}}},
      {"properties, pos after an id, CR LF",
       "2\r\nProperties=species:S:1:id:I:1:pos:R:3 Lattice=\"1 0 0 0 1 0 0 0 1\"\r\n"
       "X 7 0.25 0.5 0.75\r\nX 8 -1 -2 -3\r\n\r\n",
       {{0.25, 0.5, 0.75}, {-1, -2, -3}}},
      {"quoted properties", "1\nProperties=\"species:S:1:pos:R:3:radius:R:1\"\nH 1 2 3 1.0\n",
       {{1, 2, 3}}},
      {"no monomer", "0\n\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> v;
    ensemble::FileError err;
    ASSERT_TRUE(ensemble::parse_coordinates(c.text, "f.xyz", v, err)) << ensemble::describe(err);
    ASSERT_EQ(v.size(), c.expect.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].x, c.expect[i].x);
      EXPECT_EQ(v[i].y, c.expect[i].y);
      EXPECT_EQ(v[i].z, c.expect[i].z);
    }
  }
}

TEST(CoordinateFile, BadFilesNameTheFileAndLine) {
  const std::string good = record(1, 2, 3);
  struct Case {
    std::string name, text;
    std::int64_t line;
    std::string message;  // a part of it
  };
  const Case cases[] = {
      {"empty", "", 0, "empty file"},
      {"blank lines only", "\r\n  \r\n", 0, "empty file"},
      {"truncated record", good + good + good.substr(0, 37), 3, "record of 37 characters"},
      {"long record", good + good.substr(0, 60) + " 7\r\n", 2, "record of 62 characters"},
      {"letters in y", good + good.substr(0, 25) + "abc" + good.substr(28), 2, "y (columns 19-32) is not a number"},
      {"two points", good.substr(0, 10) + "1.2.3" + good.substr(15), 1, "x (columns 5-18) is not a number"},
      {"partial asterisks", good.substr(0, 32) + "*****  3.000000" + good.substr(47), 1, "z (columns 33-46)"},
      // Text after an exponent beyond the doubles (found by the fuzz
      // target): was read as 0 or infinity.
      {"text after a tiny exponent", good.substr(0, 32) + "  1e-400495.17" + good.substr(46), 1,
       "z (columns 33-46) is not a number: '  1e-400495.17'"},
      {"xyz text after a huge exponent", "1\nc\nC 0 0 1e999x\n", 3, "coordinate is not a number: '1e999x'"},
      {"bad constant", "  x." + good.substr(4), 1, "columns 1-4 are not a number"},
      {"bad tail", good.substr(0, 53) + "  1.0x0\r\n", 1, "columns 54-60"},
      {"blank line inside", good + "\r\n" + good, 2, "blank line between coordinate records"},
      // Not a count: read as the console layout.
      {"xyz count", "2x\nc\n", 1, "record of 2 characters"},
      {"xyz truncated", "3\nc\nC 0 0 0\nC 1 1 1\n", 4, "ends after 2 of 3 monomers"},
      {"xyz no comment", "3\n", 2, "before its comment line"},
      {"xyz short line", "1\nc\nC 0 0\n", 3, "at least 4 columns"},
      {"xyz letters", "1\nc\nC 0 zero 0\n", 3, "coordinate is not a number: 'zero'"},
      {"xyz second frame", "1\nc\nC 0 0 0\n1\nc\nC 0 0 0\n", 4, "only single-frame"},
      {"xyz properties without pos", "1\nProperties=species:S:1:x:R:3\nC 0 0 0\n", 2, "no pos column"},
      // Columns before pos that no line can have (found by the fuzz
      // target): the count of columns is refused before it can wrap around.
      {"xyz pos beyond every column", "1\nProperties=a:R:18446744073709551615:pos:R:3\nC 1 2 3\n", 2,
       "bad column count '18446744073709551615'"},
      {"xyz pos three short of the end", "1\nProperties=a:R:18446744073709551614:pos:R:3\nC 1 2 3\n", 2,
       "bad column count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> v = {{1, 1, 1}};
    ensemble::FileError err;
    EXPECT_FALSE(ensemble::parse_coordinates(c.text, "data/f.dat", v, err));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(err.file, "data/f.dat");
    EXPECT_EQ(err.line, c.line);
    EXPECT_NE(err.message.find(c.message), std::string::npos) << err.message;
    const std::string shown = ensemble::describe(err);
    EXPECT_EQ(shown.rfind(c.line > 0 ? "data/f.dat:" + std::to_string(c.line) + ": " : "data/f.dat: ", 0), 0u)
        << shown;
  }
}

TEST(CoordinateFile, FilesThatCannotBeRead) {
  Scratch dir;
  std::vector<Vec3> v;
  ensemble::FileError err;
  EXPECT_FALSE(ensemble::read_coordinates(dir / "missing.dat", v, err));
  EXPECT_EQ(err.file, dir / "missing.dat");
  EXPECT_NE(err.message.find("No such file"), std::string::npos) << err.message;
  EXPECT_FALSE(ensemble::read_coordinates(dir.path.string(), v, err));
  EXPECT_NE(err.message.find("directory"), std::string::npos) << err.message;
  write(dir / "empty.dat", "");
  EXPECT_FALSE(ensemble::read_coordinates(dir / "empty.dat", v, err));
  EXPECT_EQ(err.message, "empty file");
  write(dir / "ok.dat", record(1, 2, 3) + record(4, 5, 6));
  ASSERT_TRUE(ensemble::read_coordinates(dir / "ok.dat", v, err));
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].z, 6);
}

TEST(AtomicWrite, ReplacesTheFileOrLeavesItAsItWas) {
  Scratch dir;
  ensemble::FileError err;
  const std::string path = dir / "a.dat";
  ASSERT_TRUE(ensemble::write_file_atomically(path, "first", err)) << ensemble::describe(err);
  EXPECT_EQ(read(path), "first");
  ASSERT_TRUE(ensemble::write_file_atomically(path, std::string(100000, 'x'), err));
  EXPECT_EQ(read(path), std::string(100000, 'x'));
  // Permissions as for any new file: the umask applies, no private mode.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Failures: the folder is missing; the final name is a folder.
  EXPECT_FALSE(ensemble::write_file_atomically(dir / "no/such/b.dat", "x", err));
  EXPECT_EQ(err.file, dir / "no/such/b.dat");
  EXPECT_NE(err.message.find("No such file"), std::string::npos) << err.message;
  fs::create_directories(dir.path / "busy" / "inside");
  EXPECT_FALSE(ensemble::write_file_atomically(dir / "busy", "x", err));
  EXPECT_EQ(err.file, dir / "busy");
  EXPECT_NE(err.message.find(std::strerror(EISDIR)), std::string::npos) << err.message;
  EXPECT_TRUE(fs::exists(dir.path / "busy" / "inside"));
  // Nothing but the files written is left behind: no temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "busy"}));

  // A disk that fills up while the bytes go out (a file size limit stands
  // in for it): the call fails with the system's reason, the file keeps
  // its old contents and the temporary file is gone.
  const pid_t pid = test_process::fork_patiently();
  ASSERT_GE(pid, 0) << test_process::system_failure("cannot fork", errno);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ensemble::FileError e;
    const bool ok = ensemble::write_file_atomically(path, std::string(5000, 'y'), e);
    ::_exit(!ok && e.message.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 1);
  }
  int status = 0;
  std::string problem;
  ASSERT_EQ(test_process::wait_child(pid, status, 0, problem), pid) << problem;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read(path), std::string(100000, 'x'));
  names.clear();
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
  EXPECT_EQ(names.size(), 2u);
}

TEST(AtomicWrite, KeepsModeFollowsLinksAndWritesDevicesInPlace) {
  Scratch dir;
  ensemble::FileError err;
  const std::string path = dir / "kept.dat";
  write(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ensemble::write_file_atomically(path, "new", err)) << ensemble::describe(err);
  EXPECT_EQ(read(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A link is followed: its target gets the bytes and the link stays one.
  fs::create_symlink("kept.dat", dir.path / "link.dat");
  ASSERT_TRUE(ensemble::write_file_atomically(dir / "link.dat", "through the link", err));
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.dat"));
  EXPECT_EQ(read(path), "through the link");
  // A device takes the bytes as they come, with no temporary beside it.
  ASSERT_TRUE(ensemble::write_file_atomically("/dev/null", "to nowhere", err)) << ensemble::describe(err);
  // Without flushing to the disk the file is just as whole.
  ASSERT_TRUE(ensemble::write_file_atomically(path, std::string(70000, 'z'), err, /*durable=*/false));
  EXPECT_EQ(read(path), std::string(70000, 'z'));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.dat", "link.dat"}));
}

}  // namespace
