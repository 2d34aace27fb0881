/*
 * Checks the network drivers that a simulated board's firmware installs, each stopped and started
 * through KIV_DRIVER_STOP_PROTOCOL. Drivers parses a board INI made of one flash section plus the
 * test's lines, then powers the board on. It finds drivers by that protocol's GUID in the
 * firmware's handle database and reads the machine's counters by name. Tests call stop and start
 * and compare the status codes with the running, stop and start counters.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "uefi/driver_stop.h"

namespace {

struct Drivers {
  // The flash section comes first and the test's sections follow. If Parse fails, && skips PowerOn
  // and ok stays false.
  explicit Drivers(const std::string &ini) {
    std::string error;
    ok = board.Parse("[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n" + ini, "board.ini", &error) &&
         board.PowerOn(&error);
    EXPECT_TRUE(ok) << error;
  }
  // An index past the installed drivers gives nullptr rather than reading outside the handle list.
  KIV_DRIVER_STOP_PROTOCOL *Driver(size_t index) {
    EFI_GUID guid = KIV_DRIVER_STOP_PROTOCOL_GUID;
    auto handles = board.firmware().handles().HandlesWith(&guid);
    return index < handles.size()
               ? static_cast<KIV_DRIVER_STOP_PROTOCOL *>(board.firmware().handles().Find(handles[index], guid))
               : nullptr;
  }
  size_t Count() {
    EFI_GUID guid = KIV_DRIVER_STOP_PROTOCOL_GUID;
    return board.firmware().handles().HandlesWith(&guid).size();
  }
  uint64_t Counter(const char *name) { return board.machine().counters()[name]; }
  sim::Board board;
  bool ok = false;
};

}  // namespace

TEST(NetworkDriversTest, NoneUnlessTheBoardSaysSo) {
  Drivers d("");
  EXPECT_EQ(d.Count(), 0u);
}

TEST(NetworkDriversTest, EachDriverStopsAndStartsOnItsOwnInterface) {
  Drivers d("[firmware]\nnetwork_drivers = 2\n");
  ASSERT_EQ(d.Count(), 2u);
  KIV_DRIVER_STOP_PROTOCOL *first = d.Driver(0), *second = d.Driver(1);
  // Both drivers run after power-on.
  EXPECT_EQ(d.Counter("firmware.network_driver.running"), 2u);
  struct Step {
    const char *name;
    KIV_DRIVER_STOP_PROTOCOL *driver;
    bool stop;
    EFI_STATUS want;
    uint64_t running;
  } steps[] = {
      {"stop the first", first, true, EFI_SUCCESS, 1},
      {"stop it again", first, true, EFI_NOT_STARTED, 1},
      {"start the second while running", second, false, EFI_ALREADY_STARTED, 1},
      {"stop the second", second, true, EFI_SUCCESS, 0},
      {"start the first", first, false, EFI_SUCCESS, 1},
  };
  // The steps depend on each other and must run in this order; each expects the running count the
  // step before left.
  for (const Step &s : steps) {
    EFI_STATUS status = s.stop ? s.driver->StopDriver(s.driver) : s.driver->StartDriver(s.driver);
    EXPECT_EQ(status, s.want) << s.name;
    EXPECT_EQ(d.Counter("firmware.network_driver.running"), s.running) << s.name;
  }
  // Calls are counted whether or not they succeed. The stop calls are first, first again and
  // second, which makes 3. The start calls are second while running and then first, which makes 2.
  EXPECT_EQ(d.Counter("firmware.network_driver.stop"), 3u);
  EXPECT_EQ(d.Counter("firmware.network_driver.start"), 2u);
}

TEST(NetworkDriversTest, RefusingDriversAnswerDeviceErrorAndStayAsTheyWere) {
  Drivers d("[firmware]\nnetwork_drivers = 1\nfault_network_driver_refuses = 1\n");
  KIV_DRIVER_STOP_PROTOCOL *driver = d.Driver(0);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->StopDriver(driver), EFI_DEVICE_ERROR);
  EXPECT_EQ(driver->StartDriver(driver), EFI_DEVICE_ERROR);
  // A refusing driver stays running, yet each refused call is still counted once.
  EXPECT_EQ(d.Counter("firmware.network_driver.running"), 1u);
  EXPECT_EQ(d.Counter("firmware.network_driver.stop"), 1u);
  EXPECT_EQ(d.Counter("firmware.network_driver.start"), 1u);
}

TEST(NetworkDriversTest, MoreDriversThanTheFirmwareHoldsAreRefused) {
  sim::Board board;
  std::string error;
  ASSERT_TRUE(board.Parse("[firmware]\nnetwork_drivers = 17\n", "board.ini", &error)) << error;
  // Seventeen drivers parse, but power-on fails with an error that names the key.
  EXPECT_FALSE(board.PowerOn(&error));
  EXPECT_NE(error.find("network_drivers"), std::string::npos) << error;
}
