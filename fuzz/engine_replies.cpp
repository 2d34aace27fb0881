// The engine's replies from any bytes: the simulated engine speaks the bus handshake, while every
// client message is answered from the input and every client announces the maximum message
// length the input gives. One operation of the engine clients runs per input. Rules: it comes
// back with a status, the buffers it was given and the firmware blocks it took are not overrun
// (exact sizes, so the sanitizer sees one byte too many) and are all given back, and an operation
// that prints no reply byte shows none on the console.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvar_table.h"
#include "engine/engine_disable.h"
#include "engine/feature_mask.h"
#include "engine/fpf_client.h"
#include "engine/fwu_client.h"
#include "engine/hdcp_client.h"
#include "engine/keybox_client.h"
#include "engine/nvar_client.h"
#include "engine/nvar_present.h"
#include "engine/nvar_table.h"
#include "engine/rdv_queries.h"
#include "engine/token_client.h"
#include "engine/zubi_transport.h"
#include "flash/engine_fronts.h"
#include "flash/global_context.h"
#include "fuzz/fuzz_support.h"
#include "runtime/console.h"
#include "sim/engine/engine.h"
#include "sim/engine/engine_board.h"

namespace {

using Bytes = std::vector<uint8_t>;

kivfuzz::ScratchBoard *Scratch;
sim::ZubiBus *Bus;
std::string ConsolePath, OutputPath, PartIdPath, TokenPath, KeyboxPath, KeyPath, CertPath, BasePath;

// Answers each client message with the next reply of the input; none left: silence.
class ReplyClient : public sim::ZubiClient {
 public:
  void OnMessage(sim::ZubiBus &bus, uint8_t address, const Bytes &) override {
    if (Next >= Replies.size()) return;
    Given.push_back(Replies[Next]);
    bus.ClientSend(address, Replies[Next++]);
  }
  std::vector<Bytes> Replies, Given;
  size_t Next = 0;
};
std::shared_ptr<ReplyClient> Client;

const char *const kClients[] = {"hci", "keybox", "hdcp", "token", "fwu", "rdv"};
constexpr uint32_t kClientTakes = 16384;  // what every client really takes: more than any request

// Announced maximum message lengths worth trying: 0, the requests' and replies' sizes and one
// byte either side of the minimums the clients name; any other up to 65535 comes from two bytes
// of input. (A client's reply buffer is its maximum: gigabytes would only be a failed allocation.)
const uint32_t kAnnounced[] = {0,  1,  3,  4,  7,  8,   11,  12,  15,  16,  19,  20,  23,  24,   31,   32,   35,
                               36, 43, 44, 51, 52, 55,  56,  68,  69,  76,  77,  211, 212, 231,  232,  589,  793,
                               794, 2048, 4096, 9003, 9004, 65535};
constexpr size_t kAnnouncedCount = sizeof kAnnounced / sizeof kAnnounced[0];

// Value texts for the single-variable update, one of them chosen by the input.
const char *const kValueTexts[] = {"0x1",   "1",          "0x80", "Abcdefg1!", "host-1", "example.com.",
                                   "10.0.0.1", "fe80::1", "0x12345678", "0x28", "NULL", ""};

enum Operation : uint8_t {
  kReadOne, kReadOneToFile, kReadAll, kReadAllToFile, kBaseFile, kCommit, kReadFuse, kCompareFuse, kCommitFuse,
  kPartId, kWriteToken, kEraseToken, kProvisionKeybox, kVerifyKeybox, kProvisionHdcp, kHdcpStatus, kCapabilities,
  kType8, kWcod, kOemId, kSku5Mb, kMacAddress, kInterfaceWord, kStates, kRecord5C, kPresence, kWlanMac, kDataItem,
  kFeatureMask, kUpdateOne, kDisable, kReset, kOperationCount
};

// Operations whose texts carry no byte of a reply: their console must show none.
bool PrintsNoReply(uint8_t Op) {
  switch (Op) {
    case kReadOne: case kReadOneToFile: case kReadAll: case kReadAllToFile: case kReadFuse: case kCompareFuse:
    case kPartId:
      return false;
    default:
      return true;
  }
}

std::string ReadAll(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

void WriteFile(const std::string &Path, size_t Size, char Fill) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << std::string(Size, Fill);
}

// A reply's four bytes in a row as the tool would print them in hexadecimal, either byte order.
bool ConsoleShowsReply(const std::string &Console, const std::vector<Bytes> &Replies) {
  if (Console.empty()) return false;
  char Text[16];
  for (const Bytes &Reply : Replies) {
    for (size_t At = 0; At + 4 <= Reply.size(); ++At) {
      const uint8_t *W = Reply.data() + At;
      std::snprintf(Text, sizeof Text, "%02X%02X%02X%02X", W[0], W[1], W[2], W[3]);
      if (Console.find(Text) != std::string::npos) return true;
      std::snprintf(Text, sizeof Text, "%02X%02X%02X%02X", W[3], W[2], W[1], W[0]);
      if (Console.find(Text) != std::string::npos) return true;
      std::snprintf(Text, sizeof Text, "%02X %02X %02X %02X", W[0], W[1], W[2], W[3]);
      if (Console.find(Text) != std::string::npos) return true;
    }
  }
  return false;
}

// Every global a run starts with, as a fresh run of the tool has it.
void FreshRun() {
  memset(&GlobalContext, 0, sizeof GlobalContext);
  GlobalContext.LastError = -1;
  GlobalContext.Prompt = 0;  // every question answers itself: nothing waits for input
  GlobalContext.EraseBeforeWrite = 1;
  VerboseOption = 0;
  PageOption = 0;
  ResetPrintStateForTests();
  SetPagedOutput(0);
  memset(&ZubiHciConnection, 0, sizeof ZubiHciConnection);
  memset(&ZubiFpfConnection, 0, sizeof ZubiFpfConnection);
  memset(&ZubiTokenConnection, 0, sizeof ZubiTokenConnection);
  memset(&ZubiHdcpConnection, 0, sizeof ZubiHdcpConnection);
  memset(ZubiQueryConnections, 0, sizeof ZubiQueryConnections);
  ResetCapabilityCacheForTests();
  ResetFeatureMaskForTests();
  FreeCvarUpdateList();
  std::remove(OutputPath.c_str());
  std::remove(PartIdPath.c_str());
  std::remove(BasePath.c_str());
}

// The capability cache as a load on a Zovra platform leaves it, so the remote-management probes
// ask the engine instead of answering "not loaded".
void ZovraCache() {
  EngineCapabilityCache.CapabilityRecord[0] = 0x05;
  EngineCapabilityCache.Loaded = 1;
}

template <size_t N>
const char *Pick(const char *const (&Texts)[N], uint8_t Selector) {
  return Texts[Selector % N];
}

ToolStatus Run(uint8_t Op, uint8_t Selector) {
  const NvarSupportEntry &Variable = NvarSupportTable[Selector % kNvarSupportRowCount];
  const char *Fuse = FpfTable[Selector % kFpfTableRows].Name;
  const int32_t Wired = Selector & 1;
  switch (Op) {
    case kReadOne:
    case kReadOneToFile:
    case kReadAll:
    case kReadAllToFile:
      GlobalContext.ReadName = Op == kReadOne || Op == kReadOneToFile ? Variable.ExternalName : "ALL";
      if (Op == kReadOneToFile || Op == kReadAllToFile) GlobalContext.OutputFileName = OutputPath.c_str();
      return ReadNvarCommand();
    case kBaseFile:
      return GenerateCvarFile(BasePath.c_str());
    case kCommit: {
      // The front would reset the board when asked to: only the exchange runs here.
      int32_t ResetRequired = 0;
      return CommitNvars(&ResetRequired);
    }
    case kReadFuse:
      return KivReadFpf(Fuse);
    case kCompareFuse:
      return KivCompareFpf(Fuse, Selector & 0x80 ? "0x12" : "0x0001020304050607");
    case kCommitFuse:
      return KivCommitFpf(Fuse);
    case kPartId:
      return GetPartIdToFile(PartIdPath.c_str());
    case kWriteToken:
      return WriteToken(TokenPath.c_str());
    case kEraseToken:
      return EraseToken();
    case kProvisionKeybox:
      return ProvisionKeybox(KeyboxPath.c_str());
    case kVerifyKeybox:
      return VerifyKeybox();
    case kProvisionHdcp:
      return Selector & 1 ? ProvisionHdcpRx(CertPath.c_str(), KeyPath.c_str())
                          : ProvisionHdcpRx(KeyPath.c_str(), CertPath.c_str());
    case kHdcpStatus:
      return ReadHdcpRxStatus();
    case kCapabilities:
      return LoadCapabilityCache();
    case kType8: {
      if (Selector & 1) {
        auto Record = std::make_unique<uint8_t[]>(kFwuType8RecordSize);
        return FwuReadType8Record(Record.get());
      }
      uint32_t Word = 0;
      return FwuReadType8Word(&Word);
    }
    case kWcod: {
      uint32_t First = 0, Second = 0;
      return FwuReadWcodAttributes(&First, &Second);
    }
    case kOemId: {
      int32_t Answer = 0;
      return IsOemIdAvailable(&Answer);
    }
    case kSku5Mb: {
      int32_t Flag = 0;
      if (Selector & 1) ZovraCache();
      return GetSku5MbFlag(&Flag);
    }
    case kMacAddress: {
      auto Mac = std::make_unique<uint8_t[]>(kRdvMacSize);
      return RdvReadMacAddress(Mac.get(), Wired);
    }
    case kInterfaceWord: {
      uint32_t Word = 0;
      return RdvReadInterfaceWord(&Word, Wired);
    }
    case kStates: {
      uint32_t Value = 0;
      return Selector & 1 ? RdvQueryState11(&Value) : RdvQueryState2B(&Value);
    }
    case kRecord5C: {
      auto Record = std::make_unique<uint8_t[]>(kRdvRecordSize);
      return RdvQueryRecord5C(Record.get());
    }
    case kPresence: {
      ZovraCache();
      int32_t Answer = 0;
      uint32_t Address = 0;
      switch (Selector & 3) {
        case 0: return IsIpv4WlanHwPresent(&Answer);
        case 1: return IsIpv4LanHwPresent(&Answer);
        case 2: return IsIpv6WlanHwPresent(&Answer, &Address);
        default: return IsIpv6LanHwPresent(&Answer, &Address);
      }
    }
    case kWlanMac: {
      ZovraCache();
      int32_t Answer = 0;
      return IsWlanMacAddressAvailable(&Answer);
    }
    case kDataItem: {
      auto Data = std::make_unique<uint8_t[]>(kHciDataItemMax);
      return HciReadDataItem(Data.get());
    }
    case kFeatureMask:
      if (Selector & 1) ZovraCache();
      return BuildPlatformFeatureMask();
    case kUpdateOne: {
      const CvarEntry &Cvar = CvarTable[Selector % (CvarCount - 1)];
      return UpdateSingleCvar(Cvar.Name, Pick(kValueTexts, static_cast<uint8_t>(Selector >> 5)));
    }
    case kDisable:
      return DisableQx(0, 1);
    default:
      return ResetQx(0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Scratch = new kivfuzz::ScratchBoard;
  if (!Scratch->Start("engine", "[flash]\ncomponent0 = 0xEF4013, 524288, 4096\n")) kivfuzz::Broken("the board");
  sim::Engine *Engine = sim::EngineOf(Scratch->Board);
  if (Engine == nullptr) kivfuzz::Broken("the engine");
  Bus = &Engine->bus();
  Client = std::make_shared<ReplyClient>();
  for (const char *Name : kClients) {
    if (!Bus->ReplaceClient(Name, Client, kClientTakes)) kivfuzz::Broken("an engine client to answer for");
  }
  ConsolePath = Scratch->Path("console.txt");
  OutputPath = Scratch->Path("values.txt");
  PartIdPath = Scratch->Path("pid.bin");
  TokenPath = Scratch->Path("token.bin");
  KeyboxPath = Scratch->Path("keybox.bin");
  KeyPath = Scratch->Path("key.bin");
  CertPath = Scratch->Path("cert.bin");
  BasePath = Scratch->Path("base.cfg");
  WriteFile(TokenPath, 100, 'T');
  WriteFile(KeyboxPath, kKeyboxFileSize, 'K');
  WriteFile(KeyPath, kHdcpSmallFileSize, 'H');
  WriteFile(CertPath, kHdcpLargeFileSize, 'C');
  // The console goes to a file the rule reads after each operation; nothing waits for input.
  if (std::freopen(ConsolePath.c_str(), "w+", stdout) == nullptr || std::freopen("/dev/null", "r", stdin) == nullptr)
    kivfuzz::Broken("the console");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Operation, selector, announced length (a row of the table, or the next two bytes), bus
  // faults, then the replies: a 16-bit little-endian length and that many bytes each.
  if (Size < 6) return 0;
  const uint8_t Op = Data[0] % kOperationCount;
  const uint8_t Selector = Data[1];
  const uint32_t Announced = Data[2] < kAnnouncedCount ? kAnnounced[Data[2]] : (Data[3] | Data[4] << 8);
  sim::ZubiFaults Faults;
  Faults.early_flow_control = (Data[5] & 1) != 0;
  Faults.late_reply = (Data[5] & 2) != 0;
  Faults.read_fails = (Data[5] >> 2) & 3;
  Client->Replies.clear();
  Client->Given.clear();
  Client->Next = 0;
  for (size_t At = 6; At + 2 <= Size;) {
    const size_t Length = std::min<size_t>(Data[At] | Data[At + 1] << 8, Size - At - 2);
    Client->Replies.emplace_back(Data + At + 2, Data + At + 2 + Length);
    At += 2 + Length;
  }

  Bus->Restart();
  Bus->SetFaults(Faults);
  for (const char *Name : kClients) Bus->AnnounceMaxMessageLength(Name, Announced);
  FreshRun();
  const uint64_t LiveBlocks = Scratch->Board.firmware().pool().LiveBlocks();
  std::fflush(stdout);
  if (ftruncate(fileno(stdout), 0) != 0) kivfuzz::Broken("the console file");
  std::rewind(stdout);

  const ToolStatus Status = Run(Op, Selector);

  std::fflush(stdout);
  if (std::getenv("KIV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "operation %u: status %d, %zu of %zu replies taken\n%s\n", Op, static_cast<int>(Status),
                 Client->Given.size(), Client->Replies.size(), ReadAll(ConsolePath).c_str());
  }
  if (Scratch->Board.firmware().pool().LiveBlocks() != LiveBlocks) kivfuzz::Broken("every firmware block is given back");
  if (NvarOutputFile != nullptr) kivfuzz::Broken("the value file is closed");
  if (PrintsNoReply(Op) && ConsoleShowsReply(ReadAll(ConsolePath), Client->Given))
    kivfuzz::Broken("no reply byte reaches the console");
  return 0;
}
