#----------------------------------------------------------------
# Generated CMake target import file for configuration "Release".
#----------------------------------------------------------------

# Commands may need to know the format version.
set(CMAKE_IMPORT_FILE_VERSION 1)

# Import target "aggregate::aggregate" for configuration "Release"
set_property(TARGET aggregate::aggregate APPEND PROPERTY IMPORTED_CONFIGURATIONS RELEASE)
set_target_properties(aggregate::aggregate PROPERTIES
  IMPORTED_LINK_INTERFACE_LANGUAGES_RELEASE "CXX"
  IMPORTED_LOCATION_RELEASE "${_IMPORT_PREFIX}/lib/libaggregate.a"
  )

list(APPEND _cmake_import_check_targets aggregate::aggregate )
list(APPEND _cmake_import_check_files_for_aggregate::aggregate "${_IMPORT_PREFIX}/lib/libaggregate.a" )

# Commands beyond this point should not need to know the version.
set(CMAKE_IMPORT_FILE_VERSION)
