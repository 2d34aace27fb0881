/*
 * Reads and writes PHY registers through the controller's MDIC, I2CCMD, SIRL and mPHY registers.
 * The family helpers route each access through Cycle, which runs one MDIC cycle, after taking the
 * PHY semaphore and, where the register is paged, writing a page select. Several paths change
 * hw->phy.addr, so after a call hw holds the address the last cycle used. Where a page select is
 * needed, it and the data cycle happen under a single acquire and release. The locked and page_set
 * flags tell a helper that the caller has already done those steps.
 */
#include "controller/gavra/gavra_phy_access.h"

#include "controller/gavra/gavra_osdep.h"
#include "controller/gavra/gavra_regs.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"

namespace {

// Failure lines go out under GAVRA_DEBUG_MASK_FAILURE, so they print independently of the paged
// routines' progress lines.
#define GAVRA_FAIL(...) AdlDebugPrint(GAVRA_DEBUG_MASK_FAILURE, __VA_ARGS__)
// Progress lines of the paged routines.
#define GAVRA_DEBUG_MASK_PHY_TRACE 0x80u

// One management-bus cycle. A register number above 31 would spill into the PHY-address and
// opcode fields and reach another register or another PHY, so it is refused before the bus is
// touched.
int32_t MdicCycle(gavra_hw *hw, const char *name, uint32_t offset, uint32_t command, bool write, uint16_t *data) {
  if (offset > GAVRA_MAX_PHY_REG_ADDRESS) {
    GAVRA_FAIL("%s: PHY register %lu is out of range\n", name, (unsigned long)offset);
    return GAVRA_ERR_PHY;
  }
  // The command already carries the opcode and, for a write, the 16 data bits; the checked
  // register number and the PHY chosen by hw->phy.addr are ORed in.
  command |= offset << GAVRA_MDIC_REG_SHIFT | hw->phy.addr << GAVRA_MDIC_PHY_SHIFT;
  gavra_write_reg(hw, GAVRA_MDIC, command);
  // Early gvqu revisions, those at or below GAVRA_MDIC_GVQU_EARLY_REVISION, get an extra wait
  // before polling begins.
  if (hw->phy.type == gavra_phy_gvqu && hw->revision_id <= GAVRA_MDIC_GVQU_EARLY_REVISION)
    AdlOsDelayMilliseconds(GAVRA_MDIC_GVQU_EARLY_MS);
  uint32_t mdic = 0;
  // Polls up to GAVRA_MDIC_POLLS times with a GAVRA_MDIC_POLL_US wait before each read, so even
  // the first read comes after one delay; mdic keeps the last value read.
  for (uint32_t i = 0; i < GAVRA_MDIC_POLLS; i++) {
    AdlOsDelayMicroseconds(GAVRA_MDIC_POLL_US);
    mdic = gavra_read_reg(hw, GAVRA_MDIC);
    if (mdic & GAVRA_MDIC_READY) break;
  }
  const char *kind = write ? "Write" : "Read";
  // Ready is tested before the error bit, so a timed-out cycle is reported as not completed even
  // if its error bit happens to be set.
  if (!(mdic & GAVRA_MDIC_READY)) {
    GAVRA_FAIL("%s: MDI %s did not complete\n", name, kind);
    return GAVRA_ERR_PHY;
  }
  if (mdic & GAVRA_MDIC_ERROR) {
    GAVRA_FAIL("%s: MDI Error\n", name);
    return GAVRA_ERR_PHY;
  }
  // The controller echoes the register number; a mismatch means the answer is not for this
  // request, so its data is never stored.
  uint32_t answered = (mdic & GAVRA_MDIC_REG_MASK) >> GAVRA_MDIC_REG_SHIFT;
  if (answered != offset) {
    GAVRA_FAIL("%s: MDI %s offset error - requested %d, returned %d\n", name, kind, (int)offset, (int)answered);
    return GAVRA_ERR_PHY;
  }
  // Only reads store data, taken from the low 16 bits; writes pass nullptr and never reach this
  // store.
  if (!write) *data = (uint16_t)(mdic & GAVRA_MDIC_DATA_MASK);
  // The sxblan settle wait follows only a successful cycle; every failure above returns without
  // it.
  if (hw->mac.type == gavra_sxblan) AdlOsDelayMicroseconds(GAVRA_MDIC_SXBLAN_SETTLE_US);
  return GAVRA_SUCCESS;
}

// Returns the last I2CCMD value read whether or not ready was seen; I2cJudge decides success from
// that value.
uint32_t I2cPoll(gavra_hw *hw) {
  uint32_t i2ccmd = 0;
  for (uint32_t i = 0; i < GAVRA_I2CCMD_POLLS; i++) {
    AdlOsDelayMicroseconds(GAVRA_I2CCMD_POLL_US);
    i2ccmd = gavra_read_reg(hw, GAVRA_I2CCMD);
    if (i2ccmd & GAVRA_I2CCMD_READY) break;
  }
  return i2ccmd;
}

// As with MDIC, a missing ready bit is reported before the error bit is looked at.
int32_t I2cJudge(const char *name, uint32_t i2ccmd, bool write) {
  if (!(i2ccmd & GAVRA_I2CCMD_READY)) {
    GAVRA_FAIL("%s: I2CCMD %s did not complete\n", name, write ? "Write" : "Read");
    return GAVRA_ERR_PHY;
  }
  if (i2ccmd & GAVRA_I2CCMD_ERROR) {
    GAVRA_FAIL("%s: I2CCMD Error bit set\n", name);
    return GAVRA_ERR_PHY;
  }
  return GAVRA_SUCCESS;
}

#define GAVRA_BITS_PER_BYTE 8
// The I2C port carries a PHY register's bytes the other way round.
uint16_t SwapBytes(uint16_t value) {
  return (uint16_t)((value >> GAVRA_BITS_PER_BYTE) | (value << GAVRA_BITS_PER_BYTE));
}

// The acquire of the routines that go on without a semaphore routine: false when there is none.
bool NoSemaphore(gavra_hw *hw) { return hw->phy.ops.acquire == nullptr; }

// A missing release routine is simply skipped, but Acquire calls acquire with no such test, so
// callers that reach Acquire without NoSemaphore need acquire to be set.
void Release(gavra_hw *hw) {
  if (hw->phy.ops.release != nullptr) hw->phy.ops.release(hw);
}

int32_t Acquire(gavra_hw *hw) { return hw->phy.ops.acquire(hw); }

// For a write it sends *data, so data must point at the value to write even when read is false.
int32_t Cycle(gavra_hw *hw, uint32_t reg, uint16_t *data, bool read) {
  return read ? gavra_read_phy_reg_mdic(hw, reg, data) : gavra_write_phy_reg_mdic(hw, reg, *data);
}

// M88 PHYs are not paged: only the low register bits go on the bus, inside one acquire and
// release. Without an acquire routine it returns success and touches nothing.
int32_t M88Access(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read) {
  if (NoSemaphore(hw)) return GAVRA_SUCCESS;
  int32_t status = Acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = Cycle(hw, offset & GAVRA_PHY_REG_MASK, data, read);
  Release(hw);
  return status;
}

// locked means the caller already holds the semaphore, so both acquire and release are skipped.
// Offsets above GAVRA_PHY_PAGED_ABOVE first write the whole offset to the page-select register,
// then cycle the low bits. A failed page write skips the cycle, though release still happens.
int32_t YopaAccess(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read, bool locked) {
  int32_t status;
  if (!locked) {
    if (NoSemaphore(hw)) return GAVRA_SUCCESS;
    status = Acquire(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  status = GAVRA_SUCCESS;
  if (offset > GAVRA_PHY_PAGED_ABOVE) status = gavra_write_phy_reg_mdic(hw, GAVRA_PHY_PAGE_SELECT, (uint16_t)offset);
  if (status == GAVRA_SUCCESS) status = Cycle(hw, offset & GAVRA_PHY_REG_MASK, data, read);
  if (!locked) Release(hw);
  return status;
}

// Takes the page from the offset's high bits. The wakeup page goes through the wakeup path; any
// other page sets hw->phy.addr and, when paged, writes a page select before the cycle. With
// second, the page is masked with GAVRA_PHY_YOXI_PAGE_MASK and the high-pages address is always
// used.
int32_t YoruAccess(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read, bool second) {
  int32_t status = Acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  uint32_t page = offset >> GAVRA_PHY_PAGE_SHIFT;
  if (second) page &= GAVRA_PHY_YOXI_PAGE_MASK;
  if (page == GAVRA_WAKEUP_PAGE) {
    // page_set is false here, so the wakeup path opens and restores wakeup access itself under the
    // semaphore this function took.
    status = gavra_access_phy_wakeup_reg_yoru(hw, offset, data, read, false);
  } else {
    hw->phy.addr = second ? GAVRA_PHY_ADDR_HIGH_PAGES : gavra_get_phy_addr_for_yoru_page(page, offset);
    if (offset > GAVRA_PHY_PAGED_ABOVE) {
      // At the high-pages address the page goes shifted into GAVRA_PHY_PAGE_SELECT; otherwise the
      // bare page goes to the plain page-select register. second always takes the plain form.
      if (!second && hw->phy.addr == GAVRA_PHY_ADDR_HIGH_PAGES)
        status = gavra_write_phy_reg_mdic(hw, GAVRA_PHY_PAGE_SELECT, (uint16_t)(page << GAVRA_PHY_PAGE_SHIFT));
      else
        status = gavra_write_phy_reg_mdic(hw, GAVRA_PHY_PAGE_SELECT_PLAIN, (uint16_t)page);
    }
    if (status == GAVRA_SUCCESS) status = Cycle(hw, offset & GAVRA_PHY_REG_MASK, data, read);
  }
  Release(hw);
  return status;
}

// Keeps the offset's low register bits and brings down the bits GAVRA_PHY_UPPER_REG_SHIFT higher,
// masked to land above the low field. YoxiAccess compares this combined value with
// GAVRA_PHY_PAGED_ABOVE.
uint16_t FullRegister(uint32_t offset) {
  return (uint16_t)((offset & GAVRA_PHY_REG_MASK) | ((offset >> GAVRA_PHY_UPPER_REG_SHIFT) & ~GAVRA_PHY_REG_MASK));
}

// locked skips acquire and release. page_set skips the page select, the early-gvra power-down step
// and, on the wakeup page, the enable and restore of wakeup access.
int32_t YoxiAccess(gavra_hw *hw, const char *name, uint32_t offset, uint16_t *data, bool read, bool locked,
                   bool page_set) {
  uint32_t page = (offset >> GAVRA_PHY_PAGE_SHIFT) & GAVRA_PHY_YOXI_PAGE_MASK;
  uint16_t reg = FullRegister(offset);
  // hw->phy.addr is set before the semaphore is taken, and set again after gavra_set_page_yopa
  // moves it to the high-pages address.
  uint32_t phy_addr = gavra_get_phy_addr_for_yoxi_page(page);
  hw->phy.addr = phy_addr;
  int32_t status;
  if (!locked) {
    status = Acquire(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  // Wakeup and debug pages skip the page-select path; the debug range is reached through the
  // address and data port pair instead.
  if (page == GAVRA_WAKEUP_PAGE) {
    status = gavra_access_phy_wakeup_reg_yoru(hw, offset, data, read, page_set);
  } else if (page >= GAVRA_DEBUG_FIRST_PAGE && page <= GAVRA_DEBUG_LAST_PAGE) {
    status = gavra_access_phy_debug_regs_yoxi(hw, offset, data, read);
  } else {
    if (!page_set) {
      // Page GAVRA_PHY_FIRST_ADDR_PAGE is reached through its own PHY address, so it goes to the
      // page register as page 0.
      if (page == GAVRA_PHY_FIRST_ADDR_PAGE) page = 0;
      // Powering the early gvra PHY down needs a debug register set first.
      if (!read && hw->phy.type == gavra_phy_gvra && hw->phy.revision >= 1 && hw->phy.addr == GAVRA_DEBUG_PHY_ADDR &&
          (reg & GAVRA_PHY_REG_MASK) == GAVRA_PHY_CONTROL_REG && (*data & GAVRA_PHY_CONTROL_POWER_DOWN)) {
        uint16_t value = GAVRA_DEBUG_POWER_DOWN_VALUE;
        status = gavra_access_phy_debug_regs_yoxi(hw, GAVRA_DEBUG_POWER_DOWN_REG, &value, false);
        // The early exits release the semaphore only when this call took it, matching the release
        // at the end.
        if (status != GAVRA_SUCCESS) {
          if (!locked) Release(hw);
          return status;
        }
      }
      // A page select is written only for combined registers above the paged limit; lower
      // registers are reached without one.
      if (reg > GAVRA_PHY_PAGED_ABOVE) {
        status = gavra_set_page_yopa(hw, (uint16_t)(page << GAVRA_PHY_PAGE_SHIFT));
        // gavra_set_page_yopa left phy.addr at the high-pages address; the page's own address is
        // put back before the data cycle, even on failure.
        hw->phy.addr = phy_addr;
        if (status != GAVRA_SUCCESS) {
          if (!locked) Release(hw);
          return status;
        }
      }
    }
    AdlDebugPrint(GAVRA_DEBUG_MASK_PHY_TRACE, "%s: %s PHY page %d (or 0x%x shifted) reg 0x%x\n", name,
                  read ? "reading" : "writing", (int)page, (unsigned)(page << GAVRA_PHY_PAGE_SHIFT), (unsigned)reg);
    // Only the low register bits of reg go on the bus in the data cycle.
    status = Cycle(hw, reg & GAVRA_PHY_REG_MASK, data, read);
  }
  if (!locked) Release(hw);
  return status;
}

// Yoqz splits the offset with its own shift and mask. The high part always goes to the plain
// page-select register, even when it is 0, and then the low part is cycled.
int32_t YoqzAccess(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read) {
  int32_t status = Acquire(hw);
  if (status != GAVRA_SUCCESS) return status;
  status = gavra_write_phy_reg_mdic(hw, GAVRA_PHY_PAGE_SELECT_PLAIN, (uint16_t)(offset >> GAVRA_PHY_YOQZ_PAGE_SHIFT));
  if (status == GAVRA_SUCCESS) status = Cycle(hw, offset & GAVRA_PHY_YOQZ_REG_MASK, data, read);
  Release(hw);
  return status;
}

// Waits for the busy bit to clear before each step and enables access first if it is disabled.
// After the data step, the control register is written with only GAVRA_MPHY_DIS_ACCESS, whether or
// not this call enabled access.
int32_t MphyAccess(gavra_hw *hw, uint32_t address, uint32_t *data, bool read) {
  if (!gavra_is_mphy_ready(hw)) return GAVRA_ERR_PHY;
  uint32_t control = gavra_read_reg(hw, GAVRA_MPHY_ADDR_CTRL);
  bool opened = false;
  if (control & GAVRA_MPHY_DIS_ACCESS) {
    if (!gavra_is_mphy_ready(hw)) return GAVRA_ERR_PHY;
    control |= GAVRA_MPHY_ENABLE_ACCESS;
    gavra_write_reg(hw, GAVRA_MPHY_ADDR_CTRL, control);
    opened = true;
  }
  if (!gavra_is_mphy_ready(hw)) return GAVRA_ERR_PHY;
  // The address is ORed into the control word that still holds the enable bit, so access stays
  // open for the data step.
  gavra_write_reg(hw, GAVRA_MPHY_ADDR_CTRL, control | (address & GAVRA_MPHY_ADDRESS_MASK));
  if (!gavra_is_mphy_ready(hw)) return GAVRA_ERR_PHY;
  if (read)
    *data = gavra_read_reg(hw, GAVRA_MPHY_DATA);
  else
    gavra_write_reg(hw, GAVRA_MPHY_DATA, *data);
  // The extra busy wait before closing happens only when this call opened access.
  if (opened && !gavra_is_mphy_ready(hw)) return GAVRA_ERR_PHY;
  gavra_write_reg(hw, GAVRA_MPHY_ADDR_CTRL, GAVRA_MPHY_DIS_ACCESS);
  return GAVRA_SUCCESS;
}

}  // namespace

// A read command carries no data; the value comes back in MdicCycle's last read of MDIC.
int32_t gavra_read_phy_reg_mdic(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return MdicCycle(hw, __func__, offset, GAVRA_MDIC_OP_READ, false, data);
}

int32_t gavra_write_phy_reg_mdic(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  // The write data sits in the command's low 16 bits, beside the write opcode.
  return MdicCycle(hw, __func__, offset, data | GAVRA_MDIC_OP_WRITE, true, nullptr);
}

// The answer's low 16 bits come back byte-swapped and are swapped back into data.
int32_t gavra_read_phy_reg_i2c(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  gavra_write_reg(
      hw, GAVRA_I2CCMD,
      offset << GAVRA_I2CCMD_REG_ADDR_SHIFT | hw->phy.addr << GAVRA_I2CCMD_PHY_ADDR_SHIFT | GAVRA_I2CCMD_OPCODE_READ);
  uint32_t i2ccmd = I2cPoll(hw);
  int32_t status = I2cJudge(__func__, i2ccmd, false);
  if (status != GAVRA_SUCCESS) return status;
  *data = SwapBytes((uint16_t)i2ccmd);
  return GAVRA_SUCCESS;
}

int32_t gavra_write_phy_reg_i2c(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  // PHY address 0 and any address above GAVRA_I2CCMD_PHY_ADDR_MAX are refused before I2CCMD is
  // written.
  if (hw->phy.addr == 0 || hw->phy.addr > GAVRA_I2CCMD_PHY_ADDR_MAX) {
    GAVRA_FAIL("%s: PHY I2C Address %d is out of range.\n", __func__, (int)hw->phy.addr);
    return GAVRA_ERR_CONFIG;
  }
  gavra_write_reg(
      hw, GAVRA_I2CCMD,
      offset << GAVRA_I2CCMD_REG_ADDR_SHIFT | hw->phy.addr << GAVRA_I2CCMD_PHY_ADDR_SHIFT | SwapBytes(data));
  return I2cJudge(__func__, I2cPoll(hw), true);
}

// SFP reads carry no PHY address; the byte is the low 8 bits of the answer.
int32_t gavra_read_sfp_data_byte(gavra_hw *hw, uint16_t offset, uint8_t *data) {
  GAVRA_TRACE_ENTRY();
  if (offset > GAVRA_I2CCMD_SFP_DATA_ADDR_MAX) {
    GAVRA_FAIL("%s: I2CCMD command address exceeds upper limit\n", __func__);
    return GAVRA_ERR_PHY;
  }
  gavra_write_reg(hw, GAVRA_I2CCMD, (uint32_t)offset << GAVRA_I2CCMD_REG_ADDR_SHIFT | GAVRA_I2CCMD_OPCODE_READ);
  uint32_t i2ccmd = I2cPoll(hw);
  int32_t status = I2cJudge(__func__, i2ccmd, false);
  if (status != GAVRA_SUCCESS) return status;
  *data = (uint8_t)i2ccmd;
  return GAVRA_SUCCESS;
}

// Offsets above GAVRA_I2CCMD_SFP_DATA_ADDR_MAX are refused before the bus is touched.
int32_t gavra_write_sfp_data_byte(gavra_hw *hw, uint16_t offset, uint8_t data) {
  GAVRA_TRACE_ENTRY();
  if (offset > GAVRA_I2CCMD_SFP_DATA_ADDR_MAX) {
    GAVRA_FAIL("%s: I2CCMD command address exceeds upper limit\n", __func__);
    return GAVRA_ERR_PHY;
  }
  uint32_t command = (uint32_t)offset << GAVRA_I2CCMD_REG_ADDR_SHIFT | GAVRA_I2CCMD_OPCODE_READ;
  gavra_write_reg(hw, GAVRA_I2CCMD, command);
  uint32_t last = command;
  for (uint32_t i = 0; i < GAVRA_I2CCMD_POLLS; i++) {
    AdlOsDelayMicroseconds(GAVRA_I2CCMD_POLL_US);
    last = gavra_read_reg(hw, GAVRA_I2CCMD);
    if (!(last & GAVRA_I2CCMD_READY)) continue;
    if (!(last & GAVRA_I2CCMD_OPCODE_READ)) break;
    // The word holding the byte has been read: write it back with the new byte.
    last = (uint32_t)offset << GAVRA_I2CCMD_REG_ADDR_SHIFT | (last & GAVRA_I2CCMD_SFP_OTHER_BYTE) | data;
    gavra_write_reg(hw, GAVRA_I2CCMD, last);
  }
  // The last I2CCMD value read or written is judged; one without the ready bit is reported as not
  // completed.
  return I2cJudge(__func__, last, true);
}

// locked means the semaphore is already held. Otherwise, with no acquire routine the call returns
// success without reading, and data is left as passed.
int32_t __gavra_read_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked) {
  GAVRA_TRACE_ENTRY();
  if (!locked) {
    if (NoSemaphore(hw)) return GAVRA_SUCCESS;
    int32_t status = Acquire(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  gavra_write_reg(hw, GAVRA_SIRL,
                  ((offset << GAVRA_SIRL_ADDRESS_SHIFT) & GAVRA_SIRL_ADDRESS_MASK) | GAVRA_SIRL_READ_ENABLE);
  // The flush pushes the command out before the settle delay, so the following read of SIRL sees
  // this command's answer.
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(GAVRA_SIRL_SETTLE_US);
  *data = (uint16_t)(gavra_read_reg(hw, GAVRA_SIRL) & GAVRA_SIRL_DATA_MASK);
  if (!locked) Release(hw);
  return GAVRA_SUCCESS;
}

int32_t __gavra_write_sirl_reg(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked) {
  GAVRA_TRACE_ENTRY();
  if (!locked) {
    if (NoSemaphore(hw)) return GAVRA_SUCCESS;
    int32_t status = Acquire(hw);
    if (status != GAVRA_SUCCESS) return status;
  }
  gavra_write_reg(hw, GAVRA_SIRL, ((offset << GAVRA_SIRL_ADDRESS_SHIFT) & GAVRA_SIRL_ADDRESS_MASK) | data);
  gavra_write_flush(hw);
  AdlOsDelayMicroseconds(GAVRA_SIRL_SETTLE_US);
  if (!locked) Release(hw);
  return GAVRA_SUCCESS;
}

// The generic pair takes and releases the semaphore; the locked pair expects the caller to hold it
// already.
int32_t gavra_read_sirl_reg_generic(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_sirl_reg(hw, offset, data, false);
}

int32_t gavra_write_sirl_reg_generic(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_sirl_reg(hw, offset, data, false);
}

int32_t gavra_read_sirl_reg_locked(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_sirl_reg(hw, offset, data, true);
}

int32_t gavra_write_sirl_reg_locked(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_sirl_reg(hw, offset, data, true);
}

// Polls up to GAVRA_MPHY_READY_POLLS times and skips the wait after the last poll, so a PHY that
// stays busy costs one wait fewer than there are polls.
bool gavra_is_mphy_ready(gavra_hw *hw) {
  GAVRA_TRACE_ENTRY();
  for (uint32_t i = 0; i < GAVRA_MPHY_READY_POLLS; i++) {
    if (!(gavra_read_reg(hw, GAVRA_MPHY_ADDR_CTRL) & GAVRA_MPHY_BUSY)) return true;
    if (i + 1 < GAVRA_MPHY_READY_POLLS) AdlOsDelayMicroseconds(GAVRA_MPHY_BUSY_WAIT_US);
  }
  GAVRA_FAIL("%s: ERROR READING mPHY control register, phy is busy.\n", __func__);
  return false;
}

int32_t gavra_read_phy_reg_mphy(gavra_hw *hw, uint32_t address, uint32_t *data) {
  GAVRA_TRACE_ENTRY();
  return MphyAccess(hw, address, data, true);
}

int32_t gavra_write_phy_reg_mphy(gavra_hw *hw, uint32_t address, uint32_t data) {
  GAVRA_TRACE_ENTRY();
  return MphyAccess(hw, address, &data, false);
}

int32_t gavra_read_phy_reg_m88(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return M88Access(hw, offset, data, true);
}

int32_t gavra_write_phy_reg_m88(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return M88Access(hw, offset, &data, false);
}

// locked skips acquire and release; the plain and locked wrappers below choose it.
int32_t __gavra_read_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked) {
  GAVRA_TRACE_ENTRY();
  return YopaAccess(hw, offset, data, true, locked);
}

int32_t __gavra_write_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked) {
  GAVRA_TRACE_ENTRY();
  return YopaAccess(hw, offset, &data, false, locked);
}

int32_t gavra_read_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_phy_reg_yopa(hw, offset, data, false);
}

int32_t gavra_write_phy_reg_yopa(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_phy_reg_yopa(hw, offset, data, false);
}

int32_t gavra_read_phy_reg_locked_yopa(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_phy_reg_yopa(hw, offset, data, true);
}

int32_t gavra_write_phy_reg_locked_yopa(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_phy_reg_yopa(hw, offset, data, true);
}

int32_t gavra_set_page_yopa(gavra_hw *hw, uint16_t page) {
  GAVRA_TRACE_ENTRY();
  AdlDebugPrint(GAVRA_DEBUG_MASK_PHY_TRACE, "%s: Setting page 0x%x\n", __func__, (unsigned)page);
  // Page selection always uses the high-pages PHY address, and hw->phy.addr stays there
  // afterwards; callers that need another address must set it again.
  hw->phy.addr = GAVRA_PHY_ADDR_HIGH_PAGES;
  return gavra_write_phy_reg_mdic(hw, GAVRA_PHY_PAGE_SELECT, page);
}

int32_t gavra_read_phy_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return YoruAccess(hw, offset, data, true, false);
}

int32_t gavra_write_phy_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return YoruAccess(hw, offset, &data, false, false);
}

// The yoru2 pair passes second, which masks the page and always uses the high-pages address.
int32_t gavra_read_phy_reg_yoru2(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return YoruAccess(hw, offset, data, true, true);
}

int32_t gavra_write_phy_reg_yoru2(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return YoruAccess(hw, offset, &data, false, true);
}

// Pages from GAVRA_PHY_FIRST_ADDR_PAGE up use the high-pages address, and so do the port-control
// register on page 0 and the page-select register on any page. Everything else uses the low-pages
// address.
uint32_t gavra_get_phy_addr_for_yoru_page(uint32_t page, uint32_t reg) {
  GAVRA_TRACE_ENTRY();
  if (page >= GAVRA_PHY_FIRST_ADDR_PAGE || (page == 0 && reg == GAVRA_PHY_YORU_PORT_CTRL_REG) ||
      reg == GAVRA_PHY_PAGE_SELECT)
    return GAVRA_PHY_ADDR_HIGH_PAGES;
  return GAVRA_PHY_ADDR_LOW_PAGES;
}

uint32_t gavra_get_phy_addr_for_yoxi_page(uint32_t page) {
  GAVRA_TRACE_ENTRY();
  return page >= GAVRA_PHY_FIRST_ADDR_PAGE ? GAVRA_PHY_ADDR_HIGH_PAGES : GAVRA_PHY_ADDR_LOW_PAGES;
}

// Selects the port-control page and reads the wakeup control register into *saved. It writes that
// value back with the enable bit set and the host-clear bit cleared, then selects the wakeup page.
// It returns at the first failing step, and *saved is valid only once the read has succeeded.
int32_t gavra_enable_phy_wakeup_reg_access_yoru(gavra_hw *hw, uint16_t *saved) {
  GAVRA_TRACE_ENTRY();
  if (saved == nullptr) return GAVRA_ERR_PARAM;
  hw->phy.addr = GAVRA_PHY_ADDR_HIGH_PAGES;
  int32_t status = gavra_set_page_yopa(hw, (uint16_t)(GAVRA_PORT_CTRL_PAGE << GAVRA_PHY_PAGE_SHIFT));
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not set Port Control page\n", __func__);
    return status;
  }
  status = gavra_read_phy_reg_mdic(hw, GAVRA_WAKEUP_CTRL_REG, saved);
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not read PHY register %d.%d\n", __func__, (int)GAVRA_PORT_CTRL_PAGE,
               (int)GAVRA_WAKEUP_CTRL_REG);
    return status;
  }
  uint16_t open = (uint16_t)((*saved | GAVRA_WAKEUP_ENABLE) & ~GAVRA_WAKEUP_HOST_CLEAR);
  status = gavra_write_phy_reg_mdic(hw, GAVRA_WAKEUP_CTRL_REG, open);
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not write PHY register %d.%d\n", __func__, (int)GAVRA_PORT_CTRL_PAGE,
               (int)GAVRA_WAKEUP_CTRL_REG);
    return status;
  }
  return gavra_set_page_yopa(hw, (uint16_t)(GAVRA_WAKEUP_PAGE << GAVRA_PHY_PAGE_SHIFT));
}

// Writes *saved back into the wakeup control register, so the caller must pass the value saved by
// the enable routine. The port-control page stays selected afterwards.
int32_t gavra_disable_phy_wakeup_reg_access_yoru(gavra_hw *hw, uint16_t *saved) {
  GAVRA_TRACE_ENTRY();
  if (saved == nullptr) return GAVRA_ERR_PARAM;
  int32_t status = gavra_set_page_yopa(hw, (uint16_t)(GAVRA_PORT_CTRL_PAGE << GAVRA_PHY_PAGE_SHIFT));
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not set Port Control page\n", __func__);
    return status;
  }
  status = gavra_write_phy_reg_mdic(hw, GAVRA_WAKEUP_CTRL_REG, *saved);
  if (status != GAVRA_SUCCESS)
    GAVRA_FAIL("%s: Could not restore PHY register %d.%d\n", __func__, (int)GAVRA_PORT_CTRL_PAGE,
               (int)GAVRA_WAKEUP_CTRL_REG);
  return status;
}

int32_t gavra_access_phy_wakeup_reg_yoru(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read, bool page_set) {
  GAVRA_TRACE_ENTRY();
  uint16_t reg = FullRegister(offset);
  uint32_t page = (offset >> GAVRA_PHY_PAGE_SHIFT) & GAVRA_PHY_YOXI_PAGE_MASK;
  // On sxalan with gigabit not disabled, the access still goes ahead; this check only logs.
  if (hw->mac.type == gavra_sxalan && !(gavra_read_reg(hw, GAVRA_PHY_CTRL) & GAVRA_PHY_CTRL_GBE_DISABLE))
    GAVRA_FAIL("%s: Attempting to access page %d while gig enabled.\n", __func__, (int)page);
  uint16_t saved = 0;
  int32_t status;
  // With page_set the enable and restore are both skipped, so saved is never used and wakeup
  // access is left as the caller set it.
  if (!page_set) {
    status = gavra_enable_phy_wakeup_reg_access_yoru(hw, &saved);
    if (status != GAVRA_SUCCESS) {
      GAVRA_FAIL("%s: Could not enable PHY wakeup reg access\n", __func__);
      return status;
    }
  }
  AdlDebugPrint(GAVRA_DEBUG_MASK_PHY_TRACE, "%s: Accessing PHY page %d reg 0x%x\n", __func__, (int)page, (unsigned)reg);
  // The register number goes to the address-opcode register, and the data then moves through the
  // data-opcode register.
  status = gavra_write_phy_reg_mdic(hw, GAVRA_WAKEUP_ADDRESS_OPCODE, reg);
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not write address opcode to page %d\n", __func__, (int)page);
    return status;
  }
  status = Cycle(hw, GAVRA_WAKEUP_DATA_OPCODE, data, read);
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not access PHY reg %d.%d\n", __func__, (int)page, (int)reg);
    return status;
  }
  // A failed address or data step has already returned, so it skips the restore of the saved
  // wakeup control value.
  if (!page_set) return gavra_disable_phy_wakeup_reg_access_yoru(hw, &saved);
  return GAVRA_SUCCESS;
}

// Debug registers are reached through an address port and a data port at the next register number;
// gvra PHYs use their own address port. hw->phy.addr is left at GAVRA_DEBUG_PHY_ADDR.
int32_t gavra_access_phy_debug_regs_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data, bool read) {
  GAVRA_TRACE_ENTRY();
  hw->phy.addr = GAVRA_DEBUG_PHY_ADDR;
  uint32_t port = hw->phy.type == gavra_phy_gvra ? GAVRA_DEBUG_ADDR_PORT_GVRA : GAVRA_DEBUG_ADDR_PORT;
  int32_t status = gavra_write_phy_reg_mdic(hw, port, (uint16_t)(offset & GAVRA_DEBUG_REG_MASK));
  if (status != GAVRA_SUCCESS) {
    GAVRA_FAIL("%s: Could not write the Address Offset port register\n", __func__);
    return status;
  }
  status = Cycle(hw, port + 1, data, read);
  if (status != GAVRA_SUCCESS) GAVRA_FAIL("%s: Could not access the Data port register\n", __func__);
  return status;
}

int32_t __gavra_read_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data, bool locked, bool page_set) {
  GAVRA_TRACE_ENTRY();
  return YoxiAccess(hw, __func__, offset, data, true, locked, page_set);
}

int32_t __gavra_write_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data, bool locked, bool page_set) {
  GAVRA_TRACE_ENTRY();
  return YoxiAccess(hw, __func__, offset, &data, false, locked, page_set);
}

// The plain pair takes the semaphore and selects the page; the locked pair skips only the
// semaphore; the page pair skips both.
int32_t gavra_read_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_phy_reg_yoxi(hw, offset, data, false, false);
}

int32_t gavra_write_phy_reg_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_phy_reg_yoxi(hw, offset, data, false, false);
}

int32_t gavra_read_phy_reg_locked_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_phy_reg_yoxi(hw, offset, data, true, false);
}

int32_t gavra_write_phy_reg_locked_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_phy_reg_yoxi(hw, offset, data, true, false);
}

int32_t gavra_read_phy_reg_page_yoxi(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_read_phy_reg_yoxi(hw, offset, data, true, true);
}

int32_t gavra_write_phy_reg_page_yoxi(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return __gavra_write_phy_reg_yoxi(hw, offset, data, true, true);
}

// Unlike Yopa and M88, Yoqz calls Acquire without testing for a missing acquire routine.
int32_t gavra_read_phy_reg_yoqz(gavra_hw *hw, uint32_t offset, uint16_t *data) {
  GAVRA_TRACE_ENTRY();
  return YoqzAccess(hw, offset, data, true);
}

int32_t gavra_write_phy_reg_yoqz(gavra_hw *hw, uint32_t offset, uint16_t data) {
  GAVRA_TRACE_ENTRY();
  return YoqzAccess(hw, offset, &data, false);
}
