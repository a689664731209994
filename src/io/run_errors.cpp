#include "io/run_errors.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>

#include "files/descriptors.h"

namespace aggregate::detail {

namespace {

// What is flushed before the message, in the order it was registered: the
// console, then the coordinate file.
std::array<void (*)(), 4> flush_hooks{};

// A failure on the error stream leaves nothing more to be done.
void write_error(std::string_view s) { (void)write_all(STDERR_FILENO, s); }

void write_number(long long v) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), v).ptr;
  write_error({digits.data(), static_cast<std::size_t>(end - digits.data())});
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// unit < 0: no stream is named.
[[noreturn]] void stop(int unit, const std::string_view* file_name, std::string_view message,
                       SourceLocation where) {
  for (void (*hook)() : flush_hooks) {
    if (hook != nullptr) hook();
  }
  // Written piece by piece from fixed buffers: the stop may come while an
  // aggregate is being built, and a file name may hold any byte.
  write_error("At line ");
  write_number(where.line());
  write_error(" of file ");
  write_error(base_name(where.file_name()));
  if (unit >= 0) {
    write_error(" (unit = ");
    write_number(unit);
    if (file_name != nullptr) {
      write_error(", file = '");
      write_error(*file_name);
      write_error("'");
    }
    write_error(")");
  }
  write_error("\n");
  write_error("Aggregate runtime error: ");
  write_error(message);
  write_error("\n");
  std::_Exit(2);
}

}  // namespace

void stop_run(int unit, std::string_view file_name, std::string_view message,
              SourceLocation where) {
  stop(unit, &file_name, message, where);
}

void stop_run_unnamed(int unit, std::string_view message, SourceLocation where) {
  stop(unit, nullptr, message, where);
}

void stop_run_without_unit(std::string_view message, SourceLocation where) {
  stop(-1, nullptr, message, where);
}

void on_stop(void (*flush_hook)()) {
  for (auto& hook : flush_hooks) {
    if (hook == flush_hook) return;
    if (hook == nullptr) {
      hook = flush_hook;
      return;
    }
  }
}

}  // namespace aggregate::detail
