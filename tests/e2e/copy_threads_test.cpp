#include <gtest/gtest.h>
TEST(CopyThreads, Placeholder) {}
