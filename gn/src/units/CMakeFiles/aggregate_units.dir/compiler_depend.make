# Empty compiler generated dependencies file for aggregate_units.
# This may be replaced when dependencies are built.
