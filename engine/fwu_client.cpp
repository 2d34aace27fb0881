/*
 * Queries the engine's FWU client through QueryExchange and keeps the feature-state, capability,
 * info and platform-type replies in the shared EngineCapabilityCache. LoadCapabilityCache fills
 * that cache; the Is* probes then test bits of the cached capability or feature word and return 61
 * while Loaded is not 1. The type-8, OEM ID and partition-attribute reads query afresh on each
 * call and free the reply themselves. Word replies are reduced to one 32-bit value stored first in
 * a zeroed record, which the getters copy out without checking Loaded.
 */
#include "engine/fwu_client.h"

#include <cstdlib>
#include <cstring>

#include "engine/provisioning_common.h"
#include "engine/query_exchange.h"
#include "engine/zubi_transport.h"
#include "runtime/console.h"
#include "runtime/strings.h"

// Shared by every loader, probe and getter here; ResetCapabilityCacheForTests zeroes it back to
// the unloaded state.
CapabilityCache EngineCapabilityCache;

namespace {

constexpr ToolStatus kNullOutput = 3;
constexpr ToolStatus kCacheNotLoaded = 61;
constexpr ToolStatus kFwuCommunication = 86;

constexpr int32_t kCapabilitiesMessage = 99;
constexpr int32_t kFeatureEnablementMessage = 100;
constexpr int32_t kPlatformTypeMessage = 101;

// A plain query is one type word; the partition-attributes query adds a second word, sent as 0.
constexpr uint32_t kRequestWordSize = 4;
constexpr uint32_t kPartitionRequestSize = 8;

// Capability word bits.
constexpr uint32_t kCapFullFirmware = 1u << 0;
constexpr uint32_t kCapStandard = 1u << 1;
constexpr uint32_t kCapFiveMegabyte = 1u << 2;
constexpr uint32_t kCapSmallBusiness = 1u << 3;
constexpr uint32_t kCapWalu = 1u << 6;
constexpr uint32_t kCapPlatformH = 1u << 8;
constexpr uint32_t kCapPlatformLp = 1u << 9;
constexpr uint32_t kCapIpv6 = 1u << 17;
constexpr uint32_t kCapVerifiedBoot = 1u << 28;
constexpr uint32_t kCapVyr = 1u << 29;
// Feature-enablement word bits.
constexpr uint32_t kFeatRdv = 1u << 2;
constexpr uint32_t kFeatTouch = 1u << 4;
constexpr uint32_t kFeatQuibb = 1u << 10;
constexpr uint32_t kFeatNfc = 1u << 31;

// The common request: one message-type word. The reply buffer is at least Minimum bytes long,
// so fixed offsets below Minimum are inside it (zero where the reply was shorter).
ToolStatus FwuQuery(uint32_t Type, uint32_t Minimum, uint8_t **Reply) {
  // On success *Reply is a heap buffer the caller releases with free; the reply length is
  // discarded, so callers rely only on the Minimum guarantee.
  uint8_t Request[kRequestWordSize];
  PutMessageWord(Request, 0, Type);
  uint32_t Length = 0;
  return QueryExchange(kZubiClientFwu, kFwuCommunication, Request, sizeof Request, Minimum, Reply, &Length);
}

// Asks Type and copies the first Count bytes of the reply to Destination.
ToolStatus FwuQueryCopy(uint32_t Type, uint32_t Minimum, uint8_t *Destination, uint32_t Count) {
  uint8_t *Reply = nullptr;
  ToolStatus Status = FwuQuery(Type, Minimum, &Reply);
  if (Status != 0) return Status;
  // The reply is freed whether or not the copy succeeds, and the copy's status is returned.
  Status = SafeMemCopy(Destination, Count, Reply, Count);
  free(Reply);
  return Status;
}

// A word reply (feature state, capabilities): keeps the 12 bytes and puts the word at offset 8
// first in its 32-byte record.
ToolStatus FwuLoadWordReply(uint32_t Type, uint8_t *KeptReply, uint8_t *Record) {
  const ToolStatus Status = FwuQueryCopy(Type, kFwuWordReplySize, KeptReply, kFwuWordReplySize);
  if (Status != 0) return Status;
  // The record is zeroed first, so everything after its first word reads 0.
  memset(Record, 0, kFwuCachedRecordSize);
  PutMessageWord(Record, 0, GetMessageWord(KeptReply, kFwuWordReplyValueOffset));
  return 0;
}

// Read straight from the cached records, which are zero until loaded: every bit test then answers
// no, while IsSku1_5Mb answers yes.
uint32_t CapabilityWord() { return GetMessageWord(EngineCapabilityCache.CapabilityRecord, 0); }
uint32_t FeatureWord() { return GetMessageWord(EngineCapabilityCache.FeatureStateRecord, 0); }

bool AllSet(uint32_t Word, uint32_t Bits) { return (Word & Bits) == Bits; }

// Every probe: the answer is written even when the cache was never loaded.
ToolStatus Probe(int32_t *Answer, bool Yes) {
  // The answer is stored before the Loaded check, so an unloaded cache yields a 0 or 1 answer
  // together with 61.
  if (Answer == nullptr) return kNullOutput;
  *Answer = Yes ? 1 : 0;
  return EngineCapabilityCache.Loaded == 1 ? 0 : kCacheNotLoaded;
}

}  // namespace

ToolStatus FwuLoadInfoRecord() {
  return FwuQueryCopy(kFwuInfoRecordType, kFwuInfoRecordMinimum, EngineCapabilityCache.InfoRecord,
                      kFwuInfoRecordSize);
}

ToolStatus FwuReadType8Record(uint8_t Record[kFwuType8RecordSize]) {
  if (Record == nullptr) return kNullOutput;
  return FwuQueryCopy(kFwuType8Type, kFwuType8Minimum, Record, kFwuType8RecordSize);
}

// The word comes from a fresh query at kFwuType8WordOffset, not from the cache.
ToolStatus FwuReadType8Word(uint32_t *Word) {
  if (Word == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  const ToolStatus Status = FwuQuery(kFwuType8Type, kFwuType8Minimum, &Reply);
  if (Status != 0) return Status;
  *Word = GetMessageWord(Reply, kFwuType8WordOffset);
  free(Reply);
  return 0;
}

ToolStatus FwuLoadFeatureState() {
  return FwuLoadWordReply(kFwuFeatureStateType, EngineCapabilityCache.FeatureStateReply,
                          EngineCapabilityCache.FeatureStateRecord);
}

ToolStatus FwuLoadCapabilities() {
  return FwuLoadWordReply(kFwuCapabilitiesType, EngineCapabilityCache.CapabilityReply,
                          EngineCapabilityCache.CapabilityRecord);
}

ToolStatus FwuReadPlatformType(uint8_t Reply[kFwuWordReplySize]) {
  if (Reply == nullptr) return kNullOutput;
  return FwuQueryCopy(kFwuPlatformTypeType, kFwuPlatformTypeMinimum, Reply, kFwuWordReplySize);
}

ToolStatus IsOemIdAvailable(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  uint8_t *Reply = nullptr;
  const ToolStatus Status = FwuQuery(kFwuOemIdType, kFwuOemIdMinimum, &Reply);
  if (Status != 0) return Status;
  // Available only when the reply's type word is the expected reply type and its status word is 0;
  // a failed query returns its status and leaves Answer untouched.
  const bool Available = GetMessageWord(Reply, kFwuOemIdTypeOffset) == kFwuOemIdReplyType &&
                         GetMessageWord(Reply, kFwuOemIdStatusOffset) == 0;
  *Answer = Available ? 1 : 0;
  free(Reply);
  return 0;
}

// The outputs are written only when an entry named kFwuWcodPartitionName is found, the first such
// entry winning; otherwise they keep what the caller set, and 0 is still returned.
ToolStatus FwuReadWcodAttributes(uint32_t *FirstValue, uint32_t *SecondValue) {
  if (FirstValue == nullptr || SecondValue == nullptr) return kNullOutput;
  uint8_t Request[kPartitionRequestSize];
  PutMessageWord(Request, 0, kFwuPartitionAttributesType);
  PutMessageWord(Request, kRequestWordSize, 0);
  uint8_t *Reply = nullptr;
  uint32_t ReplyLength = 0;
  const ToolStatus Status =
      QueryExchange(kZubiClientFwu, kFwuCommunication, Request, sizeof Request, kFwuPartitionAttributesMinimum,
                    &Reply, &ReplyLength);
  if (Status != 0) return Status;
  // The count comes from the engine: only entries that lie wholly inside the reply are read,
  // whatever it claims, so a large count cannot walk past the buffer.
  const uint32_t Count = GetMessageWord(Reply, kFwuPartitionCountOffset);
  // Example: a reply with room for two whole entries after the entries offset and a claimed count
  // of 5 walks 2 entries; a reply ending at or before that offset walks none.
  const uint32_t Room = ReplyLength > kFwuPartitionEntriesOffset
                            ? (ReplyLength - kFwuPartitionEntriesOffset) / kFwuPartitionEntrySize
                            : 0;
  const uint32_t Walk = Count < Room ? Count : Room;
  for (uint32_t Index = 0; Index < Walk; ++Index) {
    const uint8_t *Entry = Reply + kFwuPartitionEntriesOffset + Index * kFwuPartitionEntrySize;
    if (GetMessageWord(Entry, 0) != kFwuWcodPartitionName) continue;
    *FirstValue = GetMessageWord(Entry, kFwuPartitionFirstValueOffset);
    *SecondValue = GetMessageWord(Entry, kFwuPartitionSecondValueOffset);
    break;
  }
  free(Reply);
  return 0;
}

// Runs once: after success Loaded stays 1 and later calls return 0 at once. If feature state,
// capabilities or the info record fails, Loaded stays 0 and the next call retries all three. A
// platform-type failure still marks the cache loaded and is returned after the verbose prints, so
// the first call can fail while later calls succeed.
ToolStatus LoadCapabilityCache() {
  if (EngineCapabilityCache.Loaded == 1) return 0;
  ToolStatus Status = FwuLoadFeatureState();
  if (Status == 0) Status = FwuLoadCapabilities();
  if (Status == 0) Status = FwuLoadInfoRecord();
  if (Status != 0) return Status;
  Status = FwuReadPlatformType(EngineCapabilityCache.PlatformTypeReply);
  EngineCapabilityCache.Loaded = 1;
  PrintWithLevel(kPrintVerbose, GetMessageText(kCapabilitiesMessage), static_cast<unsigned>(CapabilityWord()));
  PrintWithLevel(kPrintVerbose, GetMessageText(kFeatureEnablementMessage), static_cast<unsigned>(FeatureWord()));
  PrintWithLevel(kPrintVerbose, GetMessageText(kPlatformTypeMessage),
                 static_cast<unsigned>(GetMessageWord(EngineCapabilityCache.PlatformTypeReply,
                                                      kFwuWordReplyValueOffset)));
  return Status;
}

ToolStatus GetCapabilityRecord(uint8_t Record[kFwuCachedRecordSize]) {
  if (Record == nullptr) return kNullOutput;
  // Copies without checking Loaded, so before loading the record is all zeros.
  memcpy(Record, EngineCapabilityCache.CapabilityRecord, kFwuCachedRecordSize);
  return 0;
}

ToolStatus GetFeatureStateRecord(uint8_t Record[kFwuCachedRecordSize]) {
  if (Record == nullptr) return kNullOutput;
  memcpy(Record, EngineCapabilityCache.FeatureStateRecord, kFwuCachedRecordSize);
  return 0;
}

ToolStatus GetInfoRecordDword(uint32_t *Value) {
  if (Value == nullptr) return kNullOutput;
  *Value = GetMessageWord(EngineCapabilityCache.InfoRecord, kFwuInfoDwordOffset);
  return 0;
}

ToolStatus GetInfoRecordQword(uint64_t *Value) {
  if (Value == nullptr) return kNullOutput;
  // A little-endian 64-bit value: the word at the offset is the low half and the next word the
  // high half.
  const uint8_t *Bytes = EngineCapabilityCache.InfoRecord + kFwuInfoQwordOffset;
  *Value = static_cast<uint64_t>(GetMessageWord(Bytes, 0)) | static_cast<uint64_t>(GetMessageWord(Bytes, 4)) << 32;
  return 0;
}

ToolStatus IsZovraSku(int32_t *Answer) {
  // Zovra needs bits 0 and 2; Std and Smb need bit 0 clear plus bit 2 and, respectively, bit 1 or
  // bit 3. Example: word 0x5 is Zovra, 0x6 is Std and 0xC is Smb.
  return Probe(Answer, AllSet(CapabilityWord(), kCapFullFirmware | kCapFiveMegabyte));
}

ToolStatus IsStdSku(int32_t *Answer) {
  const uint32_t Word = CapabilityWord();
  return Probe(Answer, (Word & kCapFullFirmware) == 0 && AllSet(Word, kCapStandard | kCapFiveMegabyte));
}

ToolStatus IsSmbSku(int32_t *Answer) {
  const uint32_t Word = CapabilityWord();
  return Probe(Answer, (Word & kCapFullFirmware) == 0 && AllSet(Word, kCapSmallBusiness | kCapFiveMegabyte));
}

ToolStatus IsSku5Mb(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapFiveMegabyte) != 0); }
ToolStatus IsWaluCapable(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapWalu) != 0); }
ToolStatus IsPlatformH(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapPlatformH) != 0); }
ToolStatus IsPlatformLp(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapPlatformLp) != 0); }
ToolStatus IsIpv6Capable(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapIpv6) != 0); }
ToolStatus IsSbCapable(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapVerifiedBoot) != 0); }
ToolStatus IsVyrCapable(int32_t *Answer) { return Probe(Answer, (CapabilityWord() & kCapVyr) != 0); }
ToolStatus IsRdvEnabled(int32_t *Answer) { return Probe(Answer, (FeatureWord() & kFeatRdv) != 0); }
ToolStatus IsTouchEnabled(int32_t *Answer) { return Probe(Answer, (FeatureWord() & kFeatTouch) != 0); }
ToolStatus IsQuibbEnabled(int32_t *Answer) { return Probe(Answer, (FeatureWord() & kFeatQuibb) != 0); }
ToolStatus IsNfcEnabled(int32_t *Answer) { return Probe(Answer, (FeatureWord() & kFeatNfc) != 0); }

// The inverse of bit 2, without the Loaded check: with an unloaded cache it answers 1 and returns
// 0.
ToolStatus IsSku1_5Mb(int32_t *Answer) {
  if (Answer == nullptr) return kNullOutput;
  *Answer = (CapabilityWord() & kCapFiveMegabyte) == 0 ? 1 : 0;
  return 0;
}

// The platform-type query's failure is returned first; after that any probe failure, such as an
// unloaded cache, gives 61, and Flag receives IsSku5Mb's answer.
ToolStatus GetSku5MbFlag(int32_t *Flag) {
  if (Flag == nullptr) return kNullOutput;
  uint8_t PlatformType[kFwuWordReplySize];
  const ToolStatus Status = FwuReadPlatformType(PlatformType);
  if (Status != 0) return Status;
  int32_t Small = 0;
  int32_t Large = 0;
  if (IsSku1_5Mb(&Small) != 0 || IsSku5Mb(&Large) != 0) return kCacheNotLoaded;
  *Flag = Large;
  return 0;
}

// Zeroing clears Loaded, so the next LoadCapabilityCache queries the engine again.
void ResetCapabilityCacheForTests() { memset(&EngineCapabilityCache, 0, sizeof EngineCapabilityCache); }
