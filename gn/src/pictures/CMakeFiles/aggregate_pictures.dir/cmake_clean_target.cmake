file(REMOVE_RECURSE
  "libaggregate_pictures.a"
)
