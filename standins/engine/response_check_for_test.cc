// Linked into every test program that runs the stand-in engine: the program
// fails when any of its tests answered a message through a used-up response
// handle or after the engine shut down, which a real engine would not
// survive. The stand-in's "Stand-in engine: " line on standard error shows
// where it happened.
#include <gtest/gtest.h>

#include "standins/engine/test_control.h"

namespace {

class ResponseCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(CorvaneTestTakeMisusedResponseCount(), 0)
        << "answers the engine would not have survived";
  }
};

[[maybe_unused]] ::testing::Environment* const kResponseCheck =
    ::testing::AddGlobalTestEnvironment(new ResponseCheck);

}  // namespace
