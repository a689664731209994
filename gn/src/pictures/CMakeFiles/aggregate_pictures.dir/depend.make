# Empty dependencies file for aggregate_pictures.
# This may be replaced when dependencies are built.
