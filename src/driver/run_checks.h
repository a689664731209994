#pragma once

// Checks of the run that stop it before a result the records cannot hold:
// the settings, refused by the library's check before anything is built,
// and the finished aggregate, checked before any record is written. Each
// stop names the statement of the caller.

#include <cstdint>
#include <span>
#include <string_view>

#include "aggregate/aggregate.h"
#include "io/source_location.h"

namespace aggregate::detail {

// Stops the run (unit 2, the settings file) with the console program's
// message for the library's refusal of its settings: a prefactor (item 3)
// or a dimension (item 4) that is not a positive finite number, or a law
// sure to place clusters farther apart than the records can hold, or at
// distances that are not numbers. Returns when nothing was refused.
void refuse_settings(const aggregate::Error& refusal,
                     SourceLocation where = SourceLocation::current());

// Stops the run (unit 1, the output file) at the first of the first
// `count` monomers with a coordinate that is not a number or too large for
// its (14, 6) field, naming its record.
void refuse_unprintable(std::span<const aggregate::Point> points, std::int32_t count,
                        std::string_view output_name,
                        SourceLocation where = SourceLocation::current());

}  // namespace aggregate::detail
