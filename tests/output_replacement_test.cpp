// Whole runs that show how the coordinate file is written: a regular file
// (or a missing one) in a folder that can be written is replaced as a
// whole, keeping its permission bits, owner and the links that lead to it;
// a full file system, a size limit or a run killed while it builds or
// writes leaves the old file exactly as it was, or no file at all. Devices,
// hard-linked files and folders that cannot be written get the records in
// place; an output that can only be read fails before the build.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_replacement.h"
#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string chain_values = "1000 1000 1 1 -1 1";

struct stat status_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

mode_t mode_of(const fs::path& p) { return status_of(p).st_mode & 07777; }

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The temporary files a run may leave only when it is killed and the file
// system makes no files without a name.
std::vector<std::string> hidden_temporaries(const fs::path& dir, const std::string& base) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(dir)) {
    if (name.starts_with("." + base + ".")) found.push_back(name);
  }
  return found;
}

// Replacement with an unnamed temporary file (where the system offers one)
// and with a named one.
const bool unnamed_temporaries[] = {true, false};
std::vector<std::string> temporaries_setting(bool unnamed) {
  return unnamed ? std::vector<std::string>{} : with_file_failures({"AGGREGATE_NO_TMPFILE=1"});
}

TEST(OutputReplacement, RegularFilesAndLinksAreReplacedAsAWhole) {
  struct Case {
    const char* what;
    std::string name;                                 // in input_.dat
    std::function<void(const ScratchDir&)> set_up;    // what is there before
    std::string written;                              // the file that gets the records
    mode_t mode;                                      // its permission bits afterwards
    std::vector<std::string> names;                   // the folder afterwards
  };
  const std::string old(100000, 'x');
  const Case cases[] = {
      {"an older, longer file", "out.dat",
       [&](const ScratchDir& d) {
         write_file(d / "out.dat", old);
         fs::permissions(d / "out.dat", fs::perms(0640));
       },
       "out.dat", 0640, {"input_.dat", "out.dat"}},
      {"no file yet", "out.dat", [](const ScratchDir&) {}, "out.dat", new_file_mode(),
       {"input_.dat", "out.dat"}},
      {"a link to a file", "out.dat",
       [&](const ScratchDir& d) {
         write_file(d / "target.dat", old);
         fs::permissions(d / "target.dat", fs::perms(0604));
         fs::create_symlink("target.dat", d / "out.dat");
       },
       "target.dat", 0604, {"input_.dat", "out.dat", "target.dat"}},
      {"a link to a missing file", "out.dat",
       [](const ScratchDir& d) { fs::create_symlink("target.dat", d / "out.dat"); }, "target.dat",
       new_file_mode(), {"input_.dat", "out.dat", "target.dat"}},
      {"a link to a link into a folder", "out.dat",
       [&](const ScratchDir& d) {
         fs::create_directory(d / "sub");
         write_file(d / "sub" / "real.dat", old);
         fs::permissions(d / "sub" / "real.dat", fs::perms(0600));
         fs::create_symlink("sub/link.dat", d / "out.dat");
         fs::create_symlink("real.dat", d / "sub" / "link.dat");
       },
       "sub/real.dat", 0600, {"input_.dat", "out.dat", "sub"}},
      {"an absolute link", "out.dat",
       [&](const ScratchDir& d) {
         write_file(d / "target.dat", old);
         fs::create_symlink(d / "target.dat", d / "out.dat");
       },
       "target.dat", new_file_mode(), {"input_.dat", "out.dat", "target.dat"}},
  };
  const std::string complete = complete_output(chain_values);
  for (const bool unnamed : unnamed_temporaries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", named temporary file"));
      ScratchDir dir;
      c.set_up(dir);
      write_input(dir.path, "chain", chain_values, c.name);
      const bool existed = fs::exists(dir / c.written);
      const ino_t old_inode = existed ? status_of(dir / c.written).st_ino : 0;
      RunOptions o;
      o.environment = temporaries_setting(unnamed);
      const RunResult r = run_aggregate(dir.path, o);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(dir / c.written), complete);
      EXPECT_EQ(mode_of(dir / c.written), c.mode);
      if (existed) {
        EXPECT_NE(status_of(dir / c.written).st_ino, old_inode) << "written in place";
      }
      EXPECT_EQ(names_in(dir.path), c.names);
      if (fs::exists(dir / "sub")) {
        EXPECT_EQ(names_in(dir / "sub"), (std::vector<std::string>{"link.dat", "real.dat"}));
      }
      EXPECT_EQ(fs::is_symlink(dir / "out.dat"), c.written != "out.dat") << "the link stays";
    }
  }
}

TEST(OutputReplacement, OwnerAndGroupOfTheOldFileAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
  ScratchDir dir;
  write_file(dir / "out.dat", "old\n");
  ASSERT_EQ(::chown((dir / "out.dat").c_str(), 65534, 65534), 0);
  fs::permissions(dir / "out.dat", fs::perms(0664));
  write_input(dir.path, "chain", "3 3 1 1 -1 1", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const struct stat st = status_of(dir / "out.dat");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(read_file(dir / "out.dat").size(), 3u * 62u);
}

TEST(OutputReplacement, OutputsThatAreWrittenInPlace) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const ScratchDir&)> set_up;
    bool unprivileged;  // the run may not write the folder
  };
  const Case cases[] = {
      {"a file with a second hard link", "out.dat",
       [](const ScratchDir& d) {
         write_file(d / "out.dat", std::string(100000, 'x'));
         fs::create_hard_link(d / "out.dat", d / "twin.dat");
       },
       false},
      {"a writable file in a folder that cannot be written", "out.dat",
       [](const ScratchDir& d) {
         write_file(d / "out.dat", std::string(100000, 'x'));
         fs::permissions(d / "out.dat", fs::perms(0666));
         fs::permissions(d.path, fs::perms(0555));
       },
       true},
  };
  const std::string complete = complete_output(chain_values);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_input(dir.path, "chain", chain_values, c.name);
    c.set_up(dir);
    if (c.unprivileged && ::geteuid() != 0 && ::access(dir.path.c_str(), W_OK) == 0) {
      GTEST_SKIP() << "this user may write any folder";
    }
    const ino_t inode = status_of(dir / "out.dat").st_ino;
    const std::vector<std::string> names = names_in(dir.path);
    RunOptions o;
    o.unprivileged = c.unprivileged;
    const RunResult r = run_aggregate(dir.path, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out.dat"), complete);
    EXPECT_EQ(status_of(dir / "out.dat").st_ino, inode);
    EXPECT_EQ(names_in(dir.path), names);
    if (fs::exists(dir / "twin.dat")) {
      EXPECT_EQ(read_file(dir / "twin.dat"), complete);
    }
  }
  // Devices: the records go to them as they are.
  ScratchDir dir;
  write_input(dir.path, "chain", chain_values, "'/dev/null'");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"input_.dat"});
  write_input(dir.path, "chain", chain_values, "'/dev/full'");
  expect_failure(run_aggregate(dir.path), "run_driver.cpp", 1, "/dev/full",
                 std::strerror(ENOSPC));
}

TEST(OutputReplacement, OutputThatCanOnlyBeReadFailsBeforeTheBuild) {
  // The build of this input writes " clusters were not combined" lines; a
  // failure before it leaves only the three echo lines on the console.
  ScratchDir dir;
  fs::permissions(dir.path, fs::perms(0755));
  write_input(dir.path, "small kf", "1000 1000 1.3 1.8 0 12345", "out.dat");
  write_file(dir / "out.dat", "kept\n");
  fs::permissions(dir / "out.dat", fs::perms(0444));
  RunOptions o;
  o.unprivileged = true;
  RunResult r = run_aggregate(dir.path, o);
  if (::geteuid() != 0 && ::access((dir / "out.dat").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user may write any file";
  }
  expect_failure(r, "run_driver.cpp", 1, "out.dat", "Cannot write to file opened for READ");
  EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out.substr(0, 400);
  EXPECT_EQ(read_file(dir / "out.dat"), "kept\n");
  // Without records to write nothing fails.
  write_input(dir.path, "none", "0 0 1.3 1.8 0 12345", "out.dat");
  r = run_aggregate(dir.path, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "out.dat"), "kept\n");
}

TEST(OutputReplacement, KilledRunLeavesTheOldFileOrNone) {
  struct Case {
    const char* what;
    std::string values;
    std::vector<std::string> failures;  // what the failure library does
    double kill_after_echo_seconds;     // or 0 when the library kills the run
  };
  // About 20 s of building, without messages, before the first record.
  const Case cases[] = {
      {"killed while it builds", "80000 80000 4.5 1.8 1 1", {}, 0.5},
      {"killed while it writes", chain_values, {"AGGREGATE_KILL_AT_WRITE=20000"}, 0},
  };
  for (const bool unnamed : unnamed_temporaries) {
    for (const Case& c : cases) {
      for (const std::string old : {"", "old records\n"}) {
        SCOPED_TRACE(std::string(c.what) + (old.empty() ? ", no old file" : ", old file") +
                     (unnamed ? "" : ", named temporary file"));
        ScratchDir dir;
        write_input(dir.path, "long", c.values, "out.dat");
        if (!old.empty()) write_file(dir / "out.dat", old);
        std::vector<std::string> failures = c.failures;
        if (!unnamed) failures.push_back("AGGREGATE_NO_TMPFILE=1");
        RunOptions o;
        if (!failures.empty()) o.environment = with_file_failures(failures);
        o.kill_after_output_seconds = c.kill_after_echo_seconds;
        const RunResult r = run_aggregate(dir.path, o);
        EXPECT_EQ(r.signal, SIGKILL);
        EXPECT_EQ(lines_of(r.out).size(), 3u) << "killed before the first pause was passed";
        if (old.empty()) {
          EXPECT_FALSE(fs::exists(dir / "out.dat"));
        } else {
          EXPECT_EQ(read_file(dir / "out.dat"), old);
        }
        // A file without a name goes with the process; a named one stays
        // behind a kill, hidden, beside the untouched output.
        const auto left = hidden_temporaries(dir.path, "out.dat");
        if (unnamed && makes_unnamed_files(dir.path)) {
          EXPECT_TRUE(left.empty()) << left.front();
        } else {
          ASSERT_EQ(left.size(), 1u);
          // Named as the tools recognise such files when they clean up.
          std::string_view target;
          EXPECT_TRUE(replacement_temporary(left[0], target)) << left[0];
          EXPECT_EQ(target, "out.dat");
        }
      }
    }
  }
}

// A small file system of its own, unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(OutputReplacement, FullFileSystemLeavesTheOldFile) {
  struct Case {
    std::string values;
    std::size_t old_size;  // of the output before the run; 0: none
  };
  // 62000 bytes of records where 40000 are taken, and 124000 on an empty
  // file system of 64 kB.
  const Case cases[] = {{"1000 1000 1 1 -1 1", 40000}, {"2000 2000 1 1 -1 1", 0}};
  for (const bool unnamed : unnamed_temporaries) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.values + (unnamed ? "" : ", named temporary file"));
      ScratchDir dir;
      SmallFileSystem small(dir / "fs", "64k");
      if (!small.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root (" << std::strerror(errno)
                     << "); CI runs as root";
      }
      const std::string old = c.old_size > 0 ? std::string(c.old_size, 'x') : "";
      if (!old.empty()) write_file(dir / "fs" / "out.dat", old);
      write_input(dir.path, "chain", c.values, "'fs/out.dat'");
      RunOptions o;
      o.environment = temporaries_setting(unnamed);
      const RunResult r = run_aggregate(dir.path, o);
      expect_failure(r, "run_driver.cpp", 1, "fs/out.dat", std::strerror(ENOSPC));
      if (old.empty()) {
        EXPECT_TRUE(names_in(dir / "fs").empty());
      } else {
        EXPECT_EQ(read_file(dir / "fs" / "out.dat"), old);
        EXPECT_EQ(names_in(dir / "fs"), std::vector<std::string>{"out.dat"});
      }
    }
  }
}

}  // namespace
