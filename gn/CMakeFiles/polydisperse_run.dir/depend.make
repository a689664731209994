# Empty dependencies file for polydisperse_run.
# This may be replaced when dependencies are built.
