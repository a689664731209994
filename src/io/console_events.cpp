#include "io/console_events.h"

#include "io/console.h"
#include "text/text_formats.h"

void ConsoleEvents::merge_not_combined(std::int32_t, std::int32_t) {
  TextLine line;
  merge_failure_line(line);
  console_write(line);
}

void ConsoleEvents::monomer_not_fit(std::int32_t np3, float rn, float rgn) {
  TextLine line;
  misfit_line1(line, np3);
  console_write(line);
  misfit_line2(line, rn, rgn);
  console_write(line);
}
