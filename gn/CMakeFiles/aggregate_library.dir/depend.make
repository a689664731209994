# Empty dependencies file for aggregate_library.
# This may be replaced when dependencies are built.
