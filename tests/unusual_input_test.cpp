// Whole runs on unusual settings files and file types: a directory, named
// pipes, devices, bytes that are no text, missing or odd line ends, files
// cut short anywhere. Each run reads normally or stops with a message of
// the reader's or the file system's, never with a signal or a hang.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

TEST(UnusualInput, SettingsFileThatIsADirectory) {
  ScratchDir dir;
  fs::create_directory(dir / "input_.dat");
  const RunResult r = run_aggregate(dir.path);
  expect_failure(r, "run_driver.cpp", 2, "input_.dat", "'input_.dat' is a directory");
  EXPECT_EQ(r.out, "");
}

TEST(UnusualInput, TitleOfNulAndNonUtf8BytesIsEchoedAsItIs) {
  const std::string title("\0nul\xff\xfe utf-8 \xc3( \xe2\x82 \x80\0", 21);
  ScratchDir dir;
  write_input(dir.path, title, "3 3 1 1 -1 1", "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 63), " " + title + std::string(60 - title.size(), ' ') + "\r\n");
  EXPECT_EQ(read_coordinates(dir / "out.dat").size(), 3u);
}

TEST(UnusualInput, LineEnds) {
  struct Case {
    const char* what;
    std::string file;
    std::string output_name;  // the coordinate file written, or empty
    std::string message;      // of the failure on input_.dat, or empty
  };
  const Case cases[] = {
      {"no final line end", "T\r\n3 3 1 1 -1 1\r\nout.dat", "out.dat", ""},
      {"LF alone, no final line end", "T\n3 3 1 1 -1 1\nout.dat", "out.dat", ""},
      {"values on the last line, no line end", "T\n3 3 1 1 -1 1", "", "End of file"},
      // A CR alone ends no line: the whole file is the title line.
      {"CR alone everywhere", "T\r3 3 1 1 -1 1\rout.dat\r", "", "End of file"},
      {"CR alone between values", "T\n3\r3 1 1 -1 1\nout.dat\n", "",
       "Bad integer for item 1 in list input"},
      {"CR alone inside the name", "T\r\n3 3 1 1 -1 1\r\nou\rt\r\n", "ou\rt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir / "input_.dat", c.file);
    const RunResult r = run_aggregate(dir.path);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_coordinates(dir / c.output_name).size(), 3u);
    } else {
      expect_failure(r, "run_driver.cpp", 2, "input_.dat", c.message);
    }
  }
  // The title of the file with CRs alone holds all of it.
  ScratchDir dir;
  write_file(dir / "input_.dat", "T\r3 3 1 1 -1 1\rout.dat\r");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.out, " T\r3 3 1 1 -1 1\rout.dat\r" + std::string(37, ' ') + "\r\n");
}

TEST(UnusualInput, FileCutShortAnywhere) {
  // Every prefix of a valid file: before the name begins, the read ends in
  // "End of file"; from its first character on, the run completes with the
  // part of the name that is there. A sign cut from its digits is a bad
  // integer, and a CR that the cut parts from its LF is no line end but a
  // byte of the value or name before it.
  const std::string file = "T\r\n3 3 1 1 -1 1\r\nout.dat\r\n";
  const std::size_t sign = file.find('-');
  const std::size_t cr_after_values = file.find("\r\nout");
  const std::size_t name_start = file.find("out.dat");
  for (std::size_t len = 0; len <= file.size(); ++len) {
    SCOPED_TRACE("first " + std::to_string(len) + " bytes");
    ScratchDir dir;
    write_file(dir / "input_.dat", file.substr(0, len));
    const RunResult r = run_aggregate(dir.path);
    if (len <= name_start) {
      const char* message = len == sign + 1               ? "Bad integer for item 5 in list input"
                            : len == cr_after_values + 1 ? "Bad integer for item 6 in list input"
                                                         : "End of file";
      expect_failure(r, "run_driver.cpp", 2, "input_.dat", message);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    std::string name = file.substr(name_start, len - name_start);
    if (name.ends_with("\r\n")) name.resize(name.size() - 2);
    EXPECT_EQ(read_coordinates(dir / name).size(), 3u) << name;
  }
}

TEST(UnusualInput, OutputFileNameWithUnusualBytes) {
  // A path cannot hold a NUL byte; any other byte is part of the name.
  ScratchDir dir;
  write_input(dir.path, "chain", "3 3 1 1 -1 1", std::string("'a\0b'", 5));
  RunResult r = run_aggregate(dir.path);
  expect_failure(r, "run_driver.cpp", 1, std::string("a\0b", 3), std::strerror(EINVAL));

  write_input(dir.path, "chain", "3 3 1 1 -1 1", "\xff\xfe\xc3(.dat");
  r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_coordinates(dir / "\xff\xfe\xc3(.dat").size(), 3u);
}

// Opens a named pipe from a helper thread, which then writes the given
// bytes, reads everything, or closes its side at once. If the program never
// opens its side (a run that did not start, or that failed before), the
// test opens it itself after the run, until the thread is done, so that the
// thread is never left waiting, however late it came to its open.
class PipeEnd {
 public:
  enum class Does { write, read, hang_up };
  PipeEnd(fs::path path, Does does, std::string to_write = "")
      : path_(std::move(path)), does_(does) {
    // A writer whose reader has gone gets EPIPE, not the end of the test.
    ::signal(SIGPIPE, SIG_IGN);
    try {
      start(std::move(to_write));
    } catch (const std::system_error& e) {
      throw test_process::HarnessFailure("cannot start the thread that opens " + path_.string() +
                                         ": " + e.what());
    }
  }
  // Ends the thread's wait in open, if it still waits, and joins it; gives
  // what it read. A side opened and closed at once is enough: a waiting
  // open returns once the other side has been opened at all.
  std::string finish() {
    if (!thread_.joinable()) return received_;
    // Until the thread's own open has returned: an open of the other side
    // before the thread reached its own does not release it.
    while (!opened_) {
      const int other =
          ::open(path_.c_str(), (does_ == Does::write ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
      if (other >= 0) ::close(other);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
    return received_;
  }
  ~PipeEnd() { finish(); }

 private:
  void start(std::string to_write) {
    thread_ = std::thread([this, to_write] {
      const int fd = ::open(path_.c_str(), does_ == Does::write ? O_WRONLY : O_RDONLY);
      opened_ = true;
      if (fd < 0) return;
      if (does_ == Does::write) {
        std::size_t done = 0;
        while (done < to_write.size()) {
          const ssize_t n = ::write(fd, to_write.data() + done, to_write.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      } else if (does_ == Does::read) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
          received_.append(buf, static_cast<std::size_t>(n));
        }
      }
      ::close(fd);
    });
  }
  fs::path path_;
  Does does_;
  std::string received_;
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

TEST(UnusualInput, NamedPipesAsFiles) {
  const std::string values = "5 5 1 1 -1 1";
  ScratchDir plain;
  write_input(plain.path, "chain", values, "out.dat");
  ASSERT_EQ(run_aggregate(plain.path).status, 0);
  const std::string settings = read_file(plain / "input_.dat");
  const std::string expected = read_file(plain / "out.dat");
  RunOptions o;
  o.timeout_seconds = 30;

  {
    // Both files named pipes: the settings come from a writer, the records
    // go to a reader, and the run is the same.
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "input_.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "out.dat").c_str(), 0600), 0);
    PipeEnd writer(dir / "input_.dat", PipeEnd::Does::write, settings);
    PipeEnd reader(dir / "out.dat", PipeEnd::Does::read);
    const RunResult r = run_aggregate(dir.path, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(reader.finish(), expected);
  }
  {
    // The writer's end of the settings is the end of the file: the program
    // is not a writer of its own settings pipe.
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "input_.dat").c_str(), 0600), 0);
    PipeEnd writer(dir / "input_.dat", PipeEnd::Does::write, "chain\n" + values + "\n");
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", 2, "input_.dat", "End of file");
  }
  {
    // A reader of the records that goes away: the program is not a reader
    // of its own output pipe, so 620 kB of records cannot fill it for good.
    ScratchDir dir;
    write_input(dir.path, "chain", "10000 1 1 1 -1 1", "out.dat");
    ASSERT_EQ(::mkfifo((dir / "out.dat").c_str(), 0600), 0);
    PipeEnd reader(dir / "out.dat", PipeEnd::Does::hang_up);
    const RunResult r = run_aggregate(dir.path, o);
    expect_failure(r, "run_driver.cpp", 1, "out.dat", std::strerror(EPIPE));
  }
}

TEST(UnusualInput, DeviceAsCoordinateFile) {
  // A device takes the records and is not cut.
  ScratchDir dir;
  write_input(dir.path, "chain", "5 5 1 1 -1 1", "'/dev/null'");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).back(), "  OK OK OK --------------");
}

}  // namespace
