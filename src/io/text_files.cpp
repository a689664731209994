#include "io/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "files/descriptors.h"
#include "files/file_replacement.h"
#include "io/run_errors.h"

namespace aggregate::detail {

namespace {

// A message that quotes a file name, built in a fixed buffer.
struct Message {
  std::array<char, 160> c{};
  std::size_t n = 0;
  Message& operator<<(std::string_view s) {
    const std::size_t k = std::min(s.size(), c.size() - n);
    std::memcpy(c.data() + n, s.data(), k);
    n += k;
    return *this;
  }
  std::string_view view() const { return {c.data(), n}; }
};

[[noreturn]] void open_failed(int unit, std::string_view name, int e, SourceLocation where) {
  Message m;
  switch (e) {
    case ENOENT: m << "File '" << name << "' does not exist"; break;
    case EACCES: m << "Permission denied trying to open file '" << name << "'"; break;
    case EISDIR: m << "'" << name << "' is a directory"; break;
    default: m << std::strerror(e); break;
  }
  stop_run(unit, name, m.view(), where);
}

bool is_directory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// The coordinate file of the run: either a replacement, whose records go
// to a temporary file that takes the output's name once complete, or the
// output itself, written in place.
struct OutputFile {
  int fd = -1;
  std::array<char, 20> name_chars{};
  std::size_t name_len = 0;
  bool writable = false;
  bool first_written = false;
  bool replacing = false;
  Replacement replacement;
  std::array<char, 1 << 16> buf{};
  std::size_t n = 0;
  std::string_view name() const { return {name_chars.data(), name_len}; }
};
OutputFile out;

void flush_output(SourceLocation where) {
  const std::size_t len = out.n;
  out.n = 0;
  if (const int e = write_all(out.fd, {out.buf.data(), len}); e != 0) {
    stop_run(unit_output, out.name(), std::strerror(e), where);
  }
}

// On a fatal stop, a replacement is dropped and the old file stays as it
// was; a file written in place keeps every record already written to it.
void settle_output_quietly() {
  if (out.replacing) {
    replacement_abandon(out.replacement);
    return;
  }
  if (out.fd < 0) return;
  (void)write_all(out.fd, {out.buf.data(), out.n});
  out.n = 0;
}

// Connects the output in place, as the settings file is connected.
void open_in_place(std::string_view name, SourceLocation where) {
  const OpenedFile f = open_text_file(unit_output, name, FileUse::writing, where);
  out.fd = f.fd;
  out.writable = f.writable;
}

// Starts a replacement of the output when it is a regular file with one
// name, or does not exist yet, and a temporary file can be made in its
// folder with the old file's owner; writing in place would follow the same
// links. Devices, named pipes, files with further hard links (which a
// rename would cut off from the new records) and folders that cannot be
// written are left to writing in place.
bool start_replacement(const char* path, SourceLocation where) {
  std::array<char, PATH_MAX> target{};
  if (!follow_links(path, target)) return false;
  // A name that cannot be a file's (empty, or ending in a slash) is left to
  // the open's own failure.
  const std::string_view t{target.data()};
  if (t.empty() || t.back() == '/') return false;
  struct stat st {};
  if (::stat(target.data(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    // The old file must allow what writing in place would: an output that
    // can only be read fails now, before the aggregate is built, with the
    // message its first record would get.
    open_in_place(std::string_view{out.name()}, where);
    if (!out.writable) {
      stop_run(unit_output, out.name(), "Cannot write to file opened for READ", where);
    }
    if (replacement_begin(out.replacement, target.data(), &st) != 0) return false;
    const int fd = out.fd;
    out.fd = -1;
    ::close(fd);
  } else {
    if (errno != ENOENT) return false;
    if (replacement_begin(out.replacement, target.data(), nullptr) != 0) return false;
  }
  out.replacing = true;
  out.writable = true;
  out.fd = out.replacement.fd;
  return true;
}

}  // namespace

OpenedFile open_text_file(int unit, std::string_view name, FileUse use,
                          SourceLocation where) {
  // A file name is a path of the file system, which cannot hold a NUL byte.
  if (name.find('\0') != std::string_view::npos) stop_run(unit, name, std::strerror(EINVAL), where);
  std::array<char, 256> path{};
  std::memcpy(path.data(), name.data(), std::min(name.size(), path.size() - 1));

  OpenedFile f;
  // A named pipe is connected for the one direction its unit uses (the
  // open waits for the other side, as with any pipe): held open both ways,
  // the run would be its own writer and never see the end of input_.dat,
  // or its own reader and block for good once the pipe is full.
  struct stat st {};
  if (::stat(path.data(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    f.fd = open_retrying(path.data(), use == FileUse::reading ? O_RDONLY : O_WRONLY);
    if (f.fd < 0) open_failed(unit, name, errno, where);
    f.readable = use == FileUse::reading;
    f.writable = !f.readable;
    return f;
  }
  f.fd = open_retrying(path.data(), O_RDWR | O_CREAT);
  if (f.fd >= 0) {
    f.readable = f.writable = true;
    return f;
  }
  const int first_error = errno;
  if (first_error == EACCES || first_error == EPERM || first_error == EROFS ||
      first_error == ETXTBSY) {
    f.fd = open_retrying(path.data(), O_RDONLY);
    if (f.fd >= 0) {
      if (is_directory(f.fd)) {
        ::close(f.fd);
        open_failed(unit, name, EISDIR, where);
      }
      f.readable = true;
      return f;
    }
    f.fd = open_retrying(path.data(), O_WRONLY);
    if (f.fd >= 0) {
      f.writable = true;
      return f;
    }
  }
  open_failed(unit, name, first_error, where);
}

void close_text_file(int unit, std::string_view name, int fd, SourceLocation where) {
  if (::close(fd) != 0 && errno != EINTR) stop_run(unit, name, std::strerror(errno), where);
}

void output_open(std::string_view name, bool records_follow, SourceLocation where) {
  out.name_len = std::min(name.size(), out.name_chars.size());
  std::memcpy(out.name_chars.data(), name.data(), out.name_len);
  on_stop(settle_output_quietly);
  std::array<char, 256> path{};
  if (records_follow && name.find('\0') == std::string_view::npos) {
    std::memcpy(path.data(), name.data(), std::min(name.size(), path.size() - 1));
    if (start_replacement(path.data(), where)) return;
  }
  // In place (and with no records to follow, exactly as always: a new file
  // is created empty, an old one left as it was). Where a replacement was
  // not possible the open gives the failure an in-place write would meet.
  if (out.fd < 0) open_in_place(name, where);
  if (records_follow && !out.writable) {
    stop_run(unit_output, out.name(), "Cannot write to file opened for READ", where);
  }
}

void output_write(const TextLine& record, SourceLocation where) {
  if (!out.writable) stop_run(unit_output, out.name(), "Cannot write to file opened for READ", where);
  const std::string_view text = record.view();
  if (!out.first_written && !out.replacing) {
    // The first record replaces everything the file held before.
    out.first_written = true;
    if (const int e = write_all(out.fd, text); e != 0) {
      stop_run(unit_output, out.name(), std::strerror(e), where);
    }
    struct stat st {};
    if (::fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(out.fd, static_cast<off_t>(text.size())) != 0) {
      stop_run(unit_output, out.name(), std::strerror(errno), where);
    }
    return;
  }
  if (out.n + text.size() > out.buf.size()) flush_output(where);
  std::memcpy(out.buf.data() + out.n, text.data(), text.size());
  out.n += text.size();
}

void output_close(SourceLocation where) {
  flush_output(where);
  if (out.replacing) {
    out.fd = -1;
    if (const int e = replacement_commit(out.replacement); e != 0) {
      stop_run(unit_output, out.name(), std::strerror(e), where);
    }
    out.replacing = false;
    return;
  }
  const int fd = out.fd;
  out.fd = -1;
  close_text_file(unit_output, out.name(), fd, where);
}

}  // namespace aggregate::detail
