#include <gtest/gtest.h>

#include "board.h"

TEST(Geometry, Placeholder) { SUCCEED(); }
