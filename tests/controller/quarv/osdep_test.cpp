// The OS-dependency layer: argument checks of the allocators, copies and fills by direction, and
// the debug print's cut.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module5/quarv_osdep.h"
#include "tests/controller/quarv/quarv_board.h"

namespace {

using quarv_test::QuarvBoard;
using quarv_test::QuarvIni;

// Checks the allocator refusals: size 0, a null record, a 2^32 size and a record without an
// adapter handle. One DMA and one virtual allocation succeed and are freed.
TEST(QuarvOsdepTest, AllocatorsRefuseWhatTheyCannotServe) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  quarv_hw *hw = board.hw.get();
  quarv_dma_mem dma = {};
  EXPECT_EQ(quarv_osdep_alloc_dma_mem(hw, &dma, QUARV_MEM_TYPE_ADMIN_QUEUE, 0, 4096), QUARV_ERR_PARAM);
  // A refused request leaves the caller's record untouched.
  EXPECT_EQ(dma.va, nullptr) << "nothing allocated";
  EXPECT_EQ(quarv_osdep_alloc_dma_mem(hw, nullptr, QUARV_MEM_TYPE_ADMIN_QUEUE, 64, 4096), QUARV_ERR_PARAM);
  EXPECT_EQ(quarv_osdep_alloc_dma_mem(hw, &dma, QUARV_MEM_TYPE_ADMIN_QUEUE, 1ull << 32, 4096), QUARV_ERR_PARAM)
      << "a size the library's 32-bit call cannot take";
  // A size that is not a multiple of the alignment is accepted and kept as asked (100), while the
  // address is 4096-aligned.
  ASSERT_EQ(quarv_osdep_alloc_dma_mem(hw, &dma, QUARV_MEM_TYPE_PD_PAGE, 100, 4096), QUARV_SUCCESS);
  EXPECT_EQ(dma.size, 100u);
  EXPECT_EQ(dma.pa % 4096, 0u);
  // The simulated machine maps DMA memory one to one, so the virtual address equals the physical
  // one.
  EXPECT_EQ((uint64_t)(uintptr_t)dma.va, dma.pa) << "identity mapped";
  EXPECT_EQ(quarv_osdep_free_dma_mem(hw, &dma), QUARV_SUCCESS);
  // Freeing clears va in the record.
  EXPECT_EQ(dma.va, nullptr);

  quarv_virt_mem virt = {};
  EXPECT_EQ(quarv_osdep_alloc_virt_mem(hw, &virt, 0), QUARV_ERR_PARAM);
  ASSERT_EQ(quarv_osdep_alloc_virt_mem(hw, &virt, 24), QUARV_SUCCESS);
  EXPECT_EQ(virt.size, 24u);
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(((uint8_t *)virt.va)[i], 0) << "zeroed";
  EXPECT_EQ(quarv_osdep_free_virt_mem(hw, nullptr), QUARV_ERR_PARAM);
  // The virtual free takes the address of the va pointer and sets it to null.
  EXPECT_EQ(quarv_osdep_free_virt_mem(hw, &virt.va), QUARV_SUCCESS);
  EXPECT_EQ(virt.va, nullptr);

  // A zero-filled record has no adapter handle, and every allocator and free call refuses it.
  quarv_hw no_handle{};
  EXPECT_EQ(quarv_osdep_alloc_dma_mem(&no_handle, &dma, 0, 64, 0), QUARV_ERR_PARAM);
  EXPECT_EQ(quarv_osdep_alloc_virt_mem(&no_handle, &virt, 64), QUARV_ERR_PARAM);
  EXPECT_EQ(quarv_osdep_free_dma_mem(&no_handle, &dma), QUARV_ERR_PARAM);
  EXPECT_EQ(quarv_osdep_free_virt_mem(&no_handle, &virt.va), QUARV_ERR_PARAM);
}

// The first four directions all copy. Only the two host-side sources fill; DMA_TO_HOST and
// DMA_TO_DMA do not. Direction 4 does neither.
TEST(QuarvOsdepTest, CopiesAndFillsByDirection) {
  struct Case {
    uint32_t direction;
    bool copies, fills;
  } cases[] = {{QUARV_HOST_TO_HOST, true, true},
               {QUARV_HOST_TO_DMA, true, true},
               {QUARV_DMA_TO_HOST, true, false},
               {QUARV_DMA_TO_DMA, true, false},
               {4, false, false}};
  for (const Case &c : cases) {
    uint8_t source[4] = {1, 2, 3, 4}, destination[4] = {};
    quarv_memcpy(destination, source, sizeof(source), c.direction);
    EXPECT_EQ(destination[3], c.copies ? 4 : 0) << c.direction;
    quarv_memset(destination, 0x5A, 2, c.direction);
    // When no fill happens, byte 0 keeps the copied 1, or 0 if nothing was copied.
    EXPECT_EQ(destination[0], c.fills ? 0x5A : (c.copies ? 1 : 0)) << c.direction;
  }
  uint8_t overlapping[6] = {1, 2, 3, 4, 5, 6};
  // An overlapping copy one byte forward must read each source byte before overwriting it, as
  // memmove does.
  quarv_memcpy(overlapping + 1, overlapping, 5, QUARV_HOST_TO_HOST);
  EXPECT_EQ(overlapping[5], 5) << "overlap-safe";
  // Null destinations are passed only to show that neither call crashes.
  quarv_memcpy(nullptr, overlapping, 1, QUARV_HOST_TO_HOST);
  quarv_memset(nullptr, 0, 1, QUARV_HOST_TO_HOST);
}

TEST(QuarvOsdepTest, DebugPrintCutsAtItsBuffer) {
  QuarvBoard board(QuarvIni());
  ASSERT_TRUE(board.ok()) << board.error();
  quarv_lock lock;
  quarv_init_lock(&lock);
  quarv_acquire_lock(&lock);
  quarv_release_lock(&lock);
  quarv_destroy_lock(&lock);
  const std::string long_text(600, 'x');
  // The output is 600 x's between '<' and '>', well past the print buffer.
  quarv_debug_print(board.hw.get(), 0, "<%s>", long_text.c_str());
  std::string log = board.Printed();
  size_t at = log.find('<');
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.find('>', at), std::string::npos);
  // The distance counts the '<' plus the x's that survive, so 510 of the 600 are kept and the '>'
  // is lost.
  EXPECT_EQ(log.find_first_not_of('x', at + 1) - at, QUARV_DEBUG_PRINT_BUFFER - 1) << "511 characters are kept";
}

}  // namespace
