# Empty dependencies file for aggregate_python.
# This may be replaced when dependencies are built.
