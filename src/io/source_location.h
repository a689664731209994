#pragma once

namespace aggregate::detail {

// Where a statement of this program stands in its source, for the position
// line of the run-time messages: as a default argument, current() gives the
// caller's file and line. The same interface as std::source_location, made
// from the compiler builtins that g++ and clang++ both have (clang 14 has no
// std::source_location with the system's libstdc++).
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    SourceLocation s;
    s.file_ = file;
    s.line_ = line;
    return s;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};

}  // namespace aggregate::detail
