// The test hooks of moravel_dive_faults: chosen calls fail with a chosen code and leave no
// trace; calls are counted; an instance's live image buffers can be counted.
#include "dive/dive_faults.h"
#include "dive_fixture.h"

namespace {

// Each test arms a failure, makes the DIVE calls it should hit, then checks the returned code, the
// outputs and the call counters. The hooks take an operation and no instance handle, so their
// state is shared by the tests, and resetting it both before and after each one keeps leftover
// faults and counts from spilling over.
class DiveFaults : public ::testing::Test {
 protected:
  void SetUp() override { dive_faults_reset(); }
  void TearDown() override { dive_faults_reset(); }
};

TEST_F(DiveFaults, QueryAndOpenFailOnceWithTheGivenCode) {
  DIVE_CAPS caps{};
  caps.ulStructLen = sizeof caps;
  dive_fault_inject(DIVE_OP_QUERY_CAPS, 0x4711);
  EXPECT_EQ(DiveQueryCaps(&caps, DIVE_BUFFER_SCREEN), 0x4711u);
  EXPECT_EQ(caps.ulDepth, 0u);  // untouched
  EXPECT_EQ(DiveQueryCaps(&caps, DIVE_BUFFER_SCREEN), DIVE_SUCCESS);

  HDIVE h = 0;
  dive_fault_inject(DIVE_OP_OPEN, DIVE_ERR_TOO_MANY_INSTANCES);
  EXPECT_EQ(DiveOpen(&h, FALSE, nullptr), DIVE_ERR_TOO_MANY_INSTANCES);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(DiveOpen(&h, FALSE, nullptr), DIVE_SUCCESS);
  // The failed call counts as well as the one that succeeds, which makes two.
  EXPECT_EQ(dive_fault_calls(DIVE_OP_OPEN), 2);
  EXPECT_EQ(dive_fault_calls(DIVE_OP_QUERY_CAPS), 2);
  EXPECT_EQ(DiveClose(h), DIVE_SUCCESS);
  // A closed handle gives -1, distinct from the 0 of an open instance without buffers.
  EXPECT_EQ(dive_image_buffer_count(h), -1);
}

TEST_F(DiveFaults, TheSecondAllocationFailsAfterASkip) {
  HDIVE h = 0;
  ASSERT_EQ(DiveOpen(&h, FALSE, nullptr), DIVE_SUCCESS);
  // The last argument lets one call through, so the first allocation works and the second fails.
  dive_fault_inject(DIVE_OP_ALLOC_IMAGE_BUFFER, DIVE_ERR_ALLOCATION_ERROR, 1);
  ULONG first = 0, second = 0;
  EXPECT_EQ(DiveAllocImageBuffer(h, &first, FOURCC_R565, 8, 8, 0, nullptr), DIVE_SUCCESS);
  EXPECT_EQ(DiveAllocImageBuffer(h, &second, FOURCC_SCRN, 8, 8, 0, nullptr),
            DIVE_ERR_ALLOCATION_ERROR);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(dive_image_buffer_count(h), 1);
  EXPECT_EQ(DiveFreeImageBuffer(h, first), DIVE_SUCCESS);
  EXPECT_EQ(dive_image_buffer_count(h), 0);
  EXPECT_EQ(dive_fault_calls(DIVE_OP_ALLOC_IMAGE_BUFFER), 2);
  EXPECT_EQ(dive_fault_calls(DIVE_OP_FREE_IMAGE_BUFFER), 1);
  EXPECT_EQ(DiveClose(h), DIVE_SUCCESS);
}

TEST_F(DiveFaults, ResetForgetsPendingFaults) {
  HDIVE h = 0;
  ASSERT_EQ(DiveOpen(&h, FALSE, nullptr), DIVE_SUCCESS);
  dive_fault_inject(DIVE_OP_BLIT_IMAGE, 99);
  // With a skip of 2 this fault would hit the third set-up call, hence three calls below.
  dive_fault_inject(DIVE_OP_SETUP_BLITTER, 98, 2);
  dive_faults_reset();
  // Nothing has been set up yet, so DIVE's own error appears instead of 99.
  EXPECT_EQ(DiveBlitImage(h, 1, 2), DIVE_ERR_BLITTER_NOT_SETUP);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DiveSetupBlitter(h, nullptr), DIVE_SUCCESS);
  EXPECT_EQ(DiveClose(h), DIVE_SUCCESS);
}

}  // namespace
