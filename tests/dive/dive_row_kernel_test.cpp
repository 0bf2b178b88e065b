// The BGR3 to R565 row kernel (the one every 24-bit frame takes to a 16-bit screen, with
// vector paths of sixteen and eight pixels a step) against a straightforward reference, at
// every processor level this machine has, for every piece length and start that exercises
// the vector steps and the scalar end. The source row is a heap block of exactly its
// pixels, so any read past it is a sanitizer report.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dive/formats.h"
#include "kernel_levels.h"

namespace {

class RowKernel : public ::testing::TestWithParam<kernel_level> {};

TEST_P(RowKernel, Bgr3ToR565MatchesTheReferenceForEveryLengthAndStart) {
  level_scope level(GetParam().mask);
  EXPECT_EQ(kernel_cpu_features(), GetParam().mask);
  row_kernel kernel = kernel_for(FMT_BGR3, FMT_R565, false);
  ASSERT_NE(kernel, nullptr);
  kernel_ctx ctx{};
  for (int32_t first = 0; first < 4; ++first) {
    for (int32_t count = 0; count <= 80; ++count) {
      SCOPED_TRACE(::testing::Message() << "first " << first << " count " << count);
      const int32_t width = first + count;
      std::vector<uint8_t> row(size_t(3 * width));
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 37 + 11 + (i >> 3) * 101);
      std::vector<uint8_t> out(size_t(2 * count) + 2, 0xEE);
      kernel(row_args{row.data(), out.data(), nullptr, first, count, 0, &ctx});
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = row.data() + 3 * (first + i);
        uint32_t want = uint32_t(p[2] >> 3) << 11 | uint32_t(p[1] >> 2) << 5 | uint32_t(p[0] >> 3);
        uint32_t got = uint32_t(out[size_t(2 * i)]) | uint32_t(out[size_t(2 * i + 1)]) << 8;
        ASSERT_EQ(got, want) << "pixel " << i;
      }
      EXPECT_EQ(out[size_t(2 * count)], 0xEE);  // nothing written past the piece
      EXPECT_EQ(out[size_t(2 * count) + 1], 0xEE);
    }
  }
}

// Each level is a different kernel: a mask that did not reach the choice would test the
// same one three times.
TEST(RowKernelLevels, EachLevelChoosesItsOwnKernel) {
  std::vector<row_kernel> chosen;
  for (const kernel_level& l : kernel_levels()) {
    level_scope level(l.mask);
    row_kernel k = kernel_for(FMT_BGR3, FMT_R565, false);
    for (row_kernel other : chosen) EXPECT_NE(k, other) << l.name;
    chosen.push_back(k);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RowKernel, ::testing::ValuesIn(kernel_levels()),
                         [](const ::testing::TestParamInfo<kernel_level>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
