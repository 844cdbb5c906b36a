// Every test of this executable starts from empty process-wide slots, whatever ran before it in
// the same process.
#include <gtest/gtest.h>

#include "main/process_slots.hpp"

namespace qorva {
namespace {

class EmptySlotsBeforeEachTest : public ::testing::EmptyTestEventListener {
  // Called before the test's fixture is built.
  void OnTestStart(const ::testing::TestInfo&) override { empty_process_slots(); }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EmptySlotsBeforeEachTest);
  return true;
}();

}  // namespace
}  // namespace qorva
