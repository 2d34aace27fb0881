// The receive filter registers of the simulated later 10 GbE controllers (xarn_filters.h).
#include "sim/nic/xarn/xarn_filters.h"

#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

using F = XarnFilters;

// Every bit of a kept word is read-write, so each kept register reads back exactly what software
// last wrote to it.
constexpr NicField kKept{"value", 31, 0, NicAccess::kReadWrite};
// All 32 bits are write-one-to-clear: a written 1 clears that status bit and a written 0 leaves it
// as it was.
constexpr NicField kWakeUpBits{"status", 31, 0, NicAccess::kWrite1Clear};

// One block serves every function of the controller; it keeps each file it attached to so that its
// destructor can withdraw, through XarnForgetDeviceReset, the device-reset hooks Attach
// registered.
class XarnFiltersBlock : public NicBlock {
 public:
  ~XarnFiltersBlock() override {
    for (NicRegisterFile *file : files_) XarnForgetDeviceReset(file);
  }

  // Adds every kept array and the wake-up status to one function's file and collects a pointer to
  // each word, so that a device reset can return them all to 0.
  bool Attach(NicRegisterFile &file) {
    files_.push_back(&file);
    struct Kept {
      const char *name;
      uint32_t offset, count;
    };
    const Kept kept[] = {
        {"TUPLE_SOURCE", F::kTupleSource, F::kTupleFilters},
        {"TUPLE_DESTINATION", F::kTupleDestination, F::kTupleFilters},
        {"TUPLE_PORTS", F::kTuplePorts, F::kTupleFilters},
        {"TUPLE_CONTROL", F::kTupleControl, F::kTupleFilters},
        {"TUPLE_QUEUE", F::kTupleQueue, F::kTupleFilters},
        {"ETHERTYPE_FILTER", F::kEthertypeFilter, F::kEthertypeFilters},
        {"ETHERTYPE_QUEUE", F::kEthertypeQueue, F::kEthertypeFilters},
        {"BCN_RATE_CONTROL", F::kBcnRateControl, 1},
        {"BCN_CONTROL", F::kBcnControl, 1},
        {"MANAGEMENT_FILTERS", F::kManagement, F::kManagementWords},
        {"FCOE", F::kFcoe, F::kFcoeWords},
        {"WAKE_UP_CONTROL", F::kWakeUpControl, 1},
    };
    std::vector<NicRegister *> registers;
    bool ok = true;
    for (const Kept &k : kept) {
      // Each entry becomes one array of count words with a 4-byte stride; after the first refused
      // Add the short-circuit skips every later Add and Find.
      ok = ok && file.Add({k.name, k.offset, 0, {kKept}, nullptr, nullptr, k.count, 4});
      for (uint32_t i = 0; ok && i < k.count; ++i) registers.push_back(file.Find(k.offset + 4 * i));
    }
    ok = ok && file.Add({"WAKE_UP_STATUS", F::kWakeUpStatus, 0, {kWakeUpBits}});
    if (ok) registers.push_back(file.Find(F::kWakeUpStatus));
    // The list is captured by value, so the hook keeps its own copy of the pointers after Attach
    // returns; it is registered even when an Add failed, and then covers only the words added
    // before that.
    XarnOnDeviceReset(&file, [registers] {
      for (NicRegister *r : registers) r->Reset();
    });
    return ok;
  }

 private:
  std::vector<NicRegisterFile *> files_;
};

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  const std::string personality = c.board.Text(c.section, "xarn");
  // Only these three families have the registers; for any other personality no block is made and
  // the offsets stay free.
  if (personality != "xvbe" && personality != "xvdo" && personality != "xveu") return nullptr;
  auto block = std::make_unique<XarnFiltersBlock>();
  for (NicRegisterFile *file : c.functions) {
    // The first refused register stops power-on, and the file's conflict is reported with the
    // section name in front of it.
    if (!block->Attach(*file)) {
      *error = "[" + c.section + "] " + file->Conflict();
      return nullptr;
    }
  }
  return block;
}

// Order 28 in the NIC block sequence, with no board keys of its own.
NicBlockRegistration registration({"nic-xarn-filters", 28, {}, Make});

}  // namespace

}  // namespace sim
