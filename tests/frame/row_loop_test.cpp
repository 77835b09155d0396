#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kernel_harness.h"
#include "row_loop.h"

using vfxtest::CallbackRecorder;
using vfxtest::ProgressCall;

namespace {

struct Visit {
  std::vector<ProgressCall> calls;
  std::vector<int32_t> rows;  // the rows worked, in order
  int64_t done;
};

Visit RunRange(RowRange rows, RowNumbering numbers, int abortOnCall = 0) {
  CallbackRecorder::Reset(abortOnCall);
  Visit run;
  run.done = RunRows(rows, numbers, CallbackRecorder::testAbort(), CallbackRecorder::progress(),
                     [&](int32_t y) { run.rows.push_back(y); });
  run.calls = CallbackRecorder::progressCalls();
  return run;
}

}  // namespace

TEST(RowLoop, RangesAndNumbering) {
  struct Case {
    RowRange rows;
    RowNumbering numbers;
    std::vector<int32_t> worked;
    std::vector<ProgressCall> calls;
  } cases[] = {
      {{0, 3}, {0, 3}, {0, 1, 2}, {{0, 3}, {1, 3}, {2, 3}}},
      // The inner rows of a frame of 5, numbered as themselves out of 4.
      {{1, 4}, {1, 4}, {1, 2, 3}, {{1, 4}, {2, 4}, {3, 4}}},
      // The second field of a frame of 5: rows 1 and 3, counted on from 3.
      {{1, 5, 2}, {3, 5}, {1, 3}, {{3, 5}, {4, 5}}},
      // A second pass of two over 4 rows.
      {{0, 4}, {4, 8}, {0, 1, 2, 3}, {{4, 8}, {5, 8}, {6, 8}, {7, 8}}},
      {{2, 2}, {0, 9}, {}, {}},
      {{0, -3}, {0, -3}, {}, {}},
  };
  for (const Case& c : cases) {
    const Visit run = RunRange(c.rows, c.numbers);
    EXPECT_EQ(run.rows, c.worked) << c.rows.first << ".." << c.rows.end;
    EXPECT_EQ(run.calls, c.calls) << c.rows.first << ".." << c.rows.end;
    EXPECT_EQ(run.done, c.rows.count());
    EXPECT_EQ(run.done, static_cast<int64_t>(c.worked.size()));
  }
}

TEST(RowLoop, AbortStopsBeforeTheRowItWasAskedAt) {
  const Visit run = RunRange({1, 9, 2}, {0, 4}, 3);
  EXPECT_EQ(run.rows, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(run.calls, (std::vector<ProgressCall>{{0, 4}, {1, 4}, {2, 4}}));
  EXPECT_EQ(run.done, 2);
}

// Bands of a frame, each numbered from where it starts, make the calls and
// do the rows of the whole frame.
TEST(RowLoop, BandsMakeTheCallsOfTheWholeFrame) {
  const Visit whole = RunRange({0, 10}, {0, 10});
  Visit bands;
  for (const auto& [first, end] : {std::pair{0, 4}, std::pair{4, 7}, std::pair{7, 10}}) {
    const Visit band = RunRange({first, end}, {first, 10});
    bands.rows.insert(bands.rows.end(), band.rows.begin(), band.rows.end());
    bands.calls.insert(bands.calls.end(), band.calls.begin(), band.calls.end());
  }
  EXPECT_EQ(bands.rows, whole.rows);
  EXPECT_EQ(bands.calls, whole.calls);
}

TEST(RowLoop, GroupsGetEachRowsCallsBeforeTheirWork) {
  struct Case {
    int abortOnCall;
    std::vector<std::pair<int32_t, int32_t>> groups;
    int64_t done;
  } cases[] = {
      {0, {{0, 3}, {3, 6}, {6, 7}}, 7},
      // An abort at row 4 finishes row 3 of its group first.
      {5, {{0, 3}, {3, 4}}, 4},
      // An abort at a group's first row leaves it empty.
      {4, {{0, 3}, {3, 3}}, 3},
  };
  for (const Case& c : cases) {
    CallbackRecorder::Reset(c.abortOnCall);
    std::vector<std::pair<int32_t, int32_t>> groups;
    const int64_t done = RunRowGroups(RowRange{0, 7}, 3, RowNumbering{10, 20}, CallbackRecorder::testAbort(),
                                      CallbackRecorder::progress(),
                                      [&](int32_t first, int32_t end) { groups.emplace_back(first, end); });
    EXPECT_EQ(groups, c.groups) << c.abortOnCall;
    EXPECT_EQ(done, c.done) << c.abortOnCall;
    const std::vector<ProgressCall>& calls = CallbackRecorder::progressCalls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.abortOnCall == 0 ? 7 : c.abortOnCall));
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], (ProgressCall{static_cast<int32_t>(10 + i), 20}));
  }
}
