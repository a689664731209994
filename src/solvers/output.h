#pragma once

// Where the solvers' files go: a file written in pieces as it is made,
// which takes its name only once complete (files/file_replacement: until
// then it has no name, or a hidden temporary one), or a string for tests
// and callers that want the bytes.

#include <string>
#include <string_view>

#include "files/file_replacement.h"

namespace aggregate::detail::solvers {

class Output {
 public:
  virtual ~Output() = default;
  // Throws std::runtime_error naming the file and the system's reason.
  virtual void write(std::string_view bytes) = 0;
};

class StringOutput final : public Output {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// A file replaced as a whole: the bytes go to a temporary file in the same
// folder, which commit() puts under the name; a file dropped before that
// (destroyed, or a failure) leaves the old file, or none, as it was. A
// device, a named pipe or a file with further names is written in place,
// as write_file_atomically does.
class StreamedFile final : public Output {
 public:
  explicit StreamedFile(std::string path);
  ~StreamedFile() override;
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  void write(std::string_view bytes) override;
  // Syncs the file and gives it its name. Throws on failure (the old file
  // is then untouched).
  void commit();
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(const char* what, int error);
  void flush();

  std::string path_;
  std::string pending_;
  Replacement replacement_;
  int in_place_fd_ = -1;
  bool open_ = false;
};

}  // namespace aggregate::detail::solvers
