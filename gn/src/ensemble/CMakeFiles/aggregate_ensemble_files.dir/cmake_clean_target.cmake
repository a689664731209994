file(REMOVE_RECURSE
  "libaggregate_ensemble_files.a"
)
