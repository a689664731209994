file(REMOVE_RECURSE
  "libaggregate_ensemble.a"
)
