// Whole programs under test shorten every transfer's times through the
// environment; anything but a fraction leaves them as they are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "feeds/TransferLimits.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

TEST(TransferLimits, TheEnvironmentOnlyShortensTimes) {
  struct Case {
    const char* scale;  // nullptr: unset
    double factor;
  };
  // Only a plain fraction between 0 and 1 shortens times. 1, a larger value, zero, a negative
  // number, a value with a unit and an empty string all leave the factor at 1.
  const Case cases[] = {{nullptr, 1}, {"0.01", 0.01}, {"1", 1}, {"2", 1}, {"0", 1}, {"-1", 1}, {"0.5s", 1}, {"", 1}};
  const TransferLimits plain;
  for (const Case& c : cases) {
    if (c.scale) {
      ::setenv("WENDRAKE_TRANSFER_DEADLINE_SCALE", c.scale, 1);
    } else {
      ::unsetenv("WENDRAKE_TRANSFER_DEADLINE_SCALE");
    }
    // Built after each setting, so it reads the environment as this case left it.
    const TransferLimits limits = TransferLimits::Exactly(123);
    const char* name = c.scale ? c.scale : "unset";
    EXPECT_EQ(limits.maxBytes, 123) << name;
    EXPECT_TRUE(limits.exact) << name;
    // Expected counts are truncated toward zero; for example, a count of 300 scaled by 0.01 gives
    // 3.
    EXPECT_EQ(limits.deadline.count(), static_cast<long>(plain.deadline.count() * c.factor)) << name;
    EXPECT_EQ(limits.rateWindow.count(), static_cast<long>(plain.rateWindow.count() * c.factor)) << name;
    EXPECT_EQ(limits.firstRetryPause.count(), static_cast<long>(plain.firstRetryPause.count() * c.factor)) << name;
    EXPECT_EQ(limits.longestRetryAfter.count(), static_cast<long>(plain.longestRetryAfter.count() * c.factor)) << name;
    // Only durations are scaled; the minimum rate stays the same under every setting.
    EXPECT_EQ(limits.minimumRate, plain.minimumRate) << name << ": a rate is no time";
  }
  ::unsetenv("WENDRAKE_TRANSFER_DEADLINE_SCALE");
  // AtMost sets a ceiling only, never an exact length.
  EXPECT_FALSE(TransferLimits::AtMost(5).exact);
}

}  // namespace
}  // namespace wendrake
