// Waiting for a condition in a GoogleTest test of the windows: the event loop runs until the condition holds,
// and a condition still false at the end of the time allowed fails the test. (Qt Test's QTRY_ macros report
// their failures to Qt Test only, which GoogleTest never hears of.)
#pragma once

#include <gtest/gtest.h>

#include <QTest>

namespace marlowen::testing {
// Long enough for a slow machine or a sanitizer build; a condition that holds ends the wait at once.
inline constexpr int kWaitMs = 30000;
}  // namespace marlowen::testing

#define WAIT_FOR_WITHIN(condition, ms)                                                        \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ms)) << "waited " \
                                                                                    "for: " #condition

#define WAIT_FOR(condition) WAIT_FOR_WITHIN(condition, ::marlowen::testing::kWaitMs)

#define WAIT_FOR_EQ(actual, expected)                                                             \
  do {                                                                                            \
    if (!QTest::qWaitFor([&] { return (actual) == (expected); }, ::marlowen::testing::kWaitMs)) { \
      ASSERT_EQ(actual, expected) << "waited for it";                                             \
    }                                                                                             \
  } while (false)
