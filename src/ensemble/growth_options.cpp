/*
 * Holds what is known of each growth parameter: its name, the modes that read it, its text and how
 * it is parsed. The outputs build on one another: reads decides by mode, in_effect adds the choice
 * between box side and volume fraction, and the manifest cell, the file name part and the options
 * text show a parameter only if it is in effect. The refusals word the messages for settings that
 * a mode does not take.
 */
#include "ensemble/growth_options.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ensemble/settings.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

using aggregate::Mode;

bool in_box(Mode m) { return m == Mode::dlca || m == Mode::rlca; }

// The models that read the parameter, for messages.
const char* readers(GrowthParameter p) {
  // Has to agree with reads below: the default branch here, as there, stands for the two box
  // models.
  switch (p) {
    case GrowthParameter::step: return "dla, dlca and rlca read it";
    case GrowthParameter::sticking: return "rlca reads it";
    default: return "dlca and rlca read it";
  }
}

// "the dlca model" or "the cca mode".
std::string kind_of(Mode m) {
  return "the " + std::string(aggregate::mode_name(m)) +
         (aggregate::is_growth_model(m) ? " model" : " mode");
}

}  // namespace

// These spellings feed the command-line options, the options text and the keys that
// decides_contents compares, so changing one changes all of them.
std::string_view parameter_name(GrowthParameter p) {
  switch (p) {
    case GrowthParameter::step: return "step";
    case GrowthParameter::volume_fraction: return "volume_fraction";
    case GrowthParameter::box_side: return "box_side";
    case GrowthParameter::sticking: return "sticking";
    case GrowthParameter::clusters: return "clusters";
    case GrowthParameter::max_moves: return "max_moves";
  }
  return {};
}

// Underscores become hyphens: box_side gives "--box-side".
std::string option_name(GrowthParameter p) {
  std::string n(parameter_name(p));
  std::replace(n.begin(), n.end(), '_', '-');
  return "--" + n;
}

bool reads(Mode m, GrowthParameter p) {
  switch (p) {
    case GrowthParameter::step: return m == Mode::dla || in_box(m);
    case GrowthParameter::sticking: return m == Mode::rlca;
    default: return in_box(m);
  }
}

// A box side of exactly 0.0 means that none was given. In the box models one of box_side and
// volume_fraction is therefore in effect and never both: with a side of 50 the fraction is
// ignored, with 0.0 it counts.
bool in_effect(const aggregate::Settings& s, GrowthParameter p) {
  if (!reads(s.mode, p)) return false;
  if (p == GrowthParameter::volume_fraction) return s.growth.box_side == 0.0;
  return p != GrowthParameter::box_side || s.growth.box_side != 0.0;
}

// Gives the stored value whether or not the mode reads it; cell_text is the form that leaves it
// out.
std::string value_text(const aggregate::Settings& s, GrowthParameter p) {
  const aggregate::GrowthParameters& g = s.growth;
  switch (p) {
    case GrowthParameter::step: return shortest(g.step);
    case GrowthParameter::volume_fraction: return shortest(g.volume_fraction);
    case GrowthParameter::box_side: return shortest(g.box_side);
    case GrowthParameter::sticking: return shortest(g.sticking);
    case GrowthParameter::clusters: return std::to_string(g.clusters);
    case GrowthParameter::max_moves: return std::to_string(g.max_moves);
  }
  return {};
}

std::string cell_text(const aggregate::Settings& s, GrowthParameter p) {
  return in_effect(s, p) ? value_text(s, p) : std::string();
}

// Leaves the settings untouched when it returns false. Only the form of the text and the width of
// clusters are tested here, not whether the value suits the model.
bool set_parameter(aggregate::Settings& s, GrowthParameter p, std::string_view text) {
  aggregate::GrowthParameters& g = s.growth;
  if (p == GrowthParameter::clusters || p == GrowthParameter::max_moves) {
    const std::optional<std::int64_t> v = plain_integer(text);
    if (!v) return false;
    if (p == GrowthParameter::max_moves) {
      g.max_moves = *v;
      return true;
    }
    // clusters is stored in 32 bits, so 3000000000 is refused instead of being changed by the
    // cast.
    if (*v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max())
      return false;
    g.clusters = static_cast<std::int32_t>(*v);
    return true;
  }
  const std::optional<double> v = plain_real(text);
  if (!v) return false;
  // The last branch takes whatever is left, so a further real parameter needs a branch of its own
  // or it would overwrite sticking.
  double& into = p == GrowthParameter::step              ? g.step
                 : p == GrowthParameter::volume_fraction ? g.volume_fraction
                 : p == GrowthParameter::box_side        ? g.box_side
                                                         : g.sticking;
  into = *v;
  return true;
}

// For step in the cca mode the text reads "the cca mode does not read it (of the growth models,
// dla, dlca and rlca read it)", after the name.
std::string unread_refusal(Mode m, GrowthParameter p, const std::string& name) {
  return name + ": " + kind_of(m) + " does not read it (" +
         (aggregate::is_growth_model(m) ? "" : "of the growth models, ") + readers(p) + ")";
}

std::string tunable_setting_refusal(Mode m, const std::string& name) {
  const std::string model = kind_of(m);
  // Tested before "kf", because a name that holds both words should get the message about the
  // convention. Searching for a part of the name lets option and key spellings match alike.
  if (name.find("convention") != std::string::npos)
    return name + ": " + model + " takes no kf, in any convention; leave it out";
  if (name.find("kf") != std::string::npos || name.find("df") != std::string::npos)
    return name + ": " + model + " takes no law: its Df and kf come out of the growth (the "
                                 "quality record fits them); leave it out";
  if (name.find("nsamp") != std::string::npos)
    return name + ": " + model + " pairs no sample clusters; leave it out";
  // Any name not matched above ends here, so a new kind of setting needs its own test before this
  // line.
  return name + ": " + model + " builds in double precision only; leave it out (or give refined)";
}

std::string box_and_fraction_refusal(const std::string& box, const std::string& fraction) {
  return box + " with " + fraction + ": the box's side sets the volume fraction; give one of them";
}

// The order of the parts is fixed, which gives equal settings equal names. A fraction of 0.01 with
// sticking 0.5 and step 1 gives "_phi0.01_p0.5_step1"; a single cluster is left out, and max_moves
// does not appear at all.
std::string growth_name_part(const aggregate::Settings& s) {
  std::string n;
  if (in_effect(s, GrowthParameter::volume_fraction))
    n += "_phi" + value_text(s, GrowthParameter::volume_fraction);
  if (in_effect(s, GrowthParameter::box_side))
    n += "_box" + value_text(s, GrowthParameter::box_side);
  if (in_effect(s, GrowthParameter::sticking)) n += "_p" + value_text(s, GrowthParameter::sticking);
  if (in_effect(s, GrowthParameter::step)) n += "_step" + value_text(s, GrowthParameter::step);
  if (in_effect(s, GrowthParameter::clusters) && s.growth.clusters != 1)
    n += "_clusters" + value_text(s, GrowthParameter::clusters);
  return n;
}

// Each entry starts with a space, so the result can be appended to other text directly. Unlike the
// name part, it includes max_moves and a clusters value of 1.
std::string growth_options_part(const aggregate::Settings& s) {
  std::string l;
  for (const GrowthParameter p : growth_parameters)
    if (in_effect(s, p)) l += " " + std::string(parameter_name(p)) + "=" + value_text(s, p);
  return l;
}

// Expects the underscore spelling: "box_side" is found, "--box-side" is not. max_moves is the one
// growth parameter that gives false.
bool decides_contents(std::string_view key) {
  for (const GrowthParameter p : growth_parameters)
    if (p != GrowthParameter::max_moves && key == parameter_name(p)) return true;
  return false;
}

}  // namespace aggregate::detail::ensemble
