# Empty compiler generated dependencies file for aggregate_plain.
# This may be replaced when dependencies are built.
