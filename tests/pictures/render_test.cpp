#include <gtest/gtest.h>
#include "pictures/render.h"
TEST(Render, Placeholder) {}
