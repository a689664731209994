# Empty compiler generated dependencies file for aggregate_ensemble_files.
# This may be replaced when dependencies are built.
