file(REMOVE_RECURSE
  "libaggregate_ensemble_core.a"
)
