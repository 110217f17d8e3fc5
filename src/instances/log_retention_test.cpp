/*
 * Runs a table of small cases through retention_victims and compares the returned indices, order
 * included, covering the count limit, the byte budget, ties and saturation.
 */
#include "instances/log_retention.hpp"

#include <gtest/gtest.h>

namespace quarnel::instances {
namespace {

TEST(RetentionVictims, KeepsTheNewestThenStopsAtTheFirstFileOverTheBudget) {
  struct Row {
    const char* why;
    std::vector<RetentionCandidate> files;
    std::size_t max_files;
    std::uint64_t budget;
    std::vector<std::size_t> victims;  // newest first
  };
  // Each file is a time and a size, and victims are positions in that list, not ranks by age. In
  // "one past the count" the times are 1, 3, 2, so the oldest file is index 0.
  const Row rows[] = {
      {"nothing", {}, 10, 100, {}},
      {"within both limits", {{1, 10}, {3, 10}, {2, 10}}, 3, 30, {}},
      {"one past the count", {{1, 10}, {3, 10}, {2, 10}}, 2, 100, {0}},
      {"total exactly the budget", {{3, 50}, {2, 50}}, 5, 100, {}},
      {"one byte over: it and everything older go", {{3, 50}, {2, 51}, {1, 1}}, 5, 100, {1, 2}},
      {"the newest stays however big", {{2, 500}, {1, 1}}, 5, 100, {1}},
      {"no files allowed", {{1, 1}, {2, 1}}, 0, 100, {1, 0}},
      {"equal times keep their order", {{5, 10}, {5, 10}, {5, 10}}, 2, 100, {2}},
      {"sizes saturate", {{3, UINT64_MAX}, {2, UINT64_MAX}}, 5, UINT64_MAX, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(retention_victims(r.files, r.max_files, r.budget), r.victims);
  }
}

}  // namespace
}  // namespace quarnel::instances
