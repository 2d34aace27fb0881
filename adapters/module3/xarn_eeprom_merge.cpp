// The 10 GbE module's image write that keeps the device's protected blocks: the blocks of the
// current image (or of the device) are read and merged into the new image before it is written.
// Every list and buffer taken here is given back on every path; a caller's list keeps the data
// buffers it was given, and is the caller's to free.
#include "adapters/module3/xarn_eeprom.h"
#include "adapters/module3/xarn_i.h"
#include "controller/xarn/xarn_api.h"
#include "controller/xarn/xarn_eeprom_contents.h"
#include "platform/adl_memory.h"
#include "src/adldebug.h"
#include "src/devicegen_i.h"

namespace {

constexpr uint32_t kMergeFailed = 0x2037;
constexpr uint32_t kNotEnoughSpace = 0x0002;

AdlStatus MergeFailed() { return _AdlXarnError(kMergeFailed, "Cannot merge EEPROM images"); }
AdlStatus NoSpace() { return _AdlXarnError(kNotEnoughSpace, "Not enough space"); }
AdlStatus ReadFailed() {
  return _AdlXarnError(ADL_ERROR_XARN_EEPROM_READ_FAILED, "Failed to read EEPROM or EEPROM image.");
}

// One list of protected blocks, with what this routine allocated for it.
struct BlockList {
  xarn_protected_block *Blocks = nullptr;
  uint16_t Count = 0;
  bool OwnsList = false;
  bool OwnsData = false;
};

void Free(BlockList &List) {
  if (List.Blocks == nullptr) return;
  if (List.OwnsData) {
    for (uint16_t i = 0; i < List.Count; ++i) AdlOsFreeMemory(List.Blocks[i].data, __FILE__, __LINE__);
  }
  if (List.OwnsList) AdlOsFreeMemory(List.Blocks, __FILE__, __LINE__);
  List = BlockList{};
}

// The blocks of an image (null: the device) by the controller code's table.
AdlStatus BuildList(xarn_hw *Hw, uint32_t KindMask, uint16_t *Image, uint32_t Count, const char *Failure,
                    BlockList *List) {
  uint16_t Found = 0;
  if (xarn_get_protected_blocks(Hw, nullptr, &Found, KindMask, Image, Count) != XARN_SUCCESS) return AdlNotImplemented();
  List->Blocks = (xarn_protected_block *)AdlOsAllocateMemory((uint32_t)(Found * sizeof(xarn_protected_block) + 1),
                                                             __FILE__, __LINE__);
  if (List->Blocks == nullptr) return NoSpace();
  List->OwnsList = true;
  List->Count = Found;
  if (xarn_get_protected_blocks(Hw, List->Blocks, &List->Count, KindMask, Image, Count) != XARN_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", Failure);
    return ReadFailed();
  }
  return ADL_SUCCESS;
}

}  // namespace

AdlStatus AdlXarnWriteEepromImageKeepConfig(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t Count,
                                            uint8_t WriteAfterMerge, uint16_t *Current, uint32_t KindMask,
                                            void *CallerBlocks, uint16_t BlockCount) {
  AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Entering AdlXarnWriteEepromImageKeepConfig\n");
  if (!AdlIsHandleValid(Handle, __FILE__, __LINE__)) return _AdlXarnInvalidHandle();
  if (Image == nullptr) return ADL_INVALID_PARAMETER;
  xarn_hw *Hw = _AdlXarnHw(Handle);
  xarn_protected_block *Given = (xarn_protected_block *)CallerBlocks;
  BlockList New, Old;
  AdlStatus Status = ADL_SUCCESS;
  if (Given != nullptr) {
    New.Blocks = (xarn_protected_block *)AdlOsAllocateMemory((uint32_t)(BlockCount * sizeof(xarn_protected_block) + 1),
                                                             __FILE__, __LINE__);
    if (New.Blocks == nullptr) return NoSpace();
    New.OwnsList = true;
    New.Count = BlockCount;
    for (uint16_t i = 0; i < BlockCount; ++i) New.Blocks[i] = Given[i];
    Old.Blocks = Given;
    Old.Count = BlockCount;
  } else {
    Status = BuildList(Hw, KindMask, Image, Count, "Error: Cannot read new EEPROM blocks!\n", &New);
    if (Status == ADL_SUCCESS)
      Status = BuildList(Hw, KindMask, Current, Current != nullptr ? Count : 0, "Error: Cannot read current EEPROM blocks!\n",
                         &Old);
  }
  if (Status == ADL_SUCCESS && New.Count != Old.Count) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Cannot merge config data with new EEPROM image!\n");
    Status = MergeFailed();
  }
  for (uint16_t i = 0; Status == ADL_SUCCESS && i < Old.Count; ++i) {
    if (New.Blocks[i].word_count != Old.Blocks[i].word_count) {
      AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "Block size mismatch at block %d!\n", i);
      Status = MergeFailed();
    }
  }
  if (Status == ADL_SUCCESS) {
    // The data buffers of a caller's list stay with the caller's records.
    Old.OwnsData = Given == nullptr;
    for (uint16_t i = 0; i < Old.Count; ++i) {
      Old.Blocks[i].data = (uint16_t *)AdlOsAllocateMemory(Old.Blocks[i].word_count * 2u + 2u, __FILE__, __LINE__);
      if (Old.Blocks[i].data == nullptr) Status = NoSpace();
    }
  }
  if (Status == ADL_SUCCESS &&
      xarn_read_protected_blocks(Hw, Old.Blocks, Old.Count, Current, Current != nullptr ? Count : 0) != XARN_SUCCESS) {
    AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Error: Cannot read current EEPROM blocks content!\n");
    Status = ReadFailed();
  }
  if (Status == ADL_SUCCESS) {
    for (uint16_t i = 0; i < New.Count; ++i) New.Blocks[i].data = Old.Blocks[i].data;
    if (xarn_write_protected_blocks(Hw, New.Blocks, New.Count, Image, Count) != XARN_SUCCESS) {
      AdlDebugPrint(ADL_XARN_TRACE_EEPROM, "%s", "Error: Cannot write current EEPROM blocks content!\n");
      Status = ReadFailed();
    }
  }
  if (Status == ADL_SUCCESS && WriteAfterMerge == 1) Status = AdlWriteEepromImage(Handle, Image, Count, 1, Current);
  Free(New);
  Free(Old);
  return Status;
}
