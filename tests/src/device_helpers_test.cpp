/*
 * Checks the device helper layer against the test module on a simulated board. It covers register
 * value reads, 16-bit configuration access through a handle, register access through a window of
 * PCI configuration dwords, paged PHY numbering, MSI and MSI-X discovery, VF MAC addresses, the
 * placeholder IPsec association table, and the answers of many small calls. SetUp gives each test
 * a fresh board and open handle, clears the global fake record, turns every trace area on and
 * drains the trace, so a test sees only its own lines. Tests swap entries in handle_->Operations
 * for the functions below, which record into fake, and Trace() cuts each line's middle field so
 * expected text compares exactly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "src/adldebug.h"
#include "src/adlregister_i.h"
#include "src/device_helpers.h"
#include "src/handle_settings.h"
#include "tests/support/adapter_board.h"
#include "tests/support/restore.h"

namespace {

using adapter_test::AdapterBoard;
using adapter_test::At;

// Status codes compared by exact value.
constexpr AdlStatus kInvalid = 0xC86A2001u;
constexpr AdlStatus kNotImplemented = 0xC86A0003u;
constexpr AdlStatus kAllocationFailed = 0xC86A2013u;
// The simulated function that At(1, 0, 0) opens; Nic() reads and writes its configuration bytes
// directly.
constexpr sim::PciAddress kNic = {0, 1, 0, 0};
// The register window of the network controllers: configuration dwords 0x26 and 0x27.
constexpr uint32_t kWindowAddress = 0x26, kWindowData = 0x27, kWindowEnable = 0x80000000u;

// Drops separator lines that begin with 13 dashes. In any line longer than 16 characters with
// colons at columns 8 and 14, it cuts out columns 8 to 13: "00000004:xxxxx: Write" becomes
// "00000004: Write".
std::string Trace(AdapterBoard &board) {
  std::string kept, text = board.TakeTrace();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    start = end;
    if (line.rfind("-------------", 0) == 0) continue;
    kept += line.size() > 16 && line[8] == ':' && line[14] == ':' ? line.substr(0, 8) + line.substr(14) : line;
  }
  return kept;
}

// What the fake module entries saw and answer.
struct Fake {
  // Returned by Read32 for every offset except 0xBAD0.
  AdlStatus answer = ADL_SUCCESS;
  // Added to each offset Read32 is asked for, so every register reads a different value.
  uint32_t value = 0;
  uint32_t last_register = 0;
  // Returned by VectorMask as the interrupt vector mask.
  uint32_t vector_mask = 0x1F;
  // Returned by SaCount, sizing the IPsec table to 4 entries.
  uint32_t sa_count = 4;
  int calls = 0;
};
Fake fake;

// With value 0x1000, offset 0x20 reads 0x1020. Offset 0xBAD0 fails with its own status whatever
// answer holds.
AdlStatus Read32(AdlAdapterHandle *, uint32_t offset, uint32_t *v) {
  fake.last_register = offset;
  *v = fake.value + offset;
  return offset == 0xBAD0 ? 0xC86A2006u : fake.answer;
}
AdlStatus PhyRead(AdlAdapterHandle *, uint32_t reg, uint16_t *v) {
  fake.last_register = reg;
  *v = 0x1234;
  return ADL_SUCCESS;
}
AdlStatus PhyWrite(AdlAdapterHandle *, uint32_t reg, uint16_t) {
  fake.last_register = reg;
  return ADL_SUCCESS;
}
uint32_t VectorMask(AdlAdapterHandle *) { return fake.vector_mask; }
uint32_t SaCount(AdlAdapterHandle *) { return fake.sa_count; }
// Returns 0x101 for register 0x1F and 0 otherwise, so the API can be seen cutting the answer to a
// byte.
AdlStatus PageSelect(AdlAdapterHandle *, uint32_t reg, uint16_t *v) {
  *v = 0;
  return reg == 0x1F ? 0x101u : 0;
}
// Refuses an empty image with 0xC86A2002, so both the failure and the success trace messages can
// be produced.
AdlStatus Firmware(AdlAdapterHandle *, void *, uint32_t size) { return size == 0 ? 0xC86A2002u : ADL_SUCCESS; }

class DeviceHelpersTest : public ::testing::Test {
 protected:
  // fake is global, so it is reset for each test. The trace is drained last so each test starts
  // with an empty trace while every area is on.
  void SetUp() override {
    board_ = std::make_unique<AdapterBoard>(adapter_test::kPlainNicBoard, true);
    ASSERT_TRUE(board_->ok()) << board_->error();
    ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
    fake = Fake{};
    AdlDebugSetMask(0xFFFFFFFFu);
    board_->TakeTrace();
  }
  // handle_ is null when a test dropped its handle and did not reopen one. The IPsec entries are
  // freed through the handle before it is released.
  void TearDown() override {
    if (handle_ != nullptr) {
      AdlOsFreeMemory(handle_->IpsecSaHeader.Entries, __FILE__, __LINE__);
      (void)AdlReleaseAdapter(handle_);
    }
    board_.reset();
  }
  sim::PciFunction &Nic() { return *board_->board.machine().FindPciFunction(kNic); }
  // Sets the handle's window: the configuration dword indexes for address and data, and the enable
  // bit. A zero address register or enable bit makes the window calls refuse, as the failure cases
  // show.
  void UseWindow(uint32_t address, uint32_t data, uint32_t enable) {
    handle_->CsrWindowAddressRegister = address;
    handle_->CsrWindowDataRegister = data;
    handle_->CsrWindowEnableBit = enable;
  }

  // Members are destroyed in reverse order, so this is torn down last, after board_.
  testing_support::RestoreEnvironment key_{ADL_IPSEC_SA_KEY_VARIABLE};
  std::unique_ptr<AdapterBoard> board_;
  AdlAdapterHandle *handle_ = nullptr;
  // Zeroed and never entered in the table, so calls that check handles refuse it.
  AdlAdapterHandle stranger_ = {};
};

// Read helpers give 0 whenever the read fails, whether from no register entry, a failing offset or
// an unknown handle. The 64-bit read takes two 32-bit reads at offset and offset + 4. At 0x20
// these give 0x1020 and 0x1024; at 0xBACC the low read gives 0xCACC and the high read at 0xBAD0
// fails, so only the high half is 0.
TEST_F(DeviceHelpersTest, RegisterValuesAreZeroWhenTheReadFails) {
  handle_->Operations.ReadMacRegister32 = nullptr;
  EXPECT_EQ(AdlReadRegister32Value(handle_, 0x10), 0u) << "no register entry";
  handle_->Operations.ReadMacRegister32 = Read32;
  fake.value = 0x1000;
  EXPECT_EQ(AdlReadRegister32Value(handle_, 0x10), 0x1010u);
  EXPECT_EQ(AdlReadRegister32Value(handle_, 0xBAD0), 0u);
  EXPECT_EQ(AdlReadRegister32Value(&stranger_, 0x10), 0u);
  EXPECT_EQ(AdlReadRegister64Value(handle_, 0x20), 0x0000102400001020ull);
  EXPECT_EQ(AdlReadRegister64Value(handle_, 0xBACC), 0x000000000000CACCull) << "each half on its own";
  // Only reads that happened are traced.
  EXPECT_EQ(Trace(*board_).find("0xbad0"), std::string::npos);
}

// Offsets 0 and 2 read vendor 0xFFFE and device 0x0001. Writing 0x010A at 0x3C sets the interrupt
// line byte to 0x0A. Past the configuration space a read gives 0xFFFF and a write fails.
TEST_F(DeviceHelpersTest, ConfigurationBySixteenBitsThroughTheHandle) {
  EXPECT_EQ(AdlReadPciConfig16ByHandle(handle_, 0), 0xFFFEu);
  EXPECT_EQ(AdlReadPciConfig16ByHandle(handle_, 2), 0x0001u);
  EXPECT_EQ(AdlReadPciConfig16ByHandle(handle_, 0x3D), 0x0001u) << "interrupt pin, any byte offset";
  EXPECT_EQ(AdlWritePciConfig16ByHandle(handle_, 0x3C, 0x010A), ADL_SUCCESS);
  EXPECT_EQ(Nic().Get(0x3C, 1), 0x0Au) << "interrupt line is writable";
  EXPECT_EQ(AdlReadPciConfig16ByHandle(handle_, 0x2000), 0xFFFFu) << "past the configuration space";
  EXPECT_NE(AdlWritePciConfig16ByHandle(handle_, 0x2000, 1), ADL_SUCCESS);
}

TEST_F(DeviceHelpersTest, TheRegisterWindowCarriesTheRegisterPath) {
  // A controller with an EEPROM: its word registers answer through every way in.
  (void)AdlReleaseAdapter(handle_);
  // The handle and board are dropped and replaced by a board whose controller has 256 EEPROM
  // words.
  handle_ = nullptr;
  board_.reset();
  board_ = std::make_unique<AdapterBoard>(std::string(adapter_test::kSmallFlash) +
                                              "[nic0]\npresent = 1\neeprom_words = 256\n",
                                          true);
  ASSERT_TRUE(board_->ok()) << board_->error();
  ASSERT_EQ(AdlInitializeAdapter(At(1, 0, 0), nullptr, &handle_, 0), ADL_SUCCESS);
  AdlDebugSetMask(ADL_DEBUG_MASK_MAC_READ | ADL_DEBUG_MASK_MAC_WRITE);
  board_->TakeTrace();

  // The module's own slots reach the registers through memory BAR 0; the window's replace them.
  const AdlAdapterOperations memory_path = handle_->Operations;
  UseWindow(kWindowAddress, kWindowData, kWindowEnable);
  // The test module's EEPROM word calls go through these register entries, so swapping in the
  // window functions sends them through configuration dwords 0x26 and 0x27. The register counters
  // rise as a result.
  handle_->Operations.ReadMacRegister32 = _AdlReadCsrThroughPciIo;
  handle_->Operations.WriteMacRegister32 = _AdlWriteCsrThroughPciIo;
  const uint64_t reads = board_->Counter("nic0.reg.read"), writes = board_->Counter("nic0.reg.write");
  uint16_t word = 0;
  ASSERT_EQ(adapter_test::TestModule::ReadEeprom16(handle_, 5, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0xFFFF) << "an erased part";
  ASSERT_EQ(adapter_test::TestModule::WriteEeprom16(handle_, 5, 0x1234), ADL_SUCCESS);
  EXPECT_GT(board_->Counter("nic0.reg.read"), reads);
  EXPECT_GT(board_->Counter("nic0.reg.write"), writes);
  EXPECT_EQ(Nic().Get(kWindowAddress * 4, 4), 0x102Cu) << "left deselected";
  EXPECT_EQ(Trace(*board_), "") << "the slots themselves do not trace";

  // With the saved entries restored, word 5 is read back through the memory path, which proves the
  // window write landed.
  handle_->Operations = memory_path;
  ASSERT_EQ(adapter_test::TestModule::ReadEeprom16(handle_, 5, &word), ADL_SUCCESS);
  EXPECT_EQ(word, 0x1234) << "read back through memory BAR 0";

  // Under the API's register calls the window's transfers are traced like any other.
  handle_->Operations.ReadMacRegister32 = _AdlReadCsrThroughPciIo;
  handle_->Operations.WriteMacRegister32 = _AdlWriteCsrThroughPciIo;
  // Writes 0x15, that is word 5 shifted left by 2 with bit 0 set, then polls up to 100 times, 5
  // microseconds apart, until bit 1 is set. The upper 16 bits then hold word 5, written as 0x1234
  // above. The trace must begin with the write line.
  EXPECT_EQ(AdlWriteMacRegister32(handle_, 0x14, 5u << 2 | 1u), ADL_SUCCESS);
  uint32_t value = 0;
  for (int polls = 0; polls < 100 && (value & 0x2u) == 0; ++polls) {
    value = AdlReadRegister32Value(handle_, 0x14);
    AdlOsDelayMicroseconds(5);
  }
  EXPECT_EQ(value >> 16, 0x1234u);
  const std::string trace = Trace(*board_);
  EXPECT_EQ(trace.rfind("00000004: Write MAC Register offset 0x00000014 = 0x00000015\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("00000002: Read MAC Register offset 0x00000014 = 0x1234"), std::string::npos) << trace;
}

// Each bad window setting fails with ADL_INVALID_PARAMETER and leaves one trace line naming the
// step; dword index 0x400 is byte 0x1000, past the configuration space. The address register is
// zeroed before each case, and after the last case it holds 0x80005400, the enable bit 0x80000000
// with register 0x5400.
TEST_F(DeviceHelpersTest, TheRegisterWindowTracesEachFailedStep) {
  struct Case {
    const char *name;
    uint32_t address, data, enable;
    bool read;
    AdlStatus status;
    const char *trace;
  } cases[] = {
      {"no address register", 0, kWindowData, kWindowEnable, true, ADL_INVALID_PARAMETER,
       "00000002: Improper PCI I/O registers configuration\n"},
      {"no enable bit", kWindowAddress, kWindowData, 0, false, ADL_INVALID_PARAMETER,
       "00000004: Improper PCI I/O registers configuration\n"},
      {"address register outside the space", 0x400, kWindowData, kWindowEnable, true, ADL_INVALID_PARAMETER,
       "00000002: Setting address for the CSR register #00005400 failed (#00000001)\n"},
      {"data register outside the space, read", kWindowAddress, 0x400, kWindowEnable, true, ADL_INVALID_PARAMETER,
       "00000002: Reading the CSR register #00005400 value failed (#00000001)\n"},
      {"data register outside the space, write", kWindowAddress, 0x400, kWindowEnable, false, ADL_INVALID_PARAMETER,
       "00000004: Setting new value for the CSR register #00005400 failed (#00000001)\n"},
  };
  AdlDebugSetMask(ADL_DEBUG_MASK_MAC_READ | ADL_DEBUG_MASK_MAC_WRITE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UseWindow(c.address, c.data, c.enable);
    Nic().Set(kWindowAddress * 4, 4, 0);
    uint32_t value = 0;
    const AdlStatus status =
        c.read ? _AdlReadCsrThroughPciIo(handle_, 0x5400, &value) : _AdlWriteCsrThroughPciIo(handle_, 0x5400, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Trace(*board_), c.trace);
  }
  // A failed data step skips the deselect: the register stays selected.
  EXPECT_EQ(Nic().Get(kWindowAddress * 4, 4), 0x80005400u);
}

// The numbers seen match (page << 5) | (register & 0x1F), cut to 16 bits. Page 2, register 0x25
// gives 0x40 | 0x05 = 0x45, and page 0x801, register 3 gives 0x10023, cut to 0x0023.
TEST_F(DeviceHelpersTest, PagedPhyRegistersAreNumberedByPage) {
  handle_->Operations.ReadPhyRegister16 = PhyRead;
  handle_->Operations.WritePhyRegister16 = PhyWrite;
  uint16_t value = 0;
  EXPECT_EQ(AdlReadPhyRegisterPaged(handle_, 2, 0x25, &value), ADL_SUCCESS);
  EXPECT_EQ(fake.last_register, 0x45u);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(AdlWritePhyRegisterPaged(handle_, 0x801, 3, 1), ADL_SUCCESS);
  EXPECT_EQ(fake.last_register, 0x0023u) << "cut to 16 bits";
  EXPECT_EQ(AdlReadPhyRegisterPaged(&stranger_, 2, 0x25, &value), kInvalid);
}

// MSI sits at 0x50 and MSI-X at 0x70 in the capability list. The table's BAR and offset come from
// the MSI-X dword at capability + 4, and the mask comes from the module's vector-mask entry.
TEST_F(DeviceHelpersTest, MsiAndMsixAreFoundInTheConfigurationSpace) {
  uint32_t offset = 0;
  uint8_t present = 0;
  EXPECT_EQ(_AdlGenericGetMsiInfo(handle_, &offset, &present), ADL_SUCCESS);
  EXPECT_EQ(offset, 0x50u);
  EXPECT_EQ(present, 1);

  handle_->Operations.GetInterruptVectorMask = VectorMask;
  uint32_t mask = 0, table_offset = 9, capability = 0;
  uint64_t table = 0;
  EXPECT_EQ(_AdlGenericGetMsixInfo(handle_, &mask, &table, &table_offset, &capability, &present), ADL_SUCCESS);
  EXPECT_EQ(capability, 0x70u);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(table, 0xF7E20000u) << "BAR 3";
  EXPECT_EQ(table_offset, 0u);
  EXPECT_EQ(mask, 0x1Fu);

  // A table behind BAR 4 at 0x2000, and a 64-bit BAR pair.
  Nic().Set(0x70 + 4, 4, 0x2004);
  // 0x2004 selects BAR 4 in its low 3 bits, with offset 0x2000 in the rest. BAR 4 at 0x20 has bit
  // 2 set, marking a 64-bit memory BAR, so 0x24 supplies the upper half: 0x2F0000000 once the low
  // flag bits are cleared.
  Nic().Set(0x20, 4, 0xF0000004u);
  Nic().Set(0x24, 4, 0x00000002u);
  EXPECT_EQ(_AdlGenericGetMsixInfo(handle_, &mask, &table, &table_offset, &capability, &present), ADL_SUCCESS);
  EXPECT_EQ(table, 0x00000002F0000000ull);
  EXPECT_EQ(table_offset, 0x2000u);

  // Installed in the module's entry, the API call answers through it.
  handle_->Operations.GetMsixInfo = _AdlGenericGetMsixInfo;
  EXPECT_EQ(AdlGetMsixInfo(handle_, &mask, &table, &table_offset, &capability, &present), ADL_SUCCESS);
  EXPECT_EQ(table_offset, 0x2000u);

  // Without a capability list nothing is present.
  Nic().Set(0x06, 2, 0);
  // Zeroing the status word clears its capability-list bit, so both searches report nothing
  // present and zero their outputs.
  EXPECT_EQ(_AdlGenericGetMsiInfo(handle_, &offset, &present), ADL_SUCCESS);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(_AdlGenericGetMsixInfo(handle_, &mask, &table, &table_offset, &capability, &present), ADL_SUCCESS);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(mask | table_offset, 0u);
  EXPECT_EQ(table, 0u);
}

// The results match byte 2 becoming the parent's byte 2 plus the VF index, kept to 8 bits: 0xFE +
// 3 = 0x101 gives 0x01, and 0xFE + 254 = 0x1FC gives 0xFC. Index 255 and a null output are
// refused.
TEST_F(DeviceHelpersTest, VirtualFunctionAddresses) {
  const uint8_t parent[6] = {0x00, 0x1B, 0xFE, 0x33, 0x44, 0x55};
  uint8_t address[6] = {};
  EXPECT_EQ(_AdlGenerateVfMacAddress(parent, 3, address), ADL_SUCCESS);
  const uint8_t want[6] = {0x00, 0x1B, 0x01, 0x33, 0x44, 0x55};
  EXPECT_EQ(std::memcmp(address, want, 6), 0);
  EXPECT_EQ(_AdlGenerateVfMacAddress(parent, 254, address), ADL_SUCCESS);
  EXPECT_EQ(address[2], 0xFC);
  EXPECT_EQ(_AdlGenerateVfMacAddress(parent, 255, address), ADL_INVALID_PARAMETER);
  EXPECT_EQ(_AdlGenerateVfMacAddress(parent, 1, nullptr), ADL_INVALID_PARAMETER);
}

// Two hex digits per byte in the chosen case, so the trace can be searched for the key in either
// spelling.
std::string Hex(const uint8_t *bytes, size_t n, bool upper) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(digits, sizeof(digits), upper ? "%02X" : "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// key is what entry 0's key must hold for the setting in value.
struct KeyCase {
  const char *name;
  const char *value;  // null: unset
  uint8_t key[ADL_IPSEC_KEY_SIZE];
};

// Exactly 32 hex digits, in either case, set the key. 31 digits or a non-hex character fall back
// to the same bytes as the unset case. Entry 0 gets the key and fixed fields while every later
// entry stays zeroed, and the header marks entry 0 current with both directions enabled.
TEST_F(DeviceHelpersTest, ThePlaceholderAssociationTakesItsKeyFromTheSetting) {
  const KeyCase cases[] = {
      {"unset: the documented pattern", nullptr,
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
      {"set", "9f8e7d6c5b4a39281706F5E4D3C2B1A0",
       {0x9F, 0x8E, 0x7D, 0x6C, 0x5B, 0x4A, 0x39, 0x28, 0x17, 0x06, 0xF5, 0xE4, 0xD3, 0xC2, 0xB1, 0xA0}},
      {"too short", "9f8e7d6c5b4a39281706F5E4D3C2B1A",
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
      {"not hexadecimal", "9f8e7d6c5b4a39281706F5E4D3C2B1AG",
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
  };
  // Gives a table of fake.sa_count entries, 4 here.
  handle_->Operations.GetMaxIpsecSaCount = SaCount;
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value == nullptr)
      unsetenv(ADL_IPSEC_SA_KEY_VARIABLE);
    else
      setenv(ADL_IPSEC_SA_KEY_VARIABLE, c.value, 1);
    // Freeing and clearing the header before each init makes every case build its table from
    // nothing.
    AdlOsFreeMemory(handle_->IpsecSaHeader.Entries, __FILE__, __LINE__);
    handle_->IpsecSaHeader = {};
    ASSERT_EQ(_AdlInitializeIpsecSaTable(handle_), ADL_SUCCESS);

    const AdlIpsecSaTable &header = handle_->IpsecSaHeader;
    ASSERT_NE(header.Entries, nullptr);
    EXPECT_EQ(header.Value, 1);
    EXPECT_EQ(header.CurrentEntry, 0);
    EXPECT_EQ(header.TransmitEnable, 1);
    EXPECT_EQ(header.ReceiveEnable, 1);
    EXPECT_EQ(header.ClearTablesFirst, 0);
    EXPECT_EQ(header.SkipSetup, 0);
    const AdlIpsecSaEntry &sa = header.Entries[0];
    EXPECT_EQ(std::memcmp(sa.Key, c.key, ADL_IPSEC_KEY_SIZE), 0)
        << Hex(reinterpret_cast<const uint8_t *>(sa.Key), 16, true);
    // As the modules read it: salt, IP address (last word all ones), SPI 1, mode 0.
    EXPECT_EQ(sa.Salt, 0x12345678u);
    EXPECT_EQ(sa.IpAddress[3], 0xFFFFFFFFu);
    EXPECT_EQ(sa.IpAddress[0] | sa.IpAddress[1] | sa.IpAddress[2], 0u);
    EXPECT_EQ(sa.Spi, 1u);
    EXPECT_EQ(sa.Mode | sa.Unused[0] | sa.Unused[1] | sa.Remove | sa.Ipv6, 0u);
    AdlIpsecSaEntry zero = {};
    for (uint32_t i = 1; i < fake.sa_count; ++i) {
      EXPECT_EQ(std::memcmp(&header.Entries[i], &zero, sizeof(zero)), 0) << "an all-zero key ends the table";
    }

    AdlIpsecSaEntry current = {};
    EXPECT_EQ(_AdlGetCurrentIpsecSa(handle_, &current), 0u);
    EXPECT_EQ(current.Salt, 0x12345678u);

    // Neither the trace (every area on) nor the log shows the key, in any spelling.
    const std::string trace = Trace(*board_);
    // The search covers the whole key and, separately, bytes 4 to 7, in lower and upper case, as
    // well as the raw setting text.
    for (bool upper : {false, true}) {
      EXPECT_EQ(trace.find(Hex(c.key, 16, upper)), std::string::npos);
      EXPECT_EQ(trace.find(Hex(c.key + 4, 4, upper)), std::string::npos);
    }
    if (c.value != nullptr) {
      EXPECT_EQ(trace.find(c.value), std::string::npos);
    }
  }
}

// With no association-count entry, the init succeeds without a table and the current-entry query
// answers ADL_NO_IPSEC_SA. Once the entry is set, failing the handle's allocation leaves no table
// and an untouched header. A later init succeeds, and selecting index 4 of a 4-entry table is past
// its end.
TEST_F(DeviceHelpersTest, TheIpsecDefaultsNeedATableAndMemory) {
  EXPECT_EQ(_AdlInitializeIpsecSaTable(handle_), ADL_SUCCESS) << "no associations: nothing to set up";
  EXPECT_EQ(handle_->IpsecSaHeader.Entries, nullptr);
  AdlIpsecSaEntry entry = {};
  EXPECT_EQ(_AdlGetCurrentIpsecSa(handle_, &entry), ADL_NO_IPSEC_SA);

  handle_->Operations.GetMaxIpsecSaCount = SaCount;
  // The local array is had, the handle's is not.
  board_->board.firmware().InjectFailure("AllocatePool", EFI_OUT_OF_RESOURCES, 1, 1);
  EXPECT_EQ(_AdlInitializeIpsecSaTable(handle_), kAllocationFailed);
  EXPECT_EQ(handle_->IpsecSaHeader.Entries, nullptr);
  EXPECT_EQ(handle_->IpsecSaHeader.Value, 0) << "no header written either";

  ASSERT_EQ(_AdlInitializeIpsecSaTable(handle_), ADL_SUCCESS);
  EXPECT_EQ(_AdlSetCurrentIpsecSa(handle_, 3, 1), ADL_SUCCESS);
  EXPECT_EQ(_AdlGetCurrentIpsecSa(handle_, &entry), 3u);
  EXPECT_EQ(_AdlSetCurrentIpsecSa(handle_, 4, 0), ADL_SUCCESS);
  EXPECT_EQ(_AdlGetCurrentIpsecSa(handle_, &entry), ADL_NO_IPSEC_SA) << "past the table";
}

// The offload parameter is 560 after init, and an unknown handle is refused. AdlStringToUpper
// changes only letters, and a null string is ignored.
TEST_F(DeviceHelpersTest, OffloadParameterAndUpperCase) {
  EXPECT_EQ(_AdlInitializeOffloadParameter(handle_), ADL_SUCCESS);
  uint32_t parameter = 0;
  EXPECT_EQ(AdlGetOffloadParameter(handle_, &parameter), ADL_SUCCESS);
  EXPECT_EQ(parameter, 560u);
  EXPECT_EQ(_AdlInitializeOffloadParameter(&stranger_), ADL_INVALID_PARAMETER);

  char text[] = "gbe-0x1f zZ";
  AdlStringToUpper(text);
  EXPECT_STREQ(text, "GBE-0X1F ZZ");
  AdlStringToUpper(nullptr);
}

// The first table gives the answers for a handle whose module left these entries empty, and the
// second for an unknown handle. Several getters answer an unknown handle with 0 or 1 rather than
// kInvalid. The calls run as each array is built, in the order listed.
TEST_F(DeviceHelpersTest, CallsWhoseAnswersDifferFromTheCommonRule) {
  uint32_t a = 0, b = 0;
  uint16_t v = 0;
  AdlOffloadSettings settings = {};
  char image[4] = {};
  struct Case {
    const char *name;
    uint32_t got, want;
  } empty[] = {
      {"decode page select", AdlDecodePhyPageSelect(handle_, 0x1F, &v), 3},
      {"free SA index", AdlGetFreeIpsecSaIndex(handle_), 0},
      {"descriptor count", AdlGetTransmitDescriptorCountOnQueue(handle_, 0, &a), kNotImplemented},
      {"interrupt throttle", AdlSetInterruptThrottle(handle_, 0, 10), kNotImplemented},
      {"virtualization limits", AdlGetVirtualizationLimits(handle_, &a, &b), kNotImplemented},
      {"RSS", AdlSetRss(handle_, 1), kNotImplemented},
      {"RSS queue", AdlGetRssQueueForHash(handle_, 0x1234), 0},
      {"packet buffer ECC", AdlSetPacketBufferEcc(handle_, 1), kNotImplemented},
      {"firmware load", AdlLoadFirmware(handle_, image, sizeof(image)), kNotImplemented},
      {"firmware load, no image", AdlLoadFirmware(handle_, nullptr, 4), ADL_INVALID_PARAMETER},
      {"offload settings", AdlGetOffloadSettings(handle_, &settings), ADL_SUCCESS},
  };
  for (const Case &c : empty) EXPECT_EQ(c.got, c.want) << c.name;
  const Case invalid[] = {
      {"decode page select", AdlDecodePhyPageSelect(&stranger_, 0x1F, &v), 1},
      {"free SA index", AdlGetFreeIpsecSaIndex(&stranger_), 0},
      {"descriptor count", AdlGetTransmitDescriptorCountOnQueue(&stranger_, 0, &a), 0},
      {"interrupt throttle", AdlSetInterruptThrottle(&stranger_, 0, 10), kInvalid},
      {"virtualization limits", AdlGetVirtualizationLimits(&stranger_, &a, &b), kInvalid},
      {"RSS", AdlSetRss(&stranger_, 1), kInvalid},
      {"RSS queue", AdlGetRssQueueForHash(&stranger_, 0x1234), 0},
      {"packet buffer ECC", AdlSetPacketBufferEcc(&stranger_, 1), kInvalid},
      {"firmware load", AdlLoadFirmware(&stranger_, image, 4), kInvalid},
      {"offload settings", AdlGetOffloadSettings(&stranger_, &settings), kInvalid},
  };
  for (const Case &c : invalid) EXPECT_EQ(c.got, c.want) << c.name;

  // 0x101 comes back as 1, cut to a byte; any other register gives 0.
  handle_->Operations.DecodePhyPageSelect = PageSelect;
  EXPECT_EQ(AdlDecodePhyPageSelect(handle_, 0x1F, &v), 1) << "the answer is cut to a byte";
  EXPECT_EQ(AdlDecodePhyPageSelect(handle_, 0x10, &v), 0);

  handle_->Operations.LoadFirmware = Firmware;
  board_->TakeTrace();
  // The failure is logged with status 0xC86A2002 as the signed decimal -932569086, followed by its
  // text. The next line's prefix follows with no newline between them.
  EXPECT_EQ(AdlLoadFirmware(handle_, image, 0), 0xC86A2002u);
  EXPECT_EQ(AdlLoadFirmware(handle_, image, 4), ADL_SUCCESS);
  // Neither text ends its line.
  const std::string trace = board_->TakeTrace();
  EXPECT_NE(trace.find("Firmware load failed with status code -932569086: Adapter initialization failed00010000:"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(": Firmware loaded successfully."), std::string::npos);

  // Marking the settings changed and setting one byte shows the call copies the handle's whole
  // settings structure.
  handle_->OffloadSettings.Changed = 1;
  handle_->OffloadSettings.Settings[62] = 0x5A;
  EXPECT_EQ(AdlGetOffloadSettings(handle_, &settings), ADL_SUCCESS);
  EXPECT_EQ(std::memcmp(&settings, &handle_->OffloadSettings, sizeof(settings)), 0);
}

}  // namespace
