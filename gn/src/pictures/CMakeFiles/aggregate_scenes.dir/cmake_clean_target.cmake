file(REMOVE_RECURSE
  "libaggregate_scenes.a"
)
