file(REMOVE_RECURSE
  "../../aggtool"
  "../../aggtool.pdb"
  "CMakeFiles/aggtool.dir/aggtool.cpp.o"
  "CMakeFiles/aggtool.dir/aggtool.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_batch.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_batch.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_export.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_export.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_join.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_join.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_plot.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_plot.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_render.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_render.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_report.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_report.cpp.o.d"
  "CMakeFiles/aggtool.dir/cmd_view.cpp.o"
  "CMakeFiles/aggtool.dir/cmd_view.cpp.o.d"
  "CMakeFiles/aggtool.dir/report_text.cpp.o"
  "CMakeFiles/aggtool.dir/report_text.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggtool.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
