/*
 * Pins the text written for a few centres in every layout, down to each space and line break.
 * Centres, options and a format go into export_text, and the result is compared with literal text
 * or, for input that must be refused, an exception is expected. The number format and the mapping
 * between formats and names are tested on their own.
 */
#include "pictures/export_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace aggregate::detail;

namespace {

using analysis::Vec3;
using pictures::ExportFormat;

TEST(Export, ShortestFormReadsBackAsTheSameNumber) {
  struct Case {
    double x;
    const char* text;
  };
  for (const Case& c : {Case{-3.709575, "-3.709575"}, Case{0.1, "0.1"}, Case{12, "12"}, Case{-0.0, "0"},
                        Case{1e-7, "1e-07"}, Case{123456.000001, "123456.000001"}}) {
    EXPECT_EQ(pictures::shortest(c.x), c.text);
    // Compared without tolerance, so the text must hold enough digits to give back the same
    // double. Negative zero is written as "0" and still passes, because 0.0 == -0.0.
    EXPECT_EQ(std::strtod(pictures::shortest(c.x).c_str(), nullptr), c.x);
  }
}

// The layouts, pinned: the readers of other programs depend on every line.
TEST(Export, WritesEachLayout) {
  const std::vector<Vec3> centres = {{-3.709575, 0.5, 12}, {1e-7, -0.0, 2.25}};
  pictures::ExportOptions o;
  // The quotes tell two layouts apart: xyz holds the source in a quoted value and escapes them,
  // while the vtk title line takes them as they are.
  o.source = "run \"a\"/out.dat";
  struct Case {
    ExportFormat format;
    const char* text;
  };
  // In the vtk text, "VERTICES 2 4" announces two cells made of four integers: each cell is a
  // count of 1 followed by a point index.
  const Case cases[] = {
      {ExportFormat::xyz,
       "2\n"
       "Properties=species:S:1:pos:R:3:radius:R:1 pbc=\"F F F\" monomer_radius=1 source=\"run \\\"a\\\"/out.dat\"\n"
       "X -3.709575 0.5 12 1\n"
       "X 1e-07 0 2.25 1\n"},
      {ExportFormat::vtk,
       "# vtk DataFile Version 3.0\n"
       "aggregate of 2 monomers of radius 1 from run \"a\"/out.dat\n"
       "ASCII\nDATASET POLYDATA\nPOINTS 2 double\n"
       "-3.709575 0.5 12\n1e-07 0 2.25\n"
       "VERTICES 2 4\n1 0\n1 1\n"
       "POINT_DATA 2\nSCALARS radius double 1\nLOOKUP_TABLE default\n1\n1\n"},
      {ExportFormat::spheres, "1 -3.709575 0.5 12\n1 1e-07 0 2.25\n"},
      {ExportFormat::csv, "x,y,z,radius\n-3.709575,0.5,12,1\n1e-07,0,2.25,1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pictures::export_text(c.format, centres, o), c.text) << pictures::export_format_name(c.format);
}

TEST(Export, RadiusScalesEveryLength) {
  const std::vector<Vec3> centres = {{0.5, -2, 2.25}};
  pictures::ExportOptions o;
  o.radius = 15;
  // Centres are given in units of the radius: 0.5, -2 and 2.25 times 15 give 7.5, -30 and 33.75.
  EXPECT_EQ(pictures::export_text(ExportFormat::spheres, centres, o), "15 7.5 -30 33.75\n");
  EXPECT_EQ(pictures::export_text(ExportFormat::csv, centres, o), "x,y,z,radius\n7.5,-30,33.75,15\n");
}

TEST(Export, LineBreaksInTheSourceStayOutOfOneLineFields) {
  const std::vector<Vec3> centres = {{0, 0, 0}};
  pictures::ExportOptions o;
  o.source = "two\nlines\r";
  const std::string vtk = pictures::export_text(ExportFormat::vtk, centres, o);
  // Each line break turns into one space, so the final "\r" leaves the space before the end of the
  // title.
  EXPECT_EQ(vtk.substr(0, vtk.find("ASCII")), "# vtk DataFile Version 3.0\naggregate of 1 monomers of radius 1 from two lines \n");
  const std::string xyz = pictures::export_text(ExportFormat::xyz, centres, o);
  // Three line ends are the count, the properties line and one monomer; a break let through from
  // the source would make a fourth.
  EXPECT_EQ(std::count(xyz.begin(), xyz.end(), '\n'), 3);
}

TEST(Export, RefusesBadRadiusAndNonFiniteCentres) {
  const std::vector<Vec3> centres = {{0, 0, 0}};
  for (double r : {0.0, -1.0, double(INFINITY), double(NAN)}) {
    pictures::ExportOptions o;
    o.radius = r;
    EXPECT_THROW(pictures::export_text(ExportFormat::xyz, centres, o), std::invalid_argument) << r;
  }
  // The options are left at their defaults here, so the infinite coordinate alone must cause the
  // refusal.
  const std::vector<Vec3> bad = {{0, INFINITY, 0}};
  EXPECT_THROW(pictures::export_text(ExportFormat::csv, bad, {}), std::invalid_argument);
}

TEST(Export, FormatNames) {
  for (ExportFormat f : {ExportFormat::xyz, ExportFormat::vtk, ExportFormat::spheres, ExportFormat::csv})
    EXPECT_EQ(pictures::export_format_from_name(pictures::export_format_name(f)), f);
  EXPECT_EQ(pictures::export_format_from_name("pdb"), std::nullopt);
  // Names match by exact case.
  EXPECT_EQ(pictures::export_format_from_name("XYZ"), std::nullopt);
}

}  // namespace
