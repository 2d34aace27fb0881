// The bypass controller beside port 0 of a 10 GbE bypass adapter ([nicN] bypass, see
// xarn_bypass.h).
#include "sim/nic/xarn/xarn_bypass.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"
#include "sim/nic/nic_registers.h"
#include "sim/nic/xarn/xarn_mac.h"

namespace sim {

namespace {

// Offset of the pin control register (ESDP) that Attach looks up in function 0's register file;
// without it Make refuses the board.
constexpr uint32_t kEsdp = 0x00020;
// Command word layout: bits 31-30 pick the page, bit 29 marks a write, bits 28-0 are what a write
// keeps; 0x60000005 is a write to page 1 that stores 5.
constexpr uint32_t kPageShift = 30, kPageBits = 0x3, kWrite = 0x20000000, kKeptBits = 0x1FFFFFFF;
// Bits 3-2 of page 0 are status: a write never stores them, and replies fill them with 01, or with
// 00 while busy replies remain.
constexpr uint32_t kStatusBits = 0xC, kStatusTaken = 0x4;
// OR-ed into every reply because the device cannot know the page before the first two bits have
// arrived.
constexpr uint32_t kUnknownPage = 0xC0000000;
// Page-2 fields: 0xA0012A5C writes page 2, sets address 0x2A and, with bit 16 set, stores 0x5C
// there; replies put the log index at bit 20.
constexpr uint32_t kAddressShift = 8, kByteMask = 0xFF, kStoreByte = 0x10000, kLogIndexShift = 20;
constexpr uint8_t kErased = 0xFF;
// The log index fills the eight bits 27-20 of a page-2 reply, so Make rejects anything above 255.
constexpr uint64_t kMaxLogIndex = 0xFF;

// One personality's three ESDP pin bits and their direction bits; a set direction bit means the
// host drives that pin.
struct Pins {
  uint32_t clock, data_out, data_in;
  uint32_t clock_dir, data_out_dir, data_in_dir;
};
constexpr Pins kXvbePins = {0x80, 0x01, 0x40, 0x8000, 0x100, 0x4000};
constexpr Pins kXvdoPins = {0x04, 0x01, 0x02, 0x0400, 0x100, 0x0200};

struct Config {
  Pins pins{};
  std::string path;
  std::array<uint8_t, XarnBypass::kEepromBytes> eeprom{};
  uint32_t log_index = 0;
  // How many page-0 replies after each page-0 write still show status 00.
  uint64_t busy_reads = 0;
};

class XarnBypassBlock;
// Registry of live blocks keyed by machine and controller number, which the free functions at the
// end use to route pin writes and queries; the constructor adds an entry, the destructor removes
// it, and a second block with the same key would replace the first.
std::map<std::pair<Machine *, unsigned>, XarnBypassBlock *> &Blocks() {
  static std::map<std::pair<Machine *, unsigned>, XarnBypassBlock *> blocks;
  return blocks;
}

// Follows clock and data from each host write to ESDP; their edges drive a 32-bit frame whose
// reply bits go back on the data-in pin, and whole frames update the pages and EEPROM.
class XarnBypassBlock : public NicBlock {
 public:
  XarnBypassBlock(Machine &machine, unsigned number, const std::string &section, const Config &config)
      : machine_(machine),
        number_(number),
        config_(config),
        eeprom_(config.eeprom),
        frames_counter_(section + ".bypass.frames"),
        page0_writes_(section + ".bypass.page0_writes") {
    Blocks()[{&machine_, number_}] = this;
  }
  ~XarnBypassBlock() override {
    Blocks().erase({&machine_, number_});
    // Drops the device-reset callback registered in Attach so it cannot reach a destroyed block.
    if (file_) XarnForgetDeviceReset(file_);
  }

  // Port 0's pin control register is the link's; the device shows its line there from power-on
  // and after every reset of the port, which leaves every pin an input, pulled high.
  bool Attach(NicRegisterFile &file) {
    esdp_ = file.Find(kEsdp);
    if (!esdp_) return false;
    file_ = &file;
    // Both a register-file reset and a device reset abandon any frame and float the lines high, as
    // a reset leaves every pin an input.
    file.OnReset([this] { Idle(); });
    XarnOnDeviceReset(&file, [this] { Idle(); });
    Idle();
    return true;
  }

  // Writes the EEPROM back only after a page-2 store changed it; dirty_ stays set when the file
  // cannot be opened or the write is short, so a later save tries again.
  void Save(Board &) override {
    if (!dirty_) return;
    if (FILE *f = std::fopen(config_.path.c_str(), "wb")) {
      dirty_ = std::fwrite(eeprom_.data(), 1, eeprom_.size(), f) != eeprom_.size();
      std::fclose(f);
    }
  }

  // A reset of the board cuts a frame short; the device keeps its pages.
  void Reset(ResetKind) override { Idle(); }

  // A data edge while the clock stays high is a start (falling) or a stop (rising); when the clock
  // and data change in the same write, it counts as a clock edge carrying the new data level.
  void PinsWritten(NicRegister &esdp) {
    const Pins &p = config_.pins;
    const uint32_t value = esdp.value();
    const bool clock = Line(value, p.clock, p.clock_dir), data = Line(value, p.data_out, p.data_out_dir);
    if (clock_ && clock) {
      if (data_ && !data) Start();
      if (!data_ && data) Stop();
    }
    // The device samples data on a rising clock and moves to its next reply bit on a falling one.
    if (!clock_ && clock) Rising(data);
    if (clock_ && !clock) Falling();
    clock_ = clock;
    data_ = data;
    // The host's write may have overwritten the data-in bit, so the device's current level is put
    // back.
    ShowLine(esdp);
  }

  const std::vector<uint32_t> &frames() const { return frames_; }
  uint32_t page(unsigned n) const { return pages_[n & 1]; }
  uint8_t eeprom(uint8_t address) const { return eeprom_[address]; }

 private:
  // Ends any frame and returns all three lines to high; esdp_ is null before Attach.
  void Idle() {
    in_frame_ = false;
    clock_ = data_ = out_ = true;
    if (esdp_) ShowLine(*esdp_);
  }

  void ShowLine(NicRegister &esdp) {
    const Pins &p = config_.pins;
    const uint32_t value = esdp.value();
    // The device only shows its line while the host leaves that pin as an input; with the
    // direction bit set, the host's value stays.
    if (!(value & p.data_in_dir)) esdp.Set(out_ ? value | p.data_in : value & ~p.data_in);
  }

  // A pin reads high when it is an input (pulled high) or when the host drives it high.
  static bool Line(uint32_t value, uint32_t pin, uint32_t direction) {
    return !(value & direction) || (value & pin);
  }

  void Start() {
    in_frame_ = true;
    bits_ = 0;
    command_ = 0;
    reply_ = ~0u;
    out_ = true;
  }

  // Bits enter most significant first; once two are in, command_ holds the page, so 10 selects
  // page 2 and the reply becomes 0xC0000000 plus the page-2 reply's other bits. The count stops at
  // 32, so the rise before the stop adds nothing.
  void Rising(bool data) {
    // After the last bit the clock rises once more, with data low, for the stop.
    if (!in_frame_ || bits_ == XarnBypass::kFrameBits) return;
    ++bits_;
    command_ = command_ << 1 | (data ? 1u : 0u);
    if (bits_ == 2) reply_ = kUnknownPage | (Reply(command_ & kPageBits) & ~kUnknownPage);
  }

  void Falling() {
    if (!in_frame_ || bits_ == 0) return;
    // After the nth rising edge, the falling edge shows reply bit 32-n: bit 31 after the first
    // bit, bit 0 after the thirty-second.
    out_ = (reply_ >> (XarnBypass::kFrameBits - bits_)) & 1;
  }

  void Stop() {
    // Any stop ends the frame, but only one with exactly 32 bits is acted on.
    const bool whole = in_frame_ && bits_ == XarnBypass::kFrameBits;
    in_frame_ = false;
    out_ = true;
    if (whole) Take(command_);
  }

  // Called once per frame, at the second bit, so every frame that selects page 0, read or write,
  // uses up one busy reply.
  uint32_t Reply(uint32_t page) {
    switch (page) {
      case 0: {
        uint32_t status = kStatusTaken;
        if (busy_left_) {
          --busy_left_;
          status = 0;
        }
        return pages_[0] | status;
      }
      case 1: return pages_[1];
      // Reads the byte at the address latched by the last page-2 write.
      case 2: return config_.log_index << kLogIndexShift | eeprom_[address_];
      default: return 0;
    }
  }

  // Every whole frame is logged and counted, reads included; only frames with the write bit change
  // state.
  void Take(uint32_t command) {
    frames_.push_back(command);
    machine_.Count(frames_counter_);
    if (!(command & kWrite)) return;
    switch (command >> kPageShift) {
      case 0:
        pages_[0] = command & kKeptBits & ~kStatusBits;
        busy_left_ = config_.busy_reads;
        machine_.Count(page0_writes_);
        break;
      case 1: pages_[1] = command & kKeptBits; break;
      case 2:
        // A page-2 write always moves the address, so a read needs a write without bit 16 first to
        // pick its byte.
        address_ = static_cast<uint8_t>(command >> kAddressShift);
        if (command & kStoreByte) {
          eeprom_[address_] = static_cast<uint8_t>(command & kByteMask);
          dirty_ = true;
        }
        break;
      default: break;
    }
  }

  Machine &machine_;
  unsigned number_;
  Config config_;
  std::array<uint8_t, XarnBypass::kEepromBytes> eeprom_;
  std::string frames_counter_, page0_writes_;
  bool dirty_ = false;
  // The lines as the device saw them last: both pulled high while nobody drives them.
  bool clock_ = true, data_ = true;
  // in_frame_ is set between a start and a stop; out_ is the level the device drives on data-in.
  bool in_frame_ = false, out_ = true;
  // bits_ counts this frame's bits (0 to 32), command_ collects them, reply_ is the word being
  // shifted out.
  uint32_t bits_ = 0, command_ = 0, reply_ = ~0u;
  uint32_t pages_[2] = {0, 0};
  uint8_t address_ = 0;
  uint64_t busy_left_ = 0;
  // Every whole frame since the block was built, returned by XarnBypassFrames.
  std::vector<uint32_t> frames_;
  NicRegisterFile *file_ = nullptr;
  NicRegister *esdp_ = nullptr;
};

// Returns null without an error when bypass is 0; every other null return sets *error naming the
// key.
std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  if (c.board.Number(c.section, "bypass") == 0) return nullptr;
  const std::string head = "[" + c.section + "] ";
  const std::string personality = c.board.Text(c.section, "xarn");
  Config config;
  if (personality == "xvbe") {
    config.pins = kXvbePins;
  } else if (personality == "xvdo") {
    config.pins = kXvdoPins;
  } else {
    *error = c.board.Where(c.section, "bypass") + head + "bypass needs xarn = xvbe or xvdo";
    return nullptr;
  }
  const uint64_t index = c.board.Number(c.section, "bypass_log_index");
  if (index > kMaxLogIndex) {
    *error = c.board.Where(c.section, "bypass_log_index") + head + "bypass_log_index must be 0 to 255";
    return nullptr;
  }
  config.log_index = static_cast<uint32_t>(index);
  config.busy_reads = c.board.Number(c.section, "fault_bypass_busy_reads");
  const std::string image = c.board.Text(c.section, "bypass_eeprom");
  // A path starting with '/' is used as given; anything else goes through the board's StatePath.
  config.path = !image.empty() && image[0] == '/' ? image : c.board.StatePath(image);
  config.eeprom.fill(kErased);
  if (FILE *f = std::fopen(config.path.c_str(), "rb")) {
    // Reads one byte more than the EEPROM holds, so an oversized file shows 257 bytes and is
    // refused like a short one; a file that will not open leaves the erased image.
    std::vector<uint8_t> bytes(XarnBypass::kEepromBytes + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != XarnBypass::kEepromBytes) {
      *error = c.board.Where(c.section, "bypass_eeprom") + head + "bypass_eeprom " + config.path +
               " must hold the bypass controller's 256 bytes";
      return nullptr;
    }
    std::copy(bytes.begin(), bytes.begin() + XarnBypass::kEepromBytes, config.eeprom.begin());
  }
  auto block = std::make_unique<XarnBypassBlock>(c.machine, c.number, c.section, config);
  // The controller sits only on function 0, so a board without functions or without ESDP there is
  // refused.
  if (c.functions.empty() || !block->Attach(*c.functions[0])) {
    *error = head + "bypass finds no pin control register on function 0";
    return nullptr;
  }
  return block;
}

NicBlockRegistration registration({
    "nic-xarn-bypass",
    25,
    {{"bypass", BoardKeyKind::kNumber, "0", "xarn: 1 a bypass controller sits on port 0's pins (xvbe or xvdo)"},
     {"bypass_eeprom", BoardKeyKind::kText, "nicN-bypass.bin", "xarn: the bypass controller's 256-byte EEPROM"},
     {"bypass_log_index", BoardKeyKind::kNumber, "0",
      "xarn: the bypass event log's current index (page-2 replies, bits 27-20)"},
     {"fault_bypass_busy_reads", BoardKeyKind::kNumber, "0",
      "xarn: page-0 replies after each page-0 write that still show the write not taken"}},
    Make,
});

}  // namespace

void XarnBypassPinsWritten(Machine &machine, unsigned number, unsigned function, NicRegister &esdp) {
  // Only port 0's register carries the bypass lines; writes on other functions, and on controllers
  // without a bypass block, are ignored.
  if (function != 0) return;
  auto block = Blocks().find({&machine, number});
  if (block != Blocks().end()) block->second->PinsWritten(esdp);
}

bool XarnBypassFrames(Machine &machine, unsigned number, std::vector<uint32_t> *frames) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  *frames = block->second->frames();
  return true;
}

bool XarnBypassPage(Machine &machine, unsigned number, unsigned page, uint32_t *value) {
  auto block = Blocks().find({&machine, number});
  // Pages 2 and 3 keep no word of their own, so only 0 and 1 can be read.
  if (block == Blocks().end() || page > 1) return false;
  *value = block->second->page(page);
  return true;
}

// Every 8-bit address lies inside the 256-byte EEPROM.
bool XarnBypassEepromByte(Machine &machine, unsigned number, uint8_t address, uint8_t *value) {
  auto block = Blocks().find({&machine, number});
  if (block == Blocks().end()) return false;
  *value = block->second->eeprom(address);
  return true;
}

}  // namespace sim
