// Firmware-update client queries and the engine capability cache: the capability word, the
// feature-enablement word, the platform type and a few records, kept once per run, and the small
// probes that turn single bits of the cached words into yes/no answers.
//
// Nothing in the tool loads the cache, so every probe that reads it answers with 61 "not loaded";
// callers that only want dependency information take any nonzero result as "nothing known".
#pragma once

#include <cstdint>

#include "runtime/texts.h"

// Message types of the firmware-update client (little-endian 32-bit, sent alone unless noted).
inline constexpr uint32_t kFwuInfoRecordType = 0;
inline constexpr uint32_t kFwuType8Type = 8;
inline constexpr uint32_t kFwuFeatureStateType = 10;
inline constexpr uint32_t kFwuCapabilitiesType = 12;
inline constexpr uint32_t kFwuPlatformTypeType = 14;
inline constexpr uint32_t kFwuOemIdType = 18;
inline constexpr uint32_t kFwuOemIdReplyType = 19;
inline constexpr uint32_t kFwuPartitionAttributesType = 26;  // sent with a second word of 0

// The smallest maximum message length of the client that each query accepts.
inline constexpr uint32_t kFwuInfoRecordMinimum = 56;
inline constexpr uint32_t kFwuType8Minimum = 52;
inline constexpr uint32_t kFwuFeatureStateMinimum = 12;
inline constexpr uint32_t kFwuCapabilitiesMinimum = 12;
inline constexpr uint32_t kFwuPlatformTypeMinimum = 12;
inline constexpr uint32_t kFwuOemIdMinimum = 24;
inline constexpr uint32_t kFwuPartitionAttributesMinimum = 232;

// Sizes of what the queries and the cache hand out.
inline constexpr uint32_t kFwuInfoRecordSize = 56;
inline constexpr uint32_t kFwuType8RecordSize = 52;
inline constexpr uint32_t kFwuWordReplySize = 12;     // feature state, capabilities, platform type
inline constexpr uint32_t kFwuCachedRecordSize = 32;  // capability and feature-state records

// Where the queries find their fields, as offsets into the reply.
inline constexpr uint32_t kFwuType8WordOffset = 24;
inline constexpr uint32_t kFwuWordReplyValueOffset = 8;
inline constexpr uint32_t kFwuOemIdTypeOffset = 0;
inline constexpr uint32_t kFwuOemIdStatusOffset = 4;
inline constexpr uint32_t kFwuOemIdNotFound = 129;
inline constexpr uint32_t kFwuPartitionCountOffset = 20;
inline constexpr uint32_t kFwuPartitionEntriesOffset = 24;
inline constexpr uint32_t kFwuPartitionEntrySize = 48;
inline constexpr uint32_t kFwuPartitionFirstValueOffset = 16;
inline constexpr uint32_t kFwuPartitionSecondValueOffset = 24;
inline constexpr uint32_t kFwuWcodPartitionName = 0x444F4357;  // "WCOD" read as a little-endian word
// Information-record fields the cache readers hand out.
inline constexpr uint32_t kFwuInfoDwordOffset = 16;
inline constexpr uint32_t kFwuInfoQwordOffset = 28;

// The process-wide cache, zero at start and filled at most once.
struct CapabilityCache {
  uint8_t CapabilityRecord[kFwuCachedRecordSize];    // capability word first, the rest zero
  uint8_t FeatureStateRecord[kFwuCachedRecordSize];  // feature-enablement word first, the rest zero
  uint8_t InfoRecord[kFwuInfoRecordSize];
  uint8_t FeatureStateReply[kFwuWordReplySize];
  uint8_t CapabilityReply[kFwuWordReplySize];
  uint8_t PlatformTypeReply[kFwuWordReplySize];
  int32_t Loaded;  // 1 once LoadCapabilityCache has run its queries
};

extern CapabilityCache EngineCapabilityCache;

// Queries: each connects to the firmware-update client, sends one request, reads one reply and
// disconnects. 0 on success; 3 null output, 25 no memory, 43 the client's maximum message length
// is below the query's minimum, 86 an empty reply, or the transport's own status. Failures print
// their report at the error level.
ToolStatus FwuLoadInfoRecord();
ToolStatus FwuReadType8Record(uint8_t Record[kFwuType8RecordSize]);
ToolStatus FwuReadType8Word(uint32_t *Word);
ToolStatus FwuLoadFeatureState();
ToolStatus FwuLoadCapabilities();
ToolStatus FwuReadPlatformType(uint8_t Reply[kFwuWordReplySize]);
// Answer 1 when the engine holds an OEM id; any completed exchange returns 0.
ToolStatus IsOemIdAvailable(int32_t *Answer);
// The two words of the "WCOD" partition entry; outputs untouched when there is none.
ToolStatus FwuReadWcodAttributes(uint32_t *FirstValue, uint32_t *SecondValue);

// Runs the feature-state, capability and information queries (first failure returned, cache stays
// unloaded), then the platform-type query, and marks the cache loaded whatever that gives.
ToolStatus LoadCapabilityCache();

// Cache readers: never ask the engine and ignore the loaded flag. 3 for a null output.
ToolStatus GetCapabilityRecord(uint8_t Record[kFwuCachedRecordSize]);
ToolStatus GetFeatureStateRecord(uint8_t Record[kFwuCachedRecordSize]);
ToolStatus GetInfoRecordDword(uint32_t *Value);
ToolStatus GetInfoRecordQword(uint64_t *Value);

// Probes: the answer (0 or 1) is always written from the cached words; the result is 0 when the
// cache is loaded, 61 when it is not, 3 for a null output.
ToolStatus IsZovraSku(int32_t *Answer);
ToolStatus IsStdSku(int32_t *Answer);
ToolStatus IsSmbSku(int32_t *Answer);
ToolStatus IsSku5Mb(int32_t *Answer);
ToolStatus IsWaluCapable(int32_t *Answer);
ToolStatus IsPlatformH(int32_t *Answer);
ToolStatus IsPlatformLp(int32_t *Answer);
ToolStatus IsIpv6Capable(int32_t *Answer);
ToolStatus IsSbCapable(int32_t *Answer);
ToolStatus IsVyrCapable(int32_t *Answer);
ToolStatus IsRdvEnabled(int32_t *Answer);
ToolStatus IsTouchEnabled(int32_t *Answer);
ToolStatus IsQuibbEnabled(int32_t *Answer);
ToolStatus IsNfcEnabled(int32_t *Answer);
// Answers whether the capability word lacks the 5 MB bit and returns 0 whether or not loaded.
ToolStatus IsSku1_5Mb(int32_t *Answer);
// Asks for the platform type, then answers whether the capability word has the 5 MB bit; 61 when
// either SKU probe fails; a failed platform-type query is returned with the output untouched.
ToolStatus GetSku5MbFlag(int32_t *Flag);

// Test fixtures only: empties the cache as a run starts. The tool never calls it.
void ResetCapabilityCacheForTests();
