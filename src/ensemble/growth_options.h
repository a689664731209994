#pragma once

// The parameters of the growth models (aggregate::GrowthParameters) in the
// tool's words: which model reads which, their names as options, columns
// and keys, and what of them goes into file names, options lines, manifest
// rows and sweep records.
//
// A growth model reads only some of them:
//   step             dla, dlca, rlca
//   volume_fraction  dlca, rlca (not when box_side is given)
//   box_side         dlca, rlca
//   sticking         rlca
//   clusters         dlca, rlca
//   max_moves        dlca, rlca
// Every one but max_moves decides the aggregate; max_moves only bounds the
// run (a run that finishes within it gives the same bytes for any bound).

#include <optional>
#include <string>
#include <string_view>

#include "aggregate/aggregate.h"

namespace aggregate::detail::ensemble {

enum class GrowthParameter { step, volume_fraction, box_side, sticking, clusters, max_moves };
inline constexpr GrowthParameter growth_parameters[] = {
    GrowthParameter::step,     GrowthParameter::volume_fraction, GrowthParameter::box_side,
    GrowthParameter::sticking, GrowthParameter::clusters,        GrowthParameter::max_moves};

// "step", "volume_fraction", ...: the manifest's column, the options line's
// key and the sweep file's column.
std::string_view parameter_name(GrowthParameter p);
// "--step", "--volume-fraction", ...
std::string option_name(GrowthParameter p);

// Whether the mode reads the parameter (the tunable modes read none).
bool reads(aggregate::Mode m, GrowthParameter p);

// Whether the parameter shapes a build of these settings: read by the
// model, and of the volume fraction and the box side the one given (the
// box side when it is not 0).
bool in_effect(const aggregate::Settings& s, GrowthParameter p);

// The parameter's value, its shortest exact decimal.
std::string value_text(const aggregate::Settings& s, GrowthParameter p);
// The value in effect, or empty (the manifest's cell).
std::string cell_text(const aggregate::Settings& s, GrowthParameter p);

// The value of a sweep cell or option text (plain decimal digits; an
// integer for clusters and max_moves); false when the text is none.
bool set_parameter(aggregate::Settings& s, GrowthParameter p, std::string_view text);

// Why `name` (an option such as "--sticking", or a sweep column) is refused
// for a mode that does not read the parameter: "--sticking: the dlca model
// does not read it (rlca reads it)".
std::string unread_refusal(aggregate::Mode m, GrowthParameter p, const std::string& name);
// Why a setting of the tunable modes (kf, df, nsamp, the kf convention, the
// reference precision) is refused for a growth model; `name` as the user
// gave it ("--kf", "kf").
std::string tunable_setting_refusal(aggregate::Mode m, const std::string& name);
// The refusal of a box side given with a volume fraction.
std::string box_and_fraction_refusal(const std::string& box, const std::string& fraction);

// The part of a batch's file name after "<model>_n<npart>": the parameters
// in effect that decide the aggregate, "_phi<volume fraction>" (or
// "_box<side>"), "_p<sticking>", "_step<step>" and "_clusters<k>" when k is
// not 1: "dlca_n1000_phi0.001_step1".
std::string growth_name_part(const aggregate::Settings& s);

// The options line's part after "mode=<model>": " key=value" of every
// parameter in effect.
std::string growth_options_part(const aggregate::Settings& s);

// Whether an options line's key is one of the parameters that decide a
// folder's contents (every one but max_moves).
bool decides_contents(std::string_view key);

}  // namespace aggregate::detail::ensemble
