/*
 * Models each controller's serial EEPROM part, SPI or Microwire. The part is reached two ways: the
 * word registers, whose reads and writes are timed operations finished lazily against the machine
 * clock whenever software or a caller looks, and the part's serial pins, clocked bit by bit
 * through NicEepromDrive and NicEepromDataOut. Both paths share one word array, which Save writes
 * to the image file when it has changed. Make checks the [nicN] keys, loads or creates the image
 * and attaches the registers to every function's file, and the Parts map lets the free functions
 * find a controller's block.
 */
#include "sim/nic/nic_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/core/machine.h"
#include "sim/nic/nic_block.h"

namespace sim {

namespace {

// Both word registers share one layout: start in bit 0, done in bit 1, the word address in bits 2
// to 15 and the word in bits 16 to 31; only the write register's data is software's to write.
constexpr NicField kStart{"start", 0, 0, NicAccess::kSelfClearing};
constexpr NicField kDone{"done", 1, 1, NicAccess::kReadOnly};
constexpr NicField kAddress{"address", 15, 2, NicAccess::kReadWrite};
constexpr NicField kReadData{"data", 31, 16, NicAccess::kReadOnly};
constexpr NicField kWriteData{"data", 31, 16, NicAccess::kReadWrite};
// The part sizes in words that Make accepts; only powers of two between these are allowed.
constexpr uint64_t kSmallest = 64, kLargest = 32768;
// A new image is filled with this, as an erased part reads.
constexpr uint16_t kErased = 0xFFFF;
constexpr uint64_t kNsPerUs = 1000;

// SPI part.
constexpr uint32_t kSpiRead = 0x03, kSpiWrite = 0x02, kSpiStatus = 0x05, kSpiEnable = 0x06, kSpiDisable = 0x04;
// On a part with 8-bit addresses the ninth byte-address bit (0x100) rides in opcode bit 3: opcode
// 0x0B reads from byte 0x100 upward.
constexpr uint32_t kSpiAddressBit8 = 0x08;   // in the opcode of parts with 8-bit addresses
// From 512 words (1024 bytes) the address is 16 bits; a 256-word part's 512 bytes fit in 8 bits
// plus the opcode bit.
constexpr uint32_t kSpiSmallestWide = 512;   // words from which addresses are 16 bits
constexpr unsigned kSpiOpcodeBits = 8;
constexpr uint8_t kSpiBusy = 0x01, kSpiLatch = 0x02;
// Page sizes in bytes: 8 below 512 words, 32 from 512, 128 at 32768 words.
constexpr uint32_t kSpiSmallPage = 8, kSpiPage = 32, kSpiLargePage = 128;
constexpr uint32_t kSpiLargePageWords = 32768;
// Microwire part.
constexpr uint32_t kMicrowireSmall = 64, kMicrowireLarge = 256;
constexpr unsigned kMicrowireSmallAddress = 6, kMicrowireLargeAddress = 8, kMicrowireOpcodeBits = 2;
// Opcode 00 is a special command whose top two address bits choose enable (11) or disable (00).
constexpr uint32_t kMicrowireRead = 0x2, kMicrowireWrite = 0x1, kMicrowireSpecial = 0x0;
constexpr uint32_t kMicrowireEnable = 0x3, kMicrowireDisable = 0x0;
constexpr unsigned kWordBits = 16, kByteBits = 8;

// Where the serial part is in its command.
enum class Phase { kIdle, kStart, kOpcode, kAddress, kRead, kStatus, kWriteData, kIgnore, kDone };

// One register's operation in flight.
struct Operation {
  // Null for a write slot whose register was not added.
  NicRegister *reg = nullptr;
  bool write = false;
  bool pending = false;
  // The word address, masked to the part's size when the operation starts.
  uint32_t word = 0;
  uint16_t data = 0;
  // When the operation finishes; operations queue one behind another through free_ns_.
  uint64_t done_ns = 0;
};

class EepromBlock;
// The fitted parts, by machine and controller number, for NicEepromPeek.
std::map<std::pair<Machine *, unsigned>, EepromBlock *> &Parts() {
  // Each block enters itself here in its constructor and leaves in its destructor.
  static std::map<std::pair<Machine *, unsigned>, EepromBlock *> parts;
  return parts;
}

// One controller's EEPROM: the word array, the serial front end's command state and the register
// operations in flight, all running against the machine's clock.
class EepromBlock : public NicBlock {
 public:
  EepromBlock(Machine &machine, unsigned number, const std::string &section, std::vector<uint16_t> words,
              std::string path, bool never_done, bool write_never_done, bool microwire, bool busy_fault,
              uint64_t write_ns, uint64_t read_ns)
      : machine_(machine),
        number_(number),
        words_(std::move(words)),
        path_(std::move(path)),
        never_done_(never_done),
        write_never_done_(write_never_done),
        microwire_(microwire),
        busy_fault_(busy_fault),
        write_ns_(write_ns),
        read_ns_(read_ns),
        read_counter_(section + ".eeprom.read"),
        write_counter_(section + ".eeprom.write"),
        cycle_counter_(section + ".eeprom.write_cycles"),
        words_written_counter_(section + ".eeprom.words_written") {
    Parts()[{&machine_, number_}] = this;
  }
  ~EepromBlock() override { Parts().erase({&machine_, number_}); }

  // Settles first so a register write already due is seen; the index wraps by the power-of-two
  // size, so word 70 of a 64-word part is word 6.
  uint16_t Peek(uint32_t word) {
    SettleAll();
    return words_[word & (words_.size() - 1)];
  }

  uint32_t Words() const { return static_cast<uint32_t>(words_.size()); }
  // The read register answers from this copy for the words it covers; the pointer is only kept,
  // and null turns it off.
  void SetShadow(const std::vector<uint16_t> *shadow) { shadow_ = shadow; }
  // Goes past the lock and any busy cycle and marks the image for the next Save.
  void Poke(uint32_t word, uint16_t value) {
    SettleAll();
    words_[word & (words_.size() - 1)] = value;
    dirty_ = true;
  }
  bool Microwire() const { return microwire_; }
  // Store and StartCycle leave every word this answers true for as it is.
  void Lock(std::function<bool(uint32_t)> locked) { locked_ = std::move(locked); }

  // A disconnected part sees its clock low and itself deselected. A select change is handled
  // before the clock edge, so an edge in the same write reaches the newly selected part; sk_
  // follows the pin even while deselected, so selecting later raises no stale edge.
  void Drive(uint32_t pins, bool connected) {
    SettleAll();
    bool sk = connected && (pins & NicEepromPin::kSk);
    bool di = (pins & NicEepromPin::kDi) != 0;
    bool cs_pin = (pins & NicEepromPin::kCs) != 0;
    // SPI chip select is active low, Microwire's active high.
    bool selected = connected && (microwire_ ? cs_pin : !cs_pin);
    if (selected != selected_) {
      if (selected) Select(); else Deselect();
      selected_ = selected;
    }
    if (selected_ && sk != sk_) {
      if (sk) Rising(di); else Falling();
    }
    sk_ = sk;
  }

  bool DataOut() {
    SettleAll();
    if (!selected_) return false;
    // While a Microwire part waits for its start bit, DO shows ready (high) or busy (low), which
    // is how software polls the end of a write cycle.
    if (microwire_ && phase_ == Phase::kStart) return !Busy();
    // A Microwire part drives DO only for the bits it reads out; while it takes a command, its
    // address or data the line floats and the controller's pull-up reads 1.
    if (microwire_ && phase_ != Phase::kRead) return true;
    // The SPI output bit set on the last falling edge, false before any.
    return data_out_;
  }

  // with_write false: the controller has another register at EEWR's offset (the server parts'
  // I2C parameters), and software writes words some other way. The offsets are the gigabit
  // controllers' unless a 10 GbE controller's are given.
  bool Attach(NicRegisterFile &file, bool with_write = true, uint32_t read_offset = NicEeprom::kReadRegister,
              uint32_t write_offset = NicEeprom::kWriteRegister) {
    // Operations live in a list that never moves (hooks keep their index).
    size_t read = operations_.size(), write = read + 1;
    operations_.resize(operations_.size() + 2);
    // Settling on every read of the register lets a finished operation show done; a write to it
    // may start the read at index read.
    operations_[read].reg = file.Add({"EERD", read_offset, 0, {kStart, kDone, kAddress, kReadData},
                                      [this](NicRegister &) { SettleAll(); },
                                      [this, read](NicRegister &, const NicWrite &w) { Start(read, w); }});
    // The write slot exists even without its register, so the indices stay read and read+1.
    operations_[write].write = true;
    if (with_write)
      operations_[write].reg = file.Add({"EEWR", write_offset, kDone.Put(0, 1),
                                         {kStart, kDone, kAddress, kWriteData},
                                         [this](NicRegister &) { SettleAll(); },
                                         [this, write](NicRegister &, const NicWrite &w) { Start(write, w); }});
    // A reset of the function ends its register operations; a word the part has taken for
    // writing is written all the same (the part finishes its write cycle on its own).
    file.OnReset([this, read, write] {
      operations_[read].pending = false;
      Operation &op = operations_[write];
      if (op.pending && !Stuck(op)) Store(op);
      op.pending = false;
    });
    // False when a register was refused, which the file reports as its conflict.
    return operations_[read].reg && (operations_[write].reg || !with_write);
  }

  void Save(Board &) override {
    SettleAll();
    // With writes held the file gets the committed copy only; a failed write leaves dirty_ set, so
    // the next Save tries again.
    if (dirty_ && WriteImage(path_, held_ ? committed_ : words_)) dirty_ = false;
  }

  // A flash behind the controller: the words software writes are its shadow copy; the file
  // takes them only when the controller commits.
  void HoldWrites() {
    held_ = true;
    // The committed copy starts as the words held now.
    committed_ = words_;
  }
  void Commit() {
    // Settling first puts writes already due into the committed copy.
    SettleAll();
    committed_ = words_;
    dirty_ = true;
  }

  // Words go low byte first, as Make reads them: 0x1234 is written 34 12. A failed open, a short
  // write or a failed close answers false.
  static bool WriteImage(const std::string &path, const std::vector<uint16_t> &words) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  // The busy fault keeps the part busy for ever; otherwise it is busy until its write cycle ends.
  bool Busy() const { return busy_fault_ || machine_.clock().NowNs() < busy_until_ns_; }
  uint32_t Bytes() const { return Words() * 2; }
  // Byte address 5 is the high byte of word 2; addresses wrap at the part's end.
  uint8_t Byte(uint32_t address) const {
    uint16_t word = words_[(address / 2) % words_.size()];
    return static_cast<uint8_t>(address & 1 ? word >> 8 : word);
  }
  // Make allows a Microwire part only 64 or 256 words, so 6 or 8 address bits.
  unsigned AddressBits() const {
    if (microwire_) return Words() == kMicrowireLarge ? kMicrowireLargeAddress : kMicrowireSmallAddress;
    return Words() >= kSpiSmallestWide ? 16 : 8;
  }
  uint32_t PageBytes() const {
    if (Words() >= kSpiLargePageWords) return kSpiLargePage;
    return Words() >= kSpiSmallestWide ? kSpiPage : kSpiSmallPage;
  }

  // A phase begun with 0 bits does not count bits through Take; each phase starts with an empty
  // shift register.
  void Begin(Phase phase, unsigned bits) {
    phase_ = phase;
    bits_wanted_ = bits;
    bits_taken_ = 0;
    shift_ = 0;
  }

  // Takes one bit; true when the phase has all it wants.
  bool Take(bool di) {
    // Bits arrive most significant first.
    shift_ = shift_ << 1 | (di ? 1u : 0u);
    return ++bits_taken_ == bits_wanted_;
  }

  void Select() {
    // A new selection drops any SPI write bytes left from before and waits for a Microwire start
    // bit or an SPI opcode.
    data_out_ = false;
    write_bytes_.clear();
    if (microwire_) Begin(Phase::kStart, 1);
    else Begin(Phase::kOpcode, kSpiOpcodeBits);
  }

  void Deselect() {
    data_out_ = false;
    if (microwire_) {
      // A Microwire write starts its cycle only when exactly 16 data bits came before the
      // deselect.
      if (phase_ == Phase::kDone && write_) StartCycle({{word_, data_word_}});
    } else if (phase_ == Phase::kDone && opcode_ == kSpiEnable) {
      // Enable and disable take effect only when the select ended right after their eight opcode
      // bits.
      latch_ = true;
    } else if (phase_ == Phase::kDone && opcode_ == kSpiDisable) {
      latch_ = false;
    } else if (phase_ == Phase::kWriteData && !write_bytes_.empty()) {
      // Whole bytes only; a byte cut short is dropped.
      std::map<uint32_t, uint16_t> changed;
      for (auto &[address, byte] : write_bytes_) {
        uint32_t word = address / 2;
        // Bytes of one word are merged: byte 0xAB at address 5 onto word 2 holding 0x1234 makes
        // 0xAB34.
        uint16_t value = changed.count(word) ? changed[word] : words_[word];
        value = address & 1 ? static_cast<uint16_t>((value & 0x00FF) | byte << 8)
                            : static_cast<uint16_t>((value & 0xFF00) | byte);
        changed[word] = value;
      }
      StartCycle(changed);
      // The latch is cleared after every write command, taken or not.
      latch_ = false;
    }
    phase_ = Phase::kIdle;
  }

  void StartCycle(const std::map<uint32_t, uint16_t> &changed) {
    // While busy the whole cycle is dropped; locked words are skipped, but the cycle still counts
    // and makes the part busy for write_ns_.
    if (Busy()) return;
    for (auto &[word, value] : changed) {
      if (Locked(word)) continue;
      words_[word] = value;
      machine_.Count(words_written_counter_.c_str());
    }
    dirty_ = true;
    machine_.Count(cycle_counter_.c_str());
    busy_until_ns_ = machine_.clock().NowNs() + write_ns_;
  }

  void Rising(bool di) {
    // Both kinds sample DI on the rising edge.
    if (microwire_) return MicrowireRising(di);
    switch (phase_) {
      case Phase::kOpcode:
        if (!Take(di)) return;
        opcode_ = shift_;
        address_high_ = 0;
        // Only read and write carry the ninth address bit: on a 256-word part opcode 0x0A writes
        // from byte 0x100. On a wider part 0x0B is no known opcode and is ignored.
        if (AddressBits() == 8 && (opcode_ & ~kSpiAddressBit8) != kSpiStatus &&
            ((opcode_ & ~kSpiAddressBit8) == kSpiRead || (opcode_ & ~kSpiAddressBit8) == kSpiWrite)) {
          address_high_ = opcode_ & kSpiAddressBit8 ? 0x100 : 0;
          opcode_ &= ~kSpiAddressBit8;
        }
        // While busy, everything but a status read is ignored for the rest of the select.
        if (Busy() && opcode_ != kSpiStatus) return Begin(Phase::kIgnore, 0);
        // A write without the latch set by an enable command falls through to be ignored.
        if (opcode_ == kSpiRead || (opcode_ == kSpiWrite && latch_)) return Begin(Phase::kAddress, AddressBits());
        if (opcode_ == kSpiStatus) {
          out_bit_ = 0;
          out_byte_ = Status();
          // The first status bit goes out on the next falling edge.
          return Begin(Phase::kStatus, 0);
        }
        // Enable and disable wait in kDone for the deselect that makes them take effect.
        return Begin(opcode_ == kSpiEnable || opcode_ == kSpiDisable ? Phase::kDone : Phase::kIgnore, 0);
      case Phase::kAddress:
        if (!Take(di)) return;
        // The address wraps at the part's size: on a 256-word part the ninth bit and 0x20 give
        // byte 0x120.
        address_ = ((address_high_ | shift_) % Bytes());
        out_bit_ = 0;
        written_ = 0;
        if (opcode_ == kSpiRead) {
          Begin(Phase::kRead, 0);
          // A read counts once per command, however many bytes are clocked out.
          machine_.Count(read_counter_.c_str());
        } else {
          Begin(Phase::kWriteData, kByteBits);
        }
        return;
      case Phase::kWriteData: {
        if (!Take(di)) return;
        uint32_t page = PageBytes();
        uint32_t base = address_ - address_ % page;
        // Bytes wrap within their page: with 32-byte pages and start 0x3E, the third byte lands at
        // 0x20. A later byte for the same address replaces the earlier one.
        write_bytes_[base + (address_ + written_) % page] = static_cast<uint8_t>(shift_);
        ++written_;
        // The phase stays kWriteData, taking byte after byte until the deselect.
        bits_taken_ = 0;
        shift_ = 0;
        return;
      }
      case Phase::kDone:
        // More clocks after the enable or disable command void it.
        return Begin(Phase::kIgnore, 0);
      default:
        return;
    }
  }

  uint8_t Status() const { return static_cast<uint8_t>((Busy() ? kSpiBusy : 0) | (latch_ ? kSpiLatch : 0)); }

  void Falling() {
    if (microwire_) return;
    if (phase_ == Phase::kRead) {
      // After eight bits the read moves to the next byte, wrapping at the end of the part.
      if (out_bit_ == kByteBits) {
        address_ = (address_ + 1) % Bytes();
        out_bit_ = 0;
      }
      data_out_ = (Byte(address_) >> (kByteBits - 1 - out_bit_)) & 1;
      ++out_bit_;
    } else if (phase_ == Phase::kStatus) {
      if (out_bit_ == kByteBits) {
        // The status is taken afresh each byte, so a host polling one long status read sees busy
        // clear.
        out_byte_ = Status();
        out_bit_ = 0;
      }
      data_out_ = (out_byte_ >> (kByteBits - 1 - out_bit_)) & 1;
      ++out_bit_;
    }
  }

  void MicrowireRising(bool di) {
    switch (phase_) {
      case Phase::kStart:
        // Zero bits before the start bit are ignored.
        if (di) Begin(Phase::kOpcode, kMicrowireOpcodeBits);
        return;
      case Phase::kOpcode:
        if (!Take(di)) return;
        opcode_ = shift_;
        write_ = false;
        return Begin(Phase::kAddress, AddressBits());
      case Phase::kAddress:
        if (!Take(di)) return;
        // The address wraps at the part's size.
        word_ = shift_ % Words();
        if (opcode_ == kMicrowireRead) {
          // A Microwire read answers a zero dummy bit before the word; each rising edge then puts
          // out the next bit, most significant first.
          data_out_ = false;  // the dummy bit
          out_bit_ = 0;
          machine_.Count(read_counter_.c_str());
          return Begin(Phase::kRead, 0);
        }
        if (opcode_ == kMicrowireWrite) {
          // A write while busy or before the enable command is ignored.
          if (Busy() || !write_enabled_) return Begin(Phase::kIgnore, 0);
          return Begin(Phase::kWriteData, kWordBits);
        }
        if (opcode_ == kMicrowireSpecial) {
          // The command is the address field's top two bits: with 8 address bits 0xC0 gives 3
          // (enable) and 0x00 gives 0 (disable); other special commands do nothing.
          uint32_t command = shift_ >> (AddressBits() - 2);
          if (command == kMicrowireEnable) write_enabled_ = true;
          if (command == kMicrowireDisable) write_enabled_ = false;
        }
        return Begin(Phase::kIgnore, 0);
      case Phase::kRead:
        // Reading on past a word goes to the next, wrapping at the end of the part.
        if (out_bit_ == kWordBits) {
          word_ = (word_ + 1) % Words();
          out_bit_ = 0;
        }
        data_out_ = (words_[word_] >> (kWordBits - 1 - out_bit_)) & 1;
        ++out_bit_;
        return;
      case Phase::kWriteData:
        if (!Take(di)) return;
        data_word_ = static_cast<uint16_t>(shift_);
        write_ = true;
        // The word waits for the deselect, which starts the write cycle.
        return Begin(Phase::kDone, 0);
      case Phase::kDone:
        // A seventeenth data bit voids the write.
        write_ = false;
        return Begin(Phase::kIgnore, 0);
      default:
        return;
    }
  }

  void Start(size_t i, const NicWrite &w) {
    Operation &op = operations_[i];
    // Nothing happens unless NicWrote finds the start field in this write.
    if (!NicWrote(w, kStart)) return;
    SettleAll();
    // A start while the same operation is pending is ignored.
    if (op.pending) return;
    op.pending = true;
    // Done drops at once so software can poll it.
    op.reg->Set(kDone, 0);
    // A write the part never takes leaves it free for reads.
    if (op.write && write_never_done_) return;
    uint64_t now = machine_.clock().NowNs();
    // Address and data are taken now; later writes to the register do not change the operation.
    op.word = op.reg->Get(kAddress) & static_cast<uint32_t>(words_.size() - 1);
    op.data = static_cast<uint16_t>(op.reg->Get(kWriteData));
    // Operations run one after another: a read started at 100 ns with a 3000 ns read time ends at
    // 3100, and a write started at 200 ns with a 5000 ns cycle then ends at 8100.
    op.done_ns = std::max(now, free_ns_) + (op.write ? write_ns_ : read_ns_);
    free_ns_ = op.done_ns;
  }

  // Finishes every operation whose time has come, in the order the part did them (a read after a
  // write of the same word sees the new word).
  void SettleAll() {
    // Each pass finishes the earliest due operation; of equal times the first in the list goes
    // first.
    for (;;) {
      Operation *next = nullptr;
      for (Operation &op : operations_)
        if (op.pending && !Stuck(op) && op.done_ns <= machine_.clock().NowNs() && (!next || op.done_ns < next->done_ns))
          next = &op;
      if (!next) return;
      Finish(*next);
    }
  }

  bool Locked(uint32_t word) const { return locked_ && locked_(word); }
  // A register operation that never finishes (fault_eeprom_never_done, fault_eeprom_write_never_done).
  bool Stuck(const Operation &op) const { return never_done_ || (op.write && write_never_done_); }

  void Store(const Operation &op) {
    // A locked word keeps its value and the write is not counted, yet the operation still reports
    // done.
    if (Locked(op.word)) return;
    words_[op.word] = op.data;
    dirty_ = true;
    machine_.Count(write_counter_.c_str());
  }

  void Finish(Operation &op) {
    op.pending = false;
    if (op.write) {
      Store(op);
    } else {
      // A word the shadow copy covers is answered from it rather than from the part.
      op.reg->Set(kReadData, shadow_ && op.word < shadow_->size() ? (*shadow_)[op.word] : words_[op.word]);
      machine_.Count(read_counter_.c_str());
    }
    // Start is cleared and done set, the sign software waits for.
    op.reg->Set(kStart, 0);
    op.reg->Set(kDone, 1);
  }

  Machine &machine_;
  unsigned number_;
  std::vector<uint16_t> words_;
  std::string path_;
  bool never_done_, write_never_done_;
  bool microwire_, busy_fault_;
  uint64_t write_ns_;
  uint64_t read_ns_;
  std::string read_counter_, write_counter_, cycle_counter_, words_written_counter_;
  // The serial front end.
  bool selected_ = false, sk_ = false, data_out_ = false;
  Phase phase_ = Phase::kIdle;
  unsigned bits_wanted_ = 0, bits_taken_ = 0, out_bit_ = 0;
  uint32_t shift_ = 0, opcode_ = 0, address_ = 0, address_high_ = 0, written_ = 0, word_ = 0;
  uint8_t out_byte_ = 0;
  uint16_t data_word_ = 0;
  // latch_ is the SPI write-enable latch, write_enabled_ the Microwire one, and write_ marks a
  // Microwire word fully taken.
  bool latch_ = false, write_enabled_ = false, write_ = false;
  // The SPI write in progress, by byte address, applied at the deselect.
  std::map<uint32_t, uint8_t> write_bytes_;
  // The serial write cycle's end; register operations do not wait for it.
  uint64_t busy_until_ns_ = 0;
  std::vector<Operation> operations_;
  // When the last queued register operation finishes.
  uint64_t free_ns_ = 0;
  bool dirty_ = false;
  const std::vector<uint16_t> *shadow_ = nullptr;
  bool held_ = false;
  std::vector<uint16_t> committed_;
  std::function<bool(uint32_t)> locked_;
};

}  // namespace

// These functions find a controller's block by machine and number; those answering bool answer
// false when no part is fitted there, the others then do nothing.
bool NicEepromPeek(Machine &machine, unsigned number, uint32_t word, uint16_t *value) {
  auto part = Parts().find({&machine, number});
  if (part == Parts().end()) return false;
  *value = part->second->Peek(word);
  return true;
}

void NicEepromShadow(Machine &machine, unsigned number, const std::vector<uint16_t> *shadow) {
  auto part = Parts().find({&machine, number});
  if (part != Parts().end()) part->second->SetShadow(shadow);
}

bool NicEepromPoke(Machine &machine, unsigned number, uint32_t word, uint16_t value) {
  auto part = Parts().find({&machine, number});
  if (part == Parts().end()) return false;
  part->second->Poke(word, value);
  return true;
}

void NicEepromLockWords(Machine &machine, unsigned number, std::function<bool(uint32_t word)> locked) {
  auto part = Parts().find({&machine, number});
  if (part != Parts().end()) part->second->Lock(std::move(locked));
}

bool NicEepromHoldWrites(Machine &machine, unsigned number) {
  auto part = Parts().find({&machine, number});
  if (part == Parts().end()) return false;
  part->second->HoldWrites();
  return true;
}

void NicEepromCommit(Machine &machine, unsigned number) {
  auto part = Parts().find({&machine, number});
  if (part != Parts().end()) part->second->Commit();
}

bool NicEepromShape(Machine &machine, unsigned number, uint32_t *words, bool *microwire) {
  auto part = Parts().find({&machine, number});
  if (part == Parts().end()) return false;
  *words = part->second->Words();
  *microwire = part->second->Microwire();
  return true;
}

void NicEepromDrive(Machine &machine, unsigned number, uint32_t pins, bool connected) {
  auto part = Parts().find({&machine, number});
  if (part != Parts().end()) part->second->Drive(pins, connected);
}

bool NicEepromDataOut(Machine &machine, unsigned number) {
  auto part = Parts().find({&machine, number});
  return part != Parts().end() && part->second->DataOut();
}

namespace {

// A word read through the read register: the controller clocks the word out of a serial part,
// which takes kReadNs; the integrated-copper and newest 10 GbE controllers answer from their
// shadow RAM at once. [nicN] eeprom_read_ns, when given, is the time whatever the personality.
uint64_t ReadTime(NicBlockContext &c) {
  // A given eeprom_read_ns wins; otherwise xvdo and xveu answer at once and every other
  // personality takes kReadNs.
  if (c.board.Given(c.section, "eeprom_read_ns")) return c.board.Number(c.section, "eeprom_read_ns");
  const std::string xarn = c.board.Text(c.section, "xarn");
  return xarn == "xvdo" || xarn == "xveu" ? 0 : NicEeprom::kReadNs;
}

// A power of two has one bit set: 128 & 127 is 0, while 96 & 95 is 64, so 96 is refused.
bool IsPartSize(uint64_t words) { return words >= kSmallest && words <= kLargest && (words & (words - 1)) == 0; }

std::unique_ptr<NicBlock> Make(NicBlockContext &c, std::string *error) {
  uint64_t count = c.board.Number(c.section, "eeprom_words");
  // No part: a null block with an empty error means not fitted.
  if (count == 0) return nullptr;
  std::string head = c.board.Where(c.section, "eeprom_words") + "[" + c.section + "] ";
  if (!IsPartSize(count)) {
    *error = head + "eeprom_words must be 0 or a power of two from 64 to 32768";
    return nullptr;
  }
  std::string kind = c.board.Text(c.section, "eeprom_kind");
  if (kind != "spi" && kind != "microwire") {
    *error = c.board.Where(c.section, "eeprom_kind") + "[" + c.section + "] eeprom_kind must be spi or microwire";
    return nullptr;
  }
  bool microwire = kind == "microwire";
  if (microwire && count != kMicrowireSmall && count != kMicrowireLarge) {
    *error = head + "eeprom_words must be 64 or 256 for a microwire part";
    return nullptr;
  }
  // A 10 GbE controller's pins speak SPI only.
  const bool xarn = c.board.Text(c.section, "xarn") != "none";
  if (xarn && microwire) {
    *error = c.board.Where(c.section, "eeprom_kind") + "[" + c.section + "] eeprom_kind must be spi with xarn = " +
             c.board.Text(c.section, "xarn");
    return nullptr;
  }
  std::string image = c.board.Text(c.section, "eeprom_image");
  // A relative name is taken in the board's state directory.
  std::string path = !image.empty() && image[0] == '/' ? image : c.board.StatePath(image);
  std::string where = c.board.Where(c.section, "eeprom_image") + "[" + c.section + "] eeprom_image " + path;
  std::vector<uint16_t> words(count, kErased);
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    // One byte more than the part holds shows an image too long: a 64-word part reading 129 bytes
    // reports 129 or more.
    std::vector<uint8_t> bytes(count * 2 + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != count * 2) {
      *error = where + " holds " + std::to_string(got == bytes.size() ? count * 2 + 1 : got) +
               (got == bytes.size() ? " or more" : "") + " bytes, not the " + std::to_string(count * 2) +
               " of eeprom_words";
      return nullptr;
    }
    // Low byte first, as WriteImage writes.
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  } else if (!EepromBlock::WriteImage(path, words)) {
    *error = where + " cannot be created";
    return nullptr;
  }
  auto block = std::make_unique<EepromBlock>(c.machine, c.number, c.section, std::move(words), path,
                                             c.board.Number(c.section, "fault_eeprom_never_done") != 0,
                                             c.board.Number(c.section, "fault_eeprom_write_never_done") != 0, microwire,
                                             c.board.Number(c.section, "fault_eeprom_busy") != 0,
                                             c.board.Number(c.section, "eeprom_write_us") * kNsPerUs,
                                             ReadTime(c));
  // A refused register shows as the file's conflict, which stops the power-on.
  std::string gigabit = c.board.Text(c.section, "gigabit");
  // The server and flashless gigabit parts get no write register.
  bool with_write = gigabit != "server" && gigabit != "flashless";
  // The smaller families ([nicN] family) reach their part through their own registers or its
  // serial pins, never through the gigabit word registers; the 10 GbE controllers have the word
  // registers at offsets of their own.
  if (c.board.Text(c.section, "family") == "none")
    for (NicRegisterFile *file : c.functions) {
      if (xarn)
        block->Attach(*file, true, NicEeprom::kXarnReadRegister, NicEeprom::kXarnWriteRegister);
      else
        block->Attach(*file, with_write);
    }
  // Attach's answer is not checked here; a refused register stops the power-on through the file's
  // conflict.
  return block;
}

// Order 10 among the blocks; the keys below are declared for every [nicN] section.
NicBlockRegistration registration({
    "nic-eeprom",
    10,
    {{"eeprom_words", BoardKeyKind::kNumber, "0",
      "EEPROM size in words behind registers 0x14 and 0x102C (xarn: 0x10014, 0x10018): 0 none, else a power "
      "of two from 64 to 32768"},
     {"eeprom_image", BoardKeyKind::kText, "nicN-eeprom.bin",
      "EEPROM contents (16-bit words, low byte first), in the board directory unless absolute; created erased"},
     {"fault_eeprom_never_done", BoardKeyKind::kNumber, "0",
      "fault: 1 makes EEPROM reads and writes never finish (done stays 0)"},
     {"fault_eeprom_write_never_done", BoardKeyKind::kNumber, "0",
      "fault: 1 makes EEPROM writes through the write register never finish (done stays 0, nothing is written); "
      "reads go on"},
     {"eeprom_kind", BoardKeyKind::kText, "spi", "the serial part behind EECD: spi or microwire"},
     {"eeprom_write_us", BoardKeyKind::kNumber, "5000", "write cycle time of the EEPROM part in microseconds"},
     {"eeprom_read_ns", BoardKeyKind::kNumber, nullptr,
      "time of a word read through the read register in nanoseconds; unset: 3000 for a serial part, 0 on "
      "xarn = xvdo and xveu, whose registers reach a shadow RAM that answers at once"},
     {"fault_eeprom_busy", BoardKeyKind::kNumber, "0",
      "fault: 1 makes the serial part read busy for ever (SPI status bit 0, Microwire DO low)"}},
    Make,
});

}  // namespace

}  // namespace sim
