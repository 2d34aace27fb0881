// The gigabit module's thermal checks, manageability-firmware version texts, firmware load and
// status, silicon information and host-interface commands, on simulated controllers opened
// through the adapter API with their real IDs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gavra_eeprom.h"
#include "adapters/module0/gavra_firmware.h"
#include "adapters/module0/gavra_i.h"
#include "sim/nic/gigabit/gigabit_mac.h"
#include "src/device_helpers.h"
#include "src/device_services.h"
#include "src/forwarded_operations.h"
#include "tests/adapters/module0/eeprom_images.h"
#include "tests/support/gigabit_module_board.h"

namespace {

using gigabit_eeprom_test::Image;
using gigabit_eeprom_test::SetChecksum;
using gigabit_module_test::Board;
using gigabit_module_test::ModuleBoard;

constexpr uint32_t kOpen = 0xF8000000u;
constexpr AdlStatus kUnavailable = 0xC86A2014u, kNotImplemented = 0xC86A0003u, kFlashAbsent = 0xC86A200Du;
constexpr AdlStatus kFeatureNotEnabled = 0xC86A0005u, kHostInterfaceFailure = 0xC86A201Cu;
constexpr uint32_t kSwsm = 0x5B50, kSwsmTaken = 0x3;
constexpr uint32_t kCautionThreshold = 0x810C, kThresholdEnable = 0x01000000u;

std::u16string Text(const std::vector<uint16_t> &wide) {
  std::u16string text;
  for (uint16_t c : wide) {
    if (c == 0) return text;
    text += static_cast<char16_t>(c);
  }
  return text + u"<unterminated>";
}

// The sensor status by temperature, the threshold pairs and the overheating flag, on type 65; the
// semaphore is held for every read of the shared register and free afterwards.
TEST(GigabitFirmwareTest, ThermalSensorStatusByTemperature) {
  struct Case {
    uint32_t temp_c, caution;
    uint32_t status;
    uint8_t overheating;
  } cases[] = {
      {45, 0, 0, 0},                                 // cool
      {95, 0, 1, 0},                                 // high
      {120, 0, 2, 0},                                // critical and high: critical wins
      {85, kThresholdEnable | 80, 3, 1},             // the enabled caution threshold reached
      {85, 80, 0, 0},                                // reached but not enabled
      {79, kThresholdEnable | 80, 0, 0},             // one below
      {80, kThresholdEnable | 80, 3, 1},             // at the threshold
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.temp_c) + " " + std::to_string(c.caution));
    ModuleBoard b(Board("server", 0x1521, "temp_c = " + std::to_string(c.temp_c) + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    b.SetBar0(kCautionThreshold, c.caution);
    uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(AdlGetThermalSensorStatus(b.handle, &status), ADL_SUCCESS);
    EXPECT_EQ(status, c.status);
    uint8_t overheating = 0xFF;
    EXPECT_EQ(AdlCheckOverheating(b.handle, &overheating), ADL_SUCCESS);
    EXPECT_EQ(overheating, c.overheating);
    EXPECT_EQ(sim::GigabitMacSemaphore(b.board.machine(), 0) & kSwsmTaken, 0u) << "the semaphore is given back";
    EXPECT_EQ(b.SavedCounter("nic0.thermal.unlocked_reads"), 0u);
  }
}

// The thermal data reading keeps the internal sensor's temperature in the controller record; the
// sensors hang on port 0, so port 1 has none to read.
TEST(GigabitFirmwareTest, ThermalDataReachTheControllerRecordOnPortZero) {
  ModuleBoard b(Board("server", 0x1521, "functions = 2\ntemp_c = 47\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  uint8_t record[16] = {};
  EXPECT_EQ(AdlReadThermalData(b.handle, record), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraHw(b.handle)->mac.thermal_sensor[0].temp, 47u);
  EXPECT_TRUE(b.Logged("Entering _AdlgvboReadThermalData"));
  AdlAdapterHandle *port1 = nullptr;
  ASSERT_EQ(AdlInitializeAdapter(adapter_test::At(1, 0, 1), nullptr, &port1, kOpen), ADL_SUCCESS);
  EXPECT_EQ(AdlReadThermalData(port1, record), kNotImplemented);
  EXPECT_EQ(_AdlGavraHw(port1)->mac.thermal_sensor[0].temp, 0u);
}

// A SerDes or backplane port answers 4 without touching the semaphore.
TEST(GigabitFirmwareTest, ThermalStatusOfANonCopperPortLeavesTheSemaphore) {
  for (const char *mode : {"3", "1"}) {
    SCOPED_TRACE(mode);
    ModuleBoard b(Board("server", 0x1521, std::string("temp_c = 120\nlink_mode = ") + mode + "\n"));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    const uint64_t swfw = b.Counter("nic0.swfw.writes");
    b.RecordWrites();
    uint32_t status = 0;
    EXPECT_EQ(AdlGetThermalSensorStatus(b.handle, &status), ADL_SUCCESS);
    EXPECT_EQ(status, 4u);
    EXPECT_TRUE(b.WritesTo(kSwsm).empty());
    EXPECT_EQ(b.Counter("nic0.swfw.writes"), swfw);
  }
}

// Without the semaphore nothing is read and "Resource is unavailable" answers; what was taken on
// the way is given back.
TEST(GigabitFirmwareTest, ThermalChecksWithoutTheSemaphoreAnswerUnavailable) {
  for (const char *fault : {"fault_smbi_stuck = 1\n", "fault_swesmbi_held = 1\n"}) {
    SCOPED_TRACE(fault);
    ModuleBoard b(Board("server", 0x1521, std::string("temp_c = 120\n") + fault));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint32_t status = 0xAB;
    uint8_t overheating = 0xCD;
    EXPECT_EQ(AdlGetThermalSensorStatus(b.handle, &status), kUnavailable);
    EXPECT_EQ(AdlCheckOverheating(b.handle, &overheating), kUnavailable);
    EXPECT_EQ(status, 0xABu);
    EXPECT_EQ(overheating, 0xCD);
    EXPECT_EQ(b.SavedCounter("nic0.thermal.unlocked_reads"), 0u);
  }
  ModuleBoard b(Board("server", 0x1521, "fault_swesmbi_held = 1\n"));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  uint8_t overheating = 0;
  ASSERT_EQ(AdlCheckOverheating(b.handle, &overheating), kUnavailable);
  EXPECT_EQ(sim::GigabitMacSemaphore(b.board.machine(), 0) & kSwsmTaken, 0u) << "SMBI was given back";
}

// Type 65's version text from the EEPROM's pointer chain; an unreadable word prints nothing.
TEST(GigabitFirmwareTest, EepromVersionTextThroughThePointerChain) {
  std::vector<uint16_t> image = Image(256);
  image[0x51] = 0x60;
  image[0x61] = 0x70;
  image[0x75] = 0x1407;
  image[0x76] = 0x0019;
  image[0x77] = 0x0203;
  SetChecksum(image);
  {
    ModuleBoard b(Board("server", 0x1521, "eeprom_words = 256\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    std::vector<uint16_t> text(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
    ASSERT_EQ(AdlGetFirmwareVersion(b.handle, text.data()), ADL_SUCCESS);
    EXPECT_EQ(Text(text), u"DATE:20-7-25 REV:2.3");
  }

  // The version block past the EEPROM's end.
  image[0x61] = 0x00FF;
  SetChecksum(image);
  ModuleBoard past(Board("server", 0x1521, "eeprom_words = 256\n"), image);
  ASSERT_TRUE(past.ok()) << past.error();
  ASSERT_EQ(past.Open(kOpen), ADL_SUCCESS);
  std::vector<uint16_t> untouched(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
  EXPECT_NE(AdlGetFirmwareVersion(past.handle, untouched.data()), ADL_SUCCESS);
  EXPECT_EQ(untouched, std::vector<uint16_t>(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF));
  EXPECT_NE(past.Log().find("Failed to read EEPROM."), std::string::npos);
}

// The flash-less family's revision from the flash sector EEPROM word 0x10 names (its bit 15 is
// not part of the sector); without a flash there is nothing to read.
TEST(GigabitFirmwareTest, FlashlessRevisionFromTheFlashSector) {
  {
    ModuleBoard none(Board("flashless", 0x1533));
    ASSERT_TRUE(none.ok()) << none.error();
    ASSERT_EQ(none.Open(kOpen), ADL_SUCCESS);
    std::vector<uint16_t> text(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
    EXPECT_EQ(AdlGetFirmwareVersion(none.handle, text.data()), kFlashAbsent);
    EXPECT_NE(none.Log().find("Flash not present"), std::string::npos);
  }

  static uint32_t read_offset = 0;
  struct Stub {
    static AdlStatus ReadFlash16(AdlAdapterHandle *, uint32_t Offset, uint16_t *Value) {
      read_offset = Offset;
      *Value = 0x0203;
      return ADL_SUCCESS;
    }
  };
  for (uint16_t word : {uint16_t{3}, uint16_t{0x8003}}) {
    SCOPED_TRACE(word);
    std::vector<uint16_t> image = Image(2048);
    image[0x10] = word;
    SetChecksum(image);
    ModuleBoard b(Board("flashless", 0x1533, "flash_present = 1\neeprom_words = 2048\n"), image);
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    b.handle->Operations.ReadFlash16 = Stub::ReadFlash16;
    read_offset = 0;
    std::vector<uint16_t> revision(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
    ASSERT_EQ(AdlGetFirmwareVersion(b.handle, revision.data()), ADL_SUCCESS);
    EXPECT_EQ(Text(revision), u"REV:2.3");
    EXPECT_EQ(read_offset, 12944u);
  }
  // A flash read that fails: its status, no text.
  struct Failing {
    static AdlStatus ReadFlash16(AdlAdapterHandle *, uint32_t, uint16_t *) { return 0xC86A2011u; }
  };
  ModuleBoard b(Board("flashless", 0x1533, "flash_present = 1\neeprom_words = 2048\n"), Image(2048));
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
  b.handle->Operations.ReadFlash16 = Failing::ReadFlash16;
  std::vector<uint16_t> revision(ADL_GAVRA_VERSION_TEXT_CHARACTERS, 0xFFFF);
  EXPECT_EQ(AdlGetFirmwareVersion(b.handle, revision.data()), 0xC86A2011u);
  EXPECT_EQ(revision[0], 0xFFFF);
  EXPECT_NE(b.Log().find("Error reading FLASH"), std::string::npos);
}

TEST(GigabitFirmwareTest, FlashlessFirmwareStatus) {
  struct Case {
    const char *lines;
    uint32_t stored;
    const char *trace;
  } cases[] = {{"fw_valid = 1\n", 0, "Firmware is valid.\n"}, {"fw_valid = 0\n", 1, "Firmware is corrupted!.\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    ModuleBoard b(Board("flashless", 0x1533, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint32_t status = 0xFF;
    EXPECT_EQ(AdlGetFirmwareStatus(b.handle, &status), ADL_SUCCESS);
    EXPECT_EQ(status, c.stored);
    EXPECT_NE(b.Log().find(c.trace), std::string::npos);
  }
  {
    ModuleBoard b(Board("flashless", 0x1533));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    EXPECT_EQ(b.handle->Operations.GetFirmwareStatus(b.handle, nullptr), ADL_INVALID_PARAMETER);
    EXPECT_NE(b.Log().find("Error: _AdlgvxaGetFirmwareStatus returned 1"), std::string::npos);
  }
  // The server families have no such slot.
  ModuleBoard server(Board("server", 0x1521));
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_EQ(server.Open(kOpen), ADL_SUCCESS);
  uint32_t status = 0;
  EXPECT_EQ(AdlGetFirmwareStatus(server.handle, &status), kNotImplemented);
}

// The controller code's load results as the module answers them.
TEST(GigabitFirmwareTest, FirmwareLoadResults) {
  struct Case {
    const char *name, *lines;
    uint32_t size;
    AdlStatus status;
  } cases[] = {
      {"loaded", "mng = 1\n", 8, ADL_SUCCESS},
      {"size not a multiple of 4", "mng = 1\n", 6, ADL_INVALID_PARAMETER},
      {"host interface off", "mng = 0\n", 8, kFeatureNotEnabled},
      {"the new firmware never starts", "mng = 1\nfault_fw_no_answer = 1\n", 8, kHostInterfaceFailure},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBoard b(Board("flashless", 0x1533, c.lines));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    uint32_t image[2] = {0x11223344, 0x55667788};
    EXPECT_EQ(AdlLoadFirmware(b.handle, image, c.size), c.status);
  }
}

// The fuses decoded, each field reversed within its width; valid only for the known steppings.
TEST(GigabitFirmwareTest, SiliconInformation) {
  AdlSiliconInfo untouched;
  std::memset(&untouched, 0xAA, sizeof(untouched));
  struct Case {
    uint64_t fuses;
    AdlStatus status;
    uint8_t valid, b;
  } cases[] = {
      {0, kNotImplemented, 0xAA, 0xAA},    // no fuses: the record stays as it was
      {0x18, ADL_SUCCESS, 1, 6},           // field B 6
      {0x28, kNotImplemented, 0xAA, 5},    // B 5: decoded, not valid
      {0x0C, ADL_SUCCESS, 1, 12},          // B 12
      {0x2C, kNotImplemented, 0xAA, 13},   // B 13
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fuses);
    char fuses[64];
    std::snprintf(fuses, sizeof(fuses), "silicon_fuses = 0x%llX\n", static_cast<unsigned long long>(c.fuses));
    ModuleBoard b(Board("server", 0x1521, fuses));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    // The module's slot itself, past the library's clearing of the record.
    AdlSiliconInfo record = untouched;
    EXPECT_EQ(b.handle->Operations.GetSiliconInfo(b.handle, &record), c.status);
    EXPECT_EQ(record.Valid, c.valid);
    EXPECT_EQ(record.FieldB, c.b);
    if (c.fuses == 0) {
      EXPECT_EQ(std::memcmp(&record, &untouched, sizeof(record)), 0);
    }
  }

  // One bit in each field, so that a field taken from the wrong bits or not reversed shows.
  const uint64_t raw = 0x1ull | 0x18 | 1ull << 12 | 1ull << 22 | 1ull << 35 | 1ull << 36 | 1ull << 49 | 1ull << 50;
  char fuses[64];
  std::snprintf(fuses, sizeof(fuses), "silicon_fuses = 0x%llX\n", static_cast<unsigned long long>(raw));
  AdlSiliconInfo record = untouched;
  {
    ModuleBoard b(Board("server", 0x1521, fuses));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    ASSERT_EQ(AdlGetSiliconInfo(b.handle, &record), ADL_SUCCESS);
  }
  EXPECT_EQ(record.RawFuseValue, raw);
  EXPECT_EQ(record.FieldA, 2);
  EXPECT_EQ(record.FieldC, 0);
  EXPECT_EQ(record.FieldD, 0x200);
  EXPECT_EQ(record.FieldE, 0x200u);
  EXPECT_EQ(record.FieldF, 1);
  EXPECT_EQ(record.FieldG, 0) << "bit 6 of G moves to H";
  EXPECT_EQ(record.FieldH, 1);
  EXPECT_EQ(record.FieldI, 1);
  EXPECT_EQ(record.FieldJ, 0);
  EXPECT_EQ(record.FieldK, 1);

  // Below the server families the fuses are not read.
  ModuleBoard older(Board("pcie", 0x10D3));
  ASSERT_TRUE(older.ok()) << older.error();
  ASSERT_EQ(older.Open(kOpen), ADL_SUCCESS);
  AdlSiliconInfo kept = untouched;
  EXPECT_EQ(older.handle->Operations.GetSiliconInfo(older.handle, &kept), kNotImplemented);
  EXPECT_EQ(std::memcmp(&kept, &untouched, sizeof(kept)), 0);
}

TEST(GigabitFirmwareTest, HostInterfaceChecksumMakesTheHeaderAddUpToZero) {
  struct Case {
    uint8_t bytes[4];
    uint8_t checksum;
  } cases[] = {{{0x00, 0, 0, 0}, 0x00}, {{0x2F, 0, 0, 0}, 0xD1}, {{0xFF, 0x01, 0, 0}, 0x00}, {{0x80, 0x81, 0, 0}, 0xFF}};
  for (const Case &c : cases) EXPECT_EQ(_AdlGavraHostInterfaceChecksum(c.bytes, 4), c.checksum);
}

// The senders: nothing goes out without the manageability subsystem; with it the command's
// 256 bytes reach the host-interface memory with a right checksum.
TEST(GigabitFirmwareTest, HostInterfaceCommands) {
  {
    ModuleBoard off(Board("server", 0x1521, "mng = 1\n"));
    ASSERT_TRUE(off.ok()) << off.error();
    ASSERT_EQ(off.Open(kOpen), ADL_SUCCESS);
    EXPECT_EQ(_AdlGavraSendHostInterfaceCommand(off.handle, 0x2F), kHostInterfaceFailure);
    EXPECT_EQ(_AdlGavraSendHostInterfaceCommandPair(off.handle), kHostInterfaceFailure);
    EXPECT_EQ(off.SavedCounter("nic0.hicr.commands"), 0u);
  }
  {
    ModuleBoard on(Board("server", 0x1521, "mng = 1\nfw_mode = 2\n"));
    ASSERT_TRUE(on.ok()) << on.error();
    ASSERT_EQ(on.Open(kOpen), ADL_SUCCESS);
    ASSERT_EQ(_AdlGavraSendHostInterfaceCommand(on.handle, 0x2F), ADL_SUCCESS);
    constexpr uint32_t kHostMemory = 0x8800;
    EXPECT_EQ(on.Bar0(kHostMemory), 0xD100002Fu) << "code, length 0, checksum in byte 3";
    EXPECT_EQ(on.Bar0(kHostMemory + 252), 0u);
    EXPECT_EQ(_AdlGavraSendHostInterfaceCommandPair(on.handle), ADL_SUCCESS);
    EXPECT_EQ(on.SavedCounter("nic0.hicr.commands"), 3u);
  }

  ModuleBoard silent(Board("server", 0x1521, "mng = 1\nfw_mode = 2\nfault_fw_no_answer = 1\n"));
  ASSERT_TRUE(silent.ok()) << silent.error();
  ASSERT_EQ(silent.Open(kOpen), ADL_SUCCESS);
  EXPECT_EQ(_AdlGavraSendHostInterfaceCommand(silent.handle, 0), kHostInterfaceFailure);
}

}  // namespace

namespace {

// Which slots each type gets: the thermal and version slots above type 64 (none for the version
// on the virtual function), the load and status on the flash-less family, the silicon
// information everywhere; the indexed packet-buffer read and the descriptor caches by family.
TEST(GigabitFirmwareTest, SlotsByType) {
  struct Case {
    const char *personality;
    uint16_t device;
    uint32_t type;
    bool thermal, version, load, indexed, caches;
  } cases[] = {
      {"pcie", 0x10D3, 31, false, false, false, false, false},
      {"server", 0x10A7, 60, false, false, false, false, true},
      {"server", 0x10C9, 62, false, false, false, false, true},
      {"server", 0x150E, 64, false, false, false, true, true},
      {"server", 0x1521, 65, true, true, false, true, true},
      {"flashless", 0x1533, 68, true, true, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ModuleBoard b(Board(c.personality, c.device));
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.Open(kOpen), ADL_SUCCESS);
    const AdlAdapterOperations &ops = b.handle->Operations;
    ASSERT_EQ(AdlGetMacType(b.handle), c.type);
    EXPECT_EQ(ops.CheckOverheating != nullptr, c.thermal);
    EXPECT_EQ(ops.GetThermalSensorStatus != nullptr, c.thermal);
    EXPECT_EQ(ops.ReadThermalData != nullptr, c.thermal);
    EXPECT_EQ(ops.GetFirmwareVersion != nullptr, c.version);
    EXPECT_EQ(ops.LoadFirmware != nullptr, c.load);
    EXPECT_EQ(ops.GetFirmwareStatus != nullptr, c.load);
    EXPECT_NE(ops.GetSiliconInfo, nullptr);
    EXPECT_NE(ops.ReadFifo32, nullptr);
    EXPECT_EQ(ops.ReadFifoIndexed != nullptr, c.indexed);
    EXPECT_EQ(ops.SetRssTableEntry != nullptr, c.caches);
  }
}

}  // namespace
