// What a researcher does in the first hour: an ensemble grown from one
// seed list to a longer one and interrupted on the way, the summaries that
// say what is missing, a manifest of the earlier format carried on, kf
// given in the radius convention, and an export in physical units read
// back by every command.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aggregate/aggregate.h"
#include "manifest_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_test;

std::vector<std::string> batch_args(const std::string& seeds, const std::string& out) {
  return {"batch", "--npart", "1500", "--kf", "4.5", "--df", "1.8", "--seeds", seeds,
          "--jobs", "2", "--out", out};
}

ino_t inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(Growth, AFolderTakesALongerSeedListAndSaysWhatIsMissing) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(aggtool(batch_args("1-10", out)).status, 0);
  const ino_t first = inode(out + "/cca_n1500_kf4.5_df1.8_3.dat");
  // Grown to 30 seeds and stopped on the way.
  Launch grow;
  grow.args = batch_args("1-30", out);
  grow.when = [&] { return lines(read_file(out + "/manifest.csv")).size() >= 4 + 14; };
  grow.signal = SIGINT;
  const Result stopped = aggtool(grow);
  ASSERT_EQ(stopped.status, 130) << stopped.err;
  const std::size_t k = load(out).rows.size();
  ASSERT_LT(k, 30u);
  EXPECT_NE(stopped.err.find("; " + std::to_string(k) + " of 30 present"), std::string::npos)
      << stopped.err;
  EXPECT_NE(stopped.err.find("aggtool batch: missing: seeds "), std::string::npos) << stopped.err;
  const Result sum = aggtool({"report", "--manifest", out});
  ASSERT_EQ(sum.status, 0) << sum.err;
  EXPECT_NE(sum.out.find("  present                  " + std::to_string(k) + " of 30 of the lists"),
            std::string::npos)
      << sum.out;
  EXPECT_NE(sum.out.find("  missing                  " + std::to_string(30 - k) + " aggregates, seeds "),
            std::string::npos)
      << sum.out;
  const json j = json::parse(aggtool({"report", "--manifest", out, "--json"}).out);
  EXPECT_EQ(j["present"], k);
  EXPECT_EQ(j["expected"], 30);
  EXPECT_EQ(j["missing"].size(), std::min<std::size_t>(10, 30 - k));
  // The same command completes it; the first ten files were not touched,
  // and the folder is the one a batch of 30 seeds makes.
  const Result done = aggtool(batch_args("1-30", out));
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.err.find("already there) in "), std::string::npos);
  EXPECT_NE(done.err.find("; 30 of 30 present"), std::string::npos) << done.err;
  EXPECT_EQ(inode(out + "/cca_n1500_kf4.5_df1.8_3.dat"), first);
  ASSERT_EQ(aggtool(batch_args("1-30", dir / "whole")).status, 0);
  EXPECT_EQ(whole_manifest_without_time(out), whole_manifest_without_time(dir / "whole"));
  EXPECT_EQ(all_bytes(out), all_bytes(dir / "whole"));
}

// The columns of format 1, as the earlier aggtool wrote them (kappa2 was
// called asphericity; it ended with the column precision).
const char* const format1_columns[] = {
    "seed", "file", "npart", "nsamp", "kf", "df", "mode", "time", "merges_not_combined", "misfits",
    "n", "centroid_x", "centroid_y", "centroid_z", "rg", "rg_law", "rg_over_law", "tol",
    "min_distance", "overlapping_pairs", "max_contact_error", "contact_pairs", "pieces",
    "mean_coordination", "coordination_histogram", "gyration_l1", "gyration_l2", "gyration_l3",
    "asphericity", "df_fit", "df_fit_stderr", "kf_fit", "fit_r_squared", "fit_lo", "fit_hi",
    "fit_points", "verdict", "precision"};

// A manifest (or a part) of format 1, as the earlier aggtool wrote it, from
// one of this version: the format, options (and shard) lines first, the
// units in the header, the columns of format 1 only; its JSON lines
// without the keys added since.
void make_format1(const std::string& dir, const std::string& base) {
  const std::vector<std::string> l = lines(read_file(dir + "/" + base + ".csv"));
  const bool shard = l[3].rfind("# shard: ", 0) == 0;
  const std::size_t units_at = shard ? 4 : 3;
  const std::vector<std::string> names = split(l[0], ',');
  std::map<std::string, std::string> unit;
  const std::string units = l[units_at].substr(std::string("# units: ").size());
  for (std::size_t b = 0; b < units.size();) {
    const std::size_t e = std::min(units.find("], ", b), units.size());
    const std::string item = units.substr(b, e + 1 - b);
    unit[item.substr(0, item.find(" ["))] = item.substr(item.find(" ["));
    b = e + 3;
  }
  unit["asphericity"] = " [1]";
  const auto pick = [&](const std::vector<std::string>& cells, bool header) {
    std::string s;
    for (const char* c : format1_columns) {
      const std::string from = std::string(c) == "asphericity" ? "kappa2" : c;
      const std::size_t k = std::find(names.begin(), names.end(), from) - names.begin();
      s += (s.empty() ? "" : ",") + (header ? c + unit[c] : cells.at(k));
    }
    return s;
  };
  std::string out = "# aggtool batch manifest, format 1\n" + l[2] + "\n";
  if (shard) out += l[3] + "\n";
  out += pick(names, true) + "\n";
  for (std::size_t r = units_at + 1; r < l.size(); ++r) out += pick(split(l[r], ','), false) + "\n";
  write_file(dir + "/" + base + ".csv", out);
  std::string jsonl;
  for (const std::string& line : lines(read_file(dir + "/" + base + ".jsonl"))) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    nlohmann::ordered_json& q = j["quality"];
    q["asphericity"] = q["morphology"]["kappa2"];
    for (const char* key : {"tolerances", "join_tolerance", "loose_pieces", "morphology", "findings",
                            "verdict_meaning"})
      q.erase(key);
    for (const char* key : {"residuals", "slope_r", "local_slope"}) q["fractal"].erase(key);
    j.erase("kf_convention");
    j.erase("kf_given");
    jsonl += j.dump() + "\n";
  }
  write_file(dir + "/" + base + ".jsonl", jsonl);
}

// A folder carried on from rows of format 1 against one made now with the
// same options: the same rows, but for what the earlier record did not
// measure (the join tolerance, the plateau of the local slope and the
// fit's residuals and local slope), which the rows of seeds `old` lack.
void expect_carried_on(const std::string& dir, const std::string& fresh, int old) {
  const Manifest a = load(dir), b = load(fresh);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.comments, b.comments);
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    const bool was_old = std::stoi(a.rows[r].at("seed")) <= old;
    SCOPED_TRACE("seed " + a.rows[r].at("seed"));
    for (const auto& [column, cell] : b.rows[r]) {
      if (column == "time") continue;
      const bool unmeasured = column == "join_tolerance" || column.rfind("plateau_", 0) == 0;
      EXPECT_EQ(a.rows[r].at(column), was_old && unmeasured ? "" : cell) << column;
    }
    json x = a.json_rows[r], y = b.json_rows[r];
    x.erase("time"), y.erase("time");
    if (was_old) {
      EXPECT_TRUE(x["quality"]["join_tolerance"].is_null());
      EXPECT_EQ(x["quality"]["asphericity"], y["quality"]["morphology"]["kappa2"]);
      x["quality"].erase("asphericity");
      for (json* q : {&x, &y}) {
        (*q)["quality"].erase("join_tolerance");
        for (const char* key : {"plateau_lo", "plateau_hi", "plateau_points", "plateau_mean", "plateau_drift"})
          (*q)["quality"]["morphology"].erase(key);
        for (const char* key : {"residuals", "slope_r", "local_slope"}) (*q)["quality"]["fractal"].erase(key);
      }
    }
    EXPECT_EQ(x, y);
  }
}

TEST(Growth, ManifestsOfTheEarlierFormatResumeJoinAndReport) {
  // The earlier aggtool judged these with one tolerance, 1e-3.
  Scratch dir;
  const std::string out = dir / "old";
  const std::vector<std::string> args = {"batch", "--npart", "80", "--kf", "4.5", "--df", "1.8",
                                         "--seeds", "1-6", "--out", out};
  auto with_tol = args;
  with_tol.insert(with_tol.end(), {"--tol", "0.001"});
  ASSERT_EQ(aggtool(with_tol).status, 0);
  make_format1(out, "manifest");
  ASSERT_EQ(read_file(out + "/manifest.csv").rfind("# aggtool batch manifest, format 1\n# options: npart=80", 0), 0u);
  const Result sum = aggtool({"report", "--manifest", out});
  ASSERT_EQ(sum.status, 0) << sum.err;
  EXPECT_NE(sum.out.find("aggregates               6, passing 6\n  present                  6 of 6"),
            std::string::npos)
      << sum.out;
  EXPECT_NE(sum.out.find("connect 0.001 (one tolerance, given: tol=0.001)"), std::string::npos) << sum.out;
  const Result rep = aggtool({"report", "--json", out + "/cca_n80_kf4.5_df1.8_2.dat"});
  EXPECT_EQ(json::parse(rep.out)["law"]["from"], "manifest") << rep.out;
  EXPECT_EQ(json::parse(rep.out)["tol"], 0.001) << rep.out;
  // Resumed (and grown) without --tol, the folder keeps its tolerance, and
  // its manifest is written anew in format 2, with the rows of a batch made
  // now but for what the earlier records did not measure.
  auto grown = args;
  grown[8] = "1-8";
  const Result r = aggtool(grown);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(2 built, 6 already there)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("was judged with the tolerance 0.001"), std::string::npos) << r.err;
  auto fresh = grown;
  fresh.back() = dir / "fresh";
  fresh.insert(fresh.end(), {"--tol", "0.001"});
  ASSERT_EQ(aggtool(fresh).status, 0);
  expect_carried_on(out, dir / "fresh", 6);
  // Parts of format 1 join into a manifest of format 2.
  const std::string sh = dir / "shards";
  for (const char* k : {"1/2", "2/2"}) {
    auto a = with_tol;
    a[10] = sh;
    a.insert(a.end(), {"--shard", k});
    ASSERT_EQ(aggtool(a).status, 0);
  }
  for (const char* part : {"manifest.part-1", "manifest.part-2"}) make_format1(sh, part);
  const Result j = aggtool({"join", sh});
  ASSERT_EQ(j.status, 0) << j.err;
  auto whole = with_tol;
  whole[10] = dir / "whole";
  ASSERT_EQ(aggtool(whole).status, 0);
  expect_carried_on(sh, dir / "whole", 6);
}

TEST(KfConvention, RadiusKfIsBuiltAsItsDiameterValueAndRecordedAsGiven) {
  Scratch dir;
  // kf' 1.3 at Df 1.8 is kf = 1.3 2^1.8 in double, rounded to its float.
  aggregate::Settings radius;
  radius.kf = 1.3f;
  radius.df = 1.8f;
  radius.kf_convention = aggregate::KfConvention::radius;
  const float kf = aggregate::check(radius).settings.kf;
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(kf));
  const Result r = aggtool({"batch", "--npart", "300", "--kf", "1.3", "--kf-convention",
                            "radius", "--df", "1.8", "--seeds", "1-3", "--out", dir / "r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const Result d = aggtool({"batch", "--npart", "300", "--kf", text, "--df", "1.8", "--seeds",
                            "1-3", "--out", dir / "d"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(all_bytes(dir / "r"), all_bytes(dir / "d"));
  const Manifest m = load(dir / "r");
  EXPECT_NE(m.comments.at(1).find(" kf_convention=radius kf_given=1.3"), std::string::npos)
      << m.comments.at(1);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    EXPECT_EQ(std::stof(m.rows[k].at("kf")), kf);
    EXPECT_EQ(m.rows[k].at("kf_given"), "1.3");
    EXPECT_EQ(m.rows[k].at("kf_convention"), "radius");
    EXPECT_EQ(m.json_rows[k]["kf_convention"], "radius");
    EXPECT_EQ(m.json_rows[k]["kf_given"], 1.3);
    EXPECT_EQ(load(dir / "d").rows[k].at("kf_convention"), "diameter");
  }
  const Result rep = aggtool({"report", dir / "r/" + m.rows[0].at("file")});
  EXPECT_NE(rep.out.find("(1.3 given in the radius convention)"), std::string::npos) << rep.out;
  const json rj = json::parse(aggtool({"report", "--json", dir / "r/" + m.rows[0].at("file")}).out);
  EXPECT_EQ(rj["law"]["kf"], std::stod(m.rows[0].at("kf")));  // the float's shortest decimal
  EXPECT_EQ(rj["law"]["kf_given"], 1.3);
  EXPECT_EQ(rj["law"]["kf_convention"], "radius");
  // Typed as it is in the diameter convention, 1.3 is a loose law, and the
  // warning names the conversion.
  const Result loose = aggtool({"batch", "--npart", "300", "--kf", "1.3", "--df", "1.8", "--seeds",
                                "1", "--out", dir / "loose", "--check"});
  EXPECT_EQ(loose.status, 0);
  EXPECT_NE(loose.err.find("if 1.3 is in the radius convention, it is 4.53 here"),
            std::string::npos)
      << loose.err;
  // A sweep row gives its convention in a column.
  write_file(dir / "grid.csv", "npart,kf,df,mode,seeds,kf_convention\n300,1.3,1.8,cca,1-3,radius\n");
  ASSERT_EQ(aggtool({"batch", "--sweep", dir / "grid.csv", "--out", dir / "grid"}).status, 0);
  const std::string folder = dir / ("grid/" + fs::path(m.rows[0].at("file")).string().substr(
                                                  0, m.rows[0].at("file").rfind('_')));
  EXPECT_EQ(all_bytes(folder), all_bytes(dir / "r"));
  EXPECT_EQ(rows_without_time(load(folder)), rows_without_time(m));
}

TEST(Units, AnExportInNanometresIsReadBackByEveryCommand) {
  Scratch dir;
  const ConsoleRun c = console_run("200 200 4.5 1.8 0 7");
  write_file(dir / "a.dat", c.file);
  ASSERT_EQ(aggtool({"export", dir / "a.dat", "--to", "xyz", "--radius", "15", "-o",
                     dir / "a.xyz"})
                .status,
            0);
  // Every length is the decimal product: six decimals times 15, exactly.
  const std::vector<std::string> dat = lines(c.file), xyz = lines(read_file(dir / "a.xyz"));
  for (std::size_t k = 0; k < dat.size(); ++k) {
    const std::vector<std::string> t = split(xyz[k + 2], ' ');
    for (int a = 0; a < 3; ++a) {
      const std::string field = dat[k].substr(4 + 14 * a, 14);
      const double micro = std::stod(field) * 1e6;
      const std::int64_t scaled = std::llround(micro) * 15;  // in millionths
      std::string want = std::to_string(std::llabs(scaled) / 1000000) + "." ;
      std::string frac = std::to_string(std::llabs(scaled) % 1000000);
      frac = std::string(6 - frac.size(), '0') + frac;
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      want = (scaled < 0 ? "-" : "") + (frac.empty() ? want.substr(0, want.size() - 1) : want + frac);
      if (want == "-0") want = "0";
      EXPECT_EQ(t[1 + a], want) << "line " << k + 3;
    }
  }
  // The report judges it in monomer radii (as the console file) and gives
  // Rg in the file's unit too.
  const json dat_record = json::parse(aggtool({"report", "--json", dir / "a.dat"}).out);
  json xyz_record = json::parse(aggtool({"report", "--json", dir / "a.xyz"}).out);
  EXPECT_EQ(xyz_record["monomer_radius"], 15);
  EXPECT_EQ(xyz_record["verdict"], "ok");
  EXPECT_EQ(xyz_record["pieces"], 1);
  EXPECT_NEAR(xyz_record["rg"].get<double>(), dat_record["rg"].get<double>(), 1e-12);
  const Result text = aggtool({"report", dir / "a.xyz"});
  EXPECT_NE(text.out.find("a unit of which a monomer radius is 15"), std::string::npos) << text.out;
  // Exported again: the file's own unit by default, monomer radii with
  // --radius 1 (the console file's digits again).
  ASSERT_EQ(aggtool({"export", dir / "a.xyz", "--to", "xyz", "-o", dir / "b.xyz"}).status, 0);
  EXPECT_EQ(lines(read_file(dir / "b.xyz"))[2], xyz[2]);
  ASSERT_EQ(aggtool({"export", dir / "a.xyz", "--to", "csv", "--radius", "1", "-o", dir / "c.csv"})
                .status,
            0);
  ASSERT_EQ(aggtool({"export", dir / "a.dat", "--to", "csv", "-o", dir / "d.csv"}).status, 0);
  EXPECT_EQ(read_file(dir / "c.csv"), read_file(dir / "d.csv"));
  // The pictures take it as they take the console file.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"view", dir / "a.xyz", "-o", dir / "a.html"},
           {"render", dir / "a.xyz", "-o", dir / "a.svg"},
           {"plot", dir / "a.xyz", "-o", dir / "p.svg"}}) {
    const Result r = aggtool(args);
    if (r.status == 1 && r.err.find("without cairo") != std::string::npos) continue;
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  EXPECT_NE(read_file(dir / "a.html").find("monomer radii (" ), std::string::npos)
      << "the caption gives Rg in the file's unit too";
}

TEST(Sweep, ReportOfTheTopFolderSummarisesEveryRow) {
  Scratch dir;
  write_file(dir / "grid.csv",
             "npart,kf,df,mode,seeds\n100,4.5,1.8,cca,1-4\n100,4.5,2.2,cca,1-3\n");
  const std::string top = dir / "grid";
  for (const char* k : {"1/2", "2/2"}) {
    const Result r = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", top, "--shard", k});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Result r = aggtool({"report", "--manifest", top});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cca_n100_kf4.5_df1.8: not built yet (no manifest.csv; its shards are not joined)"),
            std::string::npos)
      << r.err;
  ASSERT_EQ(aggtool({"join", top}).status, 0);
  r = aggtool({"report", "--manifest", top});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(top + "/cca_n100_kf4.5_df1.8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 of 4 of the lists"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(top + "/cca_n100_kf4.5_df2.2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 of 3 of the lists"), std::string::npos) << r.out;
  const json j = json::parse(aggtool({"report", "--manifest", top, "--json"}).out);
  ASSERT_EQ(j["rows"].size(), 2u);
  EXPECT_EQ(j["rows"][1]["aggregates"], 3);
}

}  // namespace

namespace {

TEST(Sizes, SeveralSizesInOneFolderRowsByNThenSeed) {
  Scratch dir;
  const std::string out = dir / "n";
  Result r = aggtool({"batch", "--npart", "300-500:200,100", "--kf", "4.5", "--df", "1.8",
                      "--seeds", "2,1", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  Manifest m = load(out);
  EXPECT_NE(m.comments.at(1).find("npart=100,300,500 nsamp=100,300,500 "), std::string::npos)
      << m.comments.at(1);
  std::vector<std::string> order;
  for (const auto& row : m.rows) order.push_back(row.at("npart") + "/" + row.at("seed"));
  EXPECT_EQ(order, (std::vector<std::string>{"100/2", "100/1", "300/2", "300/1", "500/2", "500/1"}));
  // Each size's files are those of a batch of that size alone.
  for (const char* n : {"100", "300", "500"}) {
    const std::string alone = dir / (std::string("alone") + n);
    ASSERT_EQ(aggtool({"batch", "--npart", n, "--kf", "4.5", "--df", "1.8", "--seeds", "2,1",
                       "--out", alone})
                  .status,
              0);
    for (const char* seed : {"1", "2"}) {
      const std::string f = std::string("/cca_n") + n + "_kf4.5_df1.8_" + seed + ".dat";
      EXPECT_EQ(read_file(out + f), read_file(alone + f)) << f;
    }
  }
  // Grown by a size and a seed; what decides the contents stays.
  r = aggtool({"batch", "--npart", "100,300,500,700", "--kf", "4.5", "--df", "1.8", "--seeds",
               "2,1,3", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(6 built, 6 already there)"), std::string::npos) << r.err;
  r = aggtool({"batch", "--npart", "100,300", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3",
               "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("made with other options"), std::string::npos) << r.err;
  // Shards share out the sizes' items; the join makes one batch's manifest.
  for (const char* k : {"1/3", "2/3", "3/3"})
    ASSERT_EQ(aggtool({"batch", "--npart", "100,300,500,700", "--kf", "4.5", "--df", "1.8",
                       "--seeds", "2,1,3", "--out", dir / "sh", "--shard", k})
                  .status,
              0);
  ASSERT_EQ(aggtool({"join", dir / "sh"}).status, 0);
  EXPECT_EQ(whole_manifest_without_time(dir / "sh"), whole_manifest_without_time(out));
  const Result sum = aggtool({"report", "--manifest", out});
  EXPECT_NE(sum.out.find("present                  12 of 12 of the lists"), std::string::npos)
      << sum.out;
  // Lists that are not sizes, and what goes with one size only.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--npart", "100,100"}, {"--npart", "500-100"}, {"--npart", "0,100"},
           {"--npart", "100-200:0"}, {"--npart", "100,x"}}) {
    auto a = bad;
    a.insert(a.begin(), "batch");
    a.insert(a.end(), {"--kf", "4.5", "--df", "1.8", "--seeds", "1", "--out", dir / "bad"});
    const Result b = aggtool(a);
    EXPECT_EQ(b.status, 1) << bad[1];
    EXPECT_NE(b.err.find("--npart " + bad[1]), std::string::npos) << b.err;
  }
  const Result until = aggtool({"batch", "--npart", "100,200", "--kf", "4.5", "--df", "1.8",
                                "--until-ok", "3", "--out", dir / "bad"});
  EXPECT_EQ(until.status, 1);
  EXPECT_NE(until.err.find("--until-ok with several sizes"), std::string::npos) << until.err;
}

}  // namespace
