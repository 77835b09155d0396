// The reference host library on its own: the ParamBlocks its dialog builds,
// GetParamValueFloat, FillField and the callback lookup.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_harness.h"
#include "module_harness.h"
#include "params.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/memory_block.h"
#endif

using namespace vfxtest;

namespace {

// The bytes behind a block handle, copied out while it is locked.
std::vector<uint8_t> BlockBytes(MemoryHandle handle) {
#if defined(_WIN32)
  // The pointer from GlobalLock holds only until GlobalUnlock, so the bytes are copied into a
  // vector in between and the result no longer depends on the block.
  const auto* data = static_cast<const uint8_t*>(GlobalLock(static_cast<HGLOBAL>(handle)));
  std::vector<uint8_t> bytes(data, data + GlobalSize(static_cast<HGLOBAL>(handle)));
  GlobalUnlock(static_cast<HGLOBAL>(handle));
#else
  // No lock is taken on this side. The handle leads to a header, whose size field tells how many
  // bytes follow at DataOf.
  auto* header = native_memory::FromHandle(handle);
  std::vector<uint8_t> bytes(native_memory::DataOf(header), native_memory::DataOf(header) + header->size);
#endif
  return bytes;
}

// Views the block as 32-bit words, the unit its counts, times and values are stored in. Copying
// with memcpy avoids reading a byte buffer through an int32_t pointer, and one to three bytes left
// over at the end are dropped by the division.
std::vector<int32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Gives the bit pattern of a float, so float and integer curve values can stand in one expected
// vector of words: 2.0f becomes 0x40000000.
int32_t FloatWord(float f) {
  int32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Three parameters as parallel arrays, where index i is the same parameter in each. The middle one
// has no PF_FLOAT and so gets int32 curve values, the outer two get floats. The blank ending
// "Strength " matters to the keyframe test.
struct Table {
  int32_t count = 3;
  int32_t minValues[3] = {0, -100, 0};
  int32_t maxValues[3] = {100, 100, 50};
  int32_t startValues[3] = {2, -5, 0};
  int32_t endValues[3] = {2, 7, 50};
  const char* names[3] = {"Blur Factor", "Strength ", "Blend"};
  uint32_t flags[3] = {PF_FLOAT, 0, PF_FLOAT};
};

class HostLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { host.Reset(); }
  // Passes on whatever block holds, so a test that stores a made-up handle there must set it back
  // to null before it ends.
  void TearDown() override { host.freeParamBlock(block); }
  // Runs the dialog and returns its block as words. The handle stays in the fixture for TearDown
  // to release, so a second call within one test would overwrite the first handle. EXPECT is used
  // because ASSERT needs a void function.
  std::vector<int32_t> Dialog() {
    EXPECT_EQ(host.setParamsDialog(table.count, table.minValues, table.maxValues, table.startValues,
                                   table.endValues, table.names, table.flags, "notice", "title", &block),
              0);
    return Words(BlockBytes(block));
  }
  HostLibrary& host = HostLibrary::Get();
  Table table;
  MemoryHandle block = nullptr;
};

// The words are a leading 0 and the count of 3 curves, then for each curve its number of points
// followed by time and value pairs. With no keyframes set, each curve has two points: the start
// value at 0 and the end value at 1000.
TEST_F(HostLibraryTest, CurvesRunFromStartToEndValues) {
  EXPECT_EQ(Dialog(), (std::vector<int32_t>{0, 3,                                             //
                                            2, 0, FloatWord(2.0f), 1000, FloatWord(2.0f),     //
                                            2, 0, -5, 1000, 7,                                //
                                            2, 0, FloatWord(0.0f), 1000, FloatWord(50.0f)}));
}

TEST_F(HostLibraryTest, KeyframesBecomeValidCurves) {
  // Unsorted, a duplicate time (the later wins), not reaching 0 or 1000;
  // names match with trailing blanks ignored on either side.
  host.Keyframes("Blur Factor ", {{700, 9.5}, {200, 1.25}, {700, 10.0}});
  host.Keyframes("Strength", {{500, -42.9}});
  // The first curve has keyframes at 200 and 700 and gains points at 0 and 1000 that repeat the
  // nearest value, which makes four. The single keyframe at 500 grows to three points in the same
  // way. "Blend" has none and keeps its ramp from the table.
  EXPECT_EQ(Dialog(), (std::vector<int32_t>{0, 3,
                                            4, 0, FloatWord(1.25f), 200, FloatWord(1.25f), 700,
                                            FloatWord(10.0f), 1000, FloatWord(10.0f),  //
                                            3, 0, -42, 500, -42, 1000, -42,            // int32, truncated
                                            2, 0, FloatWord(0.0f), 1000, FloatWord(50.0f)}));
  const auto bytes = BlockBytes(block);
  float viaHost = 0, viaReader = 0;
  // These times cover both ends, the inside of segments and a point past the span. 0.7f lies just
  // below 0.7, so its curve time truncates to 699, still before the keyframe at 700.
  for (float x : {0.0f, 0.3f, 0.45f, 0.7f, 1.0f, 1.5f}) {
    // GetParamValueFloat reads the locked block like ReadParamFloat.
#if defined(_WIN32)
    const void* locked = GlobalLock(static_cast<HGLOBAL>(block));
#else
    const void* locked = native_memory::DataOf(native_memory::FromHandle(block));
#endif
    ASSERT_EQ(host.getParamValueFloat(1, x, locked, &viaHost), 1);
#if defined(_WIN32)
    GlobalUnlock(static_cast<HGLOBAL>(block));
#endif
    ASSERT_EQ(ReadParamFloat(1, x, {bytes.data(), bytes.size()}, &viaReader), 1);
    // Compared without a tolerance: host and reader must agree on the exact float.
    EXPECT_EQ(viaHost, viaReader) << x;
  }
  EXPECT_EQ(host.getParamValueFloat(1, 0.5f, nullptr, &viaHost), 0);
}

TEST_F(HostLibraryTest, DialogFailureLeavesTheHandle) {
  host.setDialogResult(1);
  block = reinterpret_cast<MemoryHandle>(0x77);
  EXPECT_EQ(host.setParamsDialog(table.count, table.minValues, table.maxValues, table.startValues,
                                 table.endValues, table.names, table.flags, "notice", "title", &block),
            1);
  EXPECT_EQ(block, reinterpret_cast<MemoryHandle>(0x77));
  // The made-up handle was never allocated, so it must not reach freeParamBlock in TearDown.
  block = nullptr;
}

TEST(FillField, RebuildsTheOtherFieldFromItsNeighbours) {
  auto& host = HostLibrary::Get();
  host.Reset();
  const Pixel r0 = MakePixel(0, 0, 0, 0), r1 = MakePixel(10, 10, 10, 10), r2 = MakePixel(255, 101, 20, 3),
              r3 = MakePixel(1, 2, 3, 4), r4 = MakePixel(9, 9, 9, 9);
  // Each channel is averaged on its own: 0 and 255 give 127.5, so 128, 0 and 101 give 50.5, so 51,
  // and 0 and 3 give 1.5, so 2.
  const Pixel mean02 = MakePixel(128, 51, 10, 2);  // half up
  const Pixel mean24 = MakePixel(132, 55, 15, 6);
  const Pixel mean13 = MakePixel(6, 6, 7, 7);
  // Counting rows from 0, field 1 rebuilds the odd rows from the even ones and field 2 the even
  // rows from the odd ones. A row with a neighbour on one side only copies it, as rows 0 and 4 do
  // for field 2.
  struct Case {
    int32_t field, height;
    std::vector<Pixel> in, out;
  } cases[] = {
      {1, 5, {r0, r1, r2, r3, r4}, {r0, mean02, r2, mean24, r4}},
      {1, 4, {r0, r1, r2, r3}, {r0, mean02, r2, r2}},  // last row copies its only neighbour
      {2, 5, {r0, r1, r2, r3, r4}, {r1, r1, mean13, r3, r3}},
      {2, 1, {r2}, {r2}},  // no row of field 2 to build from
      {1, 1, {r2}, {r2}},
  };
  for (auto& c : cases) {
    std::vector<Pixel> frame = c.in;
    host.fillField(frame.data(), 1, c.height, c.field);
    EXPECT_EQ(frame, c.out) << "field " << c.field << " height " << c.height;
  }
  int32_t fields[8] = {};
  // The return value is the number of calls since Reset, here one for each case. It is not limited
  // by the array: the later check expects 12 with room for only 8.
  EXPECT_EQ(host.fillFieldHistory(fields, 8), 5);
  EXPECT_EQ(fields[2], 2);
  // Nothing to do: no rows, no columns, no buffer or no such field. A frame
  // of rows 0 and 2 around row 1 would have row 1 rebuilt, and is not.
  const std::vector<Pixel> untouched = {r0, r1, r2};
  struct Empty {
    int32_t width, height, field;
  } empties[] = {{1, 0, 1}, {0, 3, 1}, {-1, 3, 1}, {1, -3, 1}, {1, 3, 0}, {1, 3, 3}};
  for (const Empty& e : empties) {
    std::vector<Pixel> frame = untouched;
    host.fillField(frame.data(), e.width, e.height, e.field);
    EXPECT_EQ(frame, untouched) << e.width << " x " << e.height << " field " << e.field;
  }
  host.fillField(nullptr, 1, 3, 1);
  EXPECT_EQ(host.fillFieldHistory(fields, 8), 5 + 7);  // every call is recorded, even those with nothing to do
}

TEST(CallbackLookup, KnowsTheHostFunctionsByName) {
  auto& host = HostLibrary::Get();
  EXPECT_EQ(host.getCallBackProcAddress("SetParamsDialog"), reinterpret_cast<void*>(host.setParamsDialog));
  EXPECT_EQ(host.getCallBackProcAddress("GetParamValueFloat"), reinterpret_cast<void*>(host.getParamValueFloat));
  EXPECT_EQ(host.getCallBackProcAddress("FillField"), reinterpret_cast<void*>(host.fillField));
  EXPECT_NE(host.getCallBackProcAddress("ProgressIndicate"), nullptr);
  EXPECT_NE(host.getCallBackProcAddress("TestAbort"), nullptr);
  // Names are matched with their case, so the lower-case spelling finds nothing.
  EXPECT_EQ(host.getCallBackProcAddress("testabort"), nullptr);
  EXPECT_EQ(host.getCallBackProcAddress("HostSetKeyframes"), nullptr);  // the host program's, not the plug-ins'
  EXPECT_EQ(host.getCallBackProcAddress(nullptr), nullptr);
}

}  // namespace
