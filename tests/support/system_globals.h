// The tool's globals as a fresh run finds them. A fixture that holds a SystemGlobals puts back,
// when its test ends, every global of the tool the test or the code it drove changed (the
// console's state through its setters), so a test program also passes run whole as one process.
#pragma once

#include <cstdlib>

#include "flash/cmdline_tables.h"
#include "flash/global_context.h"
#include "flash/main.h"
#include "flash/part_file.h"
#include "flash/regions.h"
#include "flash/spi_driver.h"
#include "tests/support/restore.h"
#include "tests/support/runtime_globals.h"
#include "uefi/entry.h"

namespace testing_support {

class SystemGlobals {
 public:
  SystemGlobals() = default;
  ~SystemGlobals() {
    // The part lists are the globals the tool allocates; what the test loaded goes with it.
    FreeFlashPartList();
    std::free(VendorDefaultList);
    VendorDefaultList = nullptr;
  }
  SystemGlobals(const SystemGlobals &) = delete;
  SystemGlobals &operator=(const SystemGlobals &) = delete;

 private:
  RuntimeGlobals runtime_layer_;  // first, so it is put back last, after the flash code's
  Restore<GlobalContextRecord> context_{GlobalContext};
  Restore<CommandLineTableSet> tables_{CommandLineTables};
  Restore<decltype(ConvertedArgumentTable)> converted_{ConvertedArgumentTable};
  Restore<FlashPartDef *> part_list_{PartList};
  Restore<uint32_t> part_count_{PartListCount};
  Restore<FlashPartDef *> vendor_list_{VendorDefaultList};
  Restore<uint32_t> vendor_count_{VendorDefaultCount};
  Restore<decltype(VsccTableName)> vscc_name_{VsccTableName};
  Restore<uint32_t> vscc_loaded_{VsccTableLoaded};
  Restore<uint32_t> spi_base_{SpiBase};
  Restore<uint32_t> descriptor_valid_{DescriptorValid};
  Restore<RegionReportMemory> region_reports_{RegionLastReported};
  Restore<uint32_t> hw_available_{HwSequencingAvailable};
  Restore<uint32_t> hw_in_use_{HwSequencingInUse};
  Restore<decltype(Components)> components_{Components};
  Restore<uint32_t> component_count_{ComponentCount};
  Restore<uint32_t> total_size_{g_TotalFlashMemorySize};
  Restore<uint32_t> available_{g_AvailableSpiMemory};
  Restore<KivMainFunction> main_{gKivMain};
};

}  // namespace testing_support
