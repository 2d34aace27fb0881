/*
 * Builds admin queue descriptors for a set of firmware commands named by their opcodes. Each
 * public routine creates a `command` from the default descriptor for its opcode and places its
 * arguments at fixed descriptor byte offsets with the put helpers. It then passes the command to
 * `send`, which picks the buffer flags from a buffer_use value and calls quarv_aq_send_command.
 * After the call, answers are read from the same descriptor object with the get helpers, so a
 * routine reads its results only after send returns. Outputs usually go through `store`, which
 * skips null pointers, and are written only when the status is QUARV_SUCCESS. Helpers in the
 * anonymous namespace serve groups of opcodes that share one parameter layout.
 */
#include "controller/quarv/quarv_adminq_offered.h"

#include "controller/quarv/quarv_adminq.h"
#include "controller/quarv/quarv_common.h"

namespace {

// How a command carries its buffer.
enum class buffer_use {
  none,       // no buffer
  in,         // the firmware fills it: 0x1000, 0x0200 above 512 bytes
  out,        // the firmware reads it: 0x1400, 0x0200 above 512 bytes
  out_small,  // the firmware reads it: 0x1400 whatever its length
  // send sets no flag for bare; send_025c_like sets datalen itself before using it.
  bare,       // attached with the descriptor's flags left as they are
};

// One descriptor under construction; positions are descriptor bytes.
struct command {
  // The whole descriptor; bytes 16-31 are the parameter area that the put and get offsets address.
  quarv_aq_descriptor d;
  // Parameter bytes a routine never writes keep whatever quarv_aq_fill_default_descriptor put
  // there.
  explicit command(uint16_t opcode) { quarv_aq_fill_default_descriptor(&d, opcode); }
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(&d); }
  void put8(uint32_t at, uint8_t v) { bytes()[at] = v; }
  // The copy goes through quarv_memcpy, so odd offsets need no alignment, and values stay in host
  // byte order.
  void put16(uint32_t at, uint16_t v) { quarv_memcpy(bytes() + at, &v, sizeof(v), QUARV_HOST_TO_HOST); }
  void put32(uint32_t at, uint32_t v) { quarv_memcpy(bytes() + at, &v, sizeof(v), QUARV_HOST_TO_HOST); }
  uint8_t get8(uint32_t at) { return bytes()[at]; }
  uint16_t get16(uint32_t at) {
    uint16_t v = 0;
    quarv_memcpy(&v, bytes() + at, sizeof(v), QUARV_HOST_TO_HOST);
    return v;
  }
  uint32_t get32(uint32_t at) {
    uint32_t v = 0;
    quarv_memcpy(&v, bytes() + at, sizeof(v), QUARV_HOST_TO_HOST);
    return v;
  }
};

// A buffer flagged for the firmware must exist: without it the firmware would be sent to
// physical address 0.
int send(quarv_hw *hw, command &c, void *buffer, uint16_t length, buffer_use use, quarv_aq_cmd_details *details) {
  if (use != buffer_use::none && length != 0 && buffer == nullptr) return QUARV_ERR_PARAM;
  if (use == buffer_use::none || length == 0) return quarv_aq_send_command(hw, &c.d, nullptr, 0, details);
  if (use != buffer_use::bare) c.d.flags |= QUARV_AQ_FLAG_BUF;
  if (use == buffer_use::out || use == buffer_use::out_small) c.d.flags |= QUARV_AQ_FLAG_RD;
  if ((use == buffer_use::in || use == buffer_use::out) && length > QUARV_AQ_LARGE_BUFFER) c.d.flags |= QUARV_AQ_FLAG_LB;
  return quarv_aq_send_command(hw, &c.d, buffer, length, details);
}

template <typename T>
void store(T *out, T value) {
  if (out != nullptr) *out = value;
}

// Lengths of count elements that must fit the descriptor's 16-bit length.
bool fits(uint32_t count, uint32_t size, uint16_t *length) {
  if (count * size > UINT16_MAX) return false;
  *length = static_cast<uint16_t>(count * size);
  return true;
}

// The commands that take (a, b, c) at 16, 20 and 24.
int send_0400_like(quarv_hw *hw, uint16_t opcode, uint16_t a, uint16_t b, uint8_t c, quarv_aq_cmd_details *details) {
  command cmd(opcode);
  cmd.put16(16, a);
  cmd.put16(20, b);
  cmd.put8(24, c);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// A command with one u16 at 16 and nothing else.
int send_word(quarv_hw *hw, uint16_t opcode, uint16_t a, quarv_aq_cmd_details *details) {
  command cmd(opcode);
  cmd.put16(16, a);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// A command with all parameters zero.
int send_plain(quarv_hw *hw, uint16_t opcode, quarv_aq_cmd_details *details) {
  command cmd(opcode);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// The (a, b) pair commands answering two words at `at` and `at` + 2.
int send_pair(quarv_hw *hw, uint16_t opcode, uint16_t a, uint16_t b, uint32_t at, uint16_t *first, uint16_t *second,
              quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(opcode);
  cmd.put16(16, a);
  cmd.put16(18, b);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status != QUARV_SUCCESS) return status;
  store(first, cmd.get16(at));
  store(second, cmd.get16(at + 2));
  return status;
}

// The count byte is at 16 and the element ID at 18. Since count is 8 bits, the length is at most
// 255 * 16 = 4080, so it always fits datalen. datalen is set here, and bare keeps send from adding
// flags. details is always null. A zero count sends no buffer, and a null entries pointer with a
// nonzero count returns QUARV_ERR_PARAM from send.
int send_025c_like(quarv_hw *hw, uint16_t opcode, uint16_t element_id, void *entries, uint8_t count) {
  command cmd(opcode);
  cmd.put8(16, count);
  cmd.put16(18, element_id);
  const uint16_t length = static_cast<uint16_t>(count * 16u);
  cmd.d.datalen = length;
  return send(hw, cmd, entries, length, buffer_use::bare, nullptr);
}

// The 0x0A0x commands' 2-bit selector in bits 2-3 of byte 16.
constexpr uint8_t kTwoBits = 0x3;
constexpr uint32_t kSelectorShift = 2;

// Opcodes listed here get buffer_use::out and those in is_in_04xx get buffer_use::in. Any other
// opcode makes quarv_aq_cmd_buffer_04xx return QUARV_ERR_PARAM.
bool is_out_04xx(uint16_t opcode) {
  return opcode == QUARV_AQC_0406 || opcode == QUARV_AQC_0407 || opcode == QUARV_AQC_0416 || opcode == QUARV_AQC_0417 ||
         opcode == QUARV_AQC_0413 || opcode == QUARV_AQC_0414 || opcode == QUARV_AQC_0415;
}
bool is_in_04xx(uint16_t opcode) {
  return opcode == QUARV_AQC_0408 || opcode == QUARV_AQC_040A || opcode == QUARV_AQC_0418 || opcode == QUARV_AQC_0419 ||
         opcode == QUARV_AQC_041A;
}

// With a 16-bit high part, as in get_48, the result never exceeds 48 bits.
uint64_t join(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

}  // namespace

// a must point to at least four bytes; they are copied to bytes 16-19 one at a time.
int quarv_aq_cmd_0002(quarv_hw *hw, const uint8_t *a, quarv_aq_cmd_details *details) {
  if (a == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0002);
  for (uint32_t i = 0; i < 4; ++i) cmd.put8(16 + i, a[i]);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Unlike the send_pair routines, the output pointer is required here; the answer word is read from
// byte 20.
int quarv_aq_cmd_0201(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out, quarv_aq_cmd_details *details) {
  if (a == 0 || out == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0201);
  cmd.put16(16, a);
  cmd.put16(18, b);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) *out = cmd.get16(20);
  return status;
}

int quarv_aq_cmd_0202(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(0x0202);
  cmd.put16(16, a);
  cmd.put16(18, b);
  cmd.put16(20, c);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Each flag counts as set when nonzero, and together they fill bits 0-2 of the word at 16: flag0 =
// 5, flag1 = 0, flag2 = 1 gives 0x5. a goes to byte 18 and is not checked.
int quarv_aq_cmd_0203(quarv_hw *hw, uint16_t a, uint8_t flag0, uint8_t flag1, uint8_t flag2,
                      quarv_aq_cmd_details *details) {
  command cmd(0x0203);
  cmd.put16(16, static_cast<uint16_t>((flag0 ? 0x1u : 0u) | (flag1 ? 0x2u : 0u) | (flag2 ? 0x4u : 0u)));
  cmd.put16(18, a);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// count is in 16-byte elements, and more than 4095 fails in fits. A zero count sends no buffer,
// but on success byte 16 is still read into out.
int quarv_aq_cmd_0204(quarv_hw *hw, uint8_t *out, void *buffer, uint16_t count, quarv_aq_cmd_details *details) {
  uint16_t length = 0;
  if (!fits(count, 16, &length)) return QUARV_ERR_PARAM;
  command cmd(0x0204);
  const int status = send(hw, cmd, buffer, length, buffer_use::in, details);
  if (status == QUARV_SUCCESS) store(out, cmd.get8(16));
  return status;
}

// c must be nonzero, and details is always null. The answer word is read from byte 16, where a was
// placed.
int quarv_aq_cmd_0220(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, uint16_t *out) {
  if (c == 0) return QUARV_ERR_PARAM;
  command cmd(0x0220);
  cmd.put16(16, a);
  cmd.put16(18, b);
  cmd.put16(20, c);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, nullptr);
  if (status == QUARV_SUCCESS) store(out, cmd.get16(16));
  return status;
}

// a and b must be both zero or both nonzero. The word at 20 gets bit 0 when a is zero, then bit 1
// if flag is set or bit 2 if not: a = b = 0 with flag = 1 gives 0x3, and a = 5, b = 7 with flag =
// 0 gives 0x4.
int quarv_aq_cmd_0230(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, uint8_t flag, uint16_t *out,
                      quarv_aq_cmd_details *details) {
  if ((a == 0) != (b == 0)) return QUARV_ERR_PARAM;
  command cmd(0x0230);
  cmd.put16(16, a);
  cmd.put16(18, b);
  cmd.put16(20, static_cast<uint16_t>((a == 0 ? 1u : 0u) | (flag ? 2u : 4u)));
  cmd.put8(22, c);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) store(out, cmd.get16(24));
  return status;
}

// Only bit 0 of the word at byte 20 reaches flag; the other four outputs are whole words from
// bytes 18, 22, 24 and 26.
int quarv_aq_cmd_0232(quarv_hw *hw, uint16_t a, uint16_t *out18, uint8_t *flag, uint16_t *out22, uint16_t *out24,
                      uint16_t *out26, quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(0x0232);
  cmd.put16(16, a);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status != QUARV_SUCCESS) return status;
  store(out18, cmd.get16(18));
  store(flag, static_cast<uint8_t>(cmd.get16(20) & 0x1u));
  store(out22, cmd.get16(22));
  store(out24, cmd.get16(24));
  store(out26, cmd.get16(26));
  return status;
}

int quarv_aq_cmd_0243(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  return send_word(hw, 0x0243, a, details);
}

// c and the word 1 at byte 16 are written only when flag is set; otherwise c is ignored.
int quarv_aq_cmd_0255(quarv_hw *hw, uint8_t flag, uint16_t a, uint16_t b, uint16_t c, uint16_t *out28,
                      uint16_t *out30, quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(0x0255);
  cmd.put16(18, a);
  cmd.put16(20, b);
  if (flag) {
    cmd.put16(16, 1);
    cmd.put16(22, c);
  }
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status != QUARV_SUCCESS) return status;
  store(out28, cmd.get16(28));
  store(out30, cmd.get16(30));
  return status;
}

int quarv_aq_cmd_0256(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out28, uint16_t *out30,
                      quarv_aq_cmd_details *details) {
  return send_pair(hw, 0x0256, a, b, 28, out28, out30, details);
}

// The buffer holds count 16-bit words, so its length is count * 2, at most 510 bytes. The answers
// at bytes 20 and 22 are read back from where count and the defaulted byte were placed.
int quarv_aq_cmd_0257(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t count, void *entries, uint16_t *out20,
                      uint16_t *out22, quarv_aq_cmd_details *details) {
  if (a == 0 || count == 0 || entries == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0257);
  cmd.put16(16, a);
  cmd.put16(18, b);
  cmd.put8(20, count);
  const int status = send(hw, cmd, entries, static_cast<uint16_t>(count * 2u), buffer_use::out, details);
  if (status != QUARV_SUCCESS) return status;
  store(out20, cmd.get16(20));
  store(out22, cmd.get16(22));
  return status;
}

int quarv_aq_cmd_0258(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t *out20, uint16_t *out22,
                      quarv_aq_cmd_details *details) {
  return send_pair(hw, 0x0258, a, b, 20, out20, out22, details);
}

int quarv_aq_cmd_0259(quarv_hw *hw, uint16_t a, uint16_t b, uint16_t c, uint16_t *out28, uint16_t *out30,
                      quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(0x0259);
  cmd.put16(16, a);
  cmd.put16(18, b);
  cmd.put16(20, c);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status != QUARV_SUCCESS) return status;
  store(out28, cmd.get16(28));
  store(out30, cmd.get16(30));
  return status;
}

// add picks opcode 0x025A or 0x025B, and d is written only for 0x025A. A null value leaves bytes
// 16 onward as defaulted. On success, out receives the four words at bytes 16-23.
int quarv_aq_cmd_025a(quarv_hw *hw, const uint8_t *value, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t add,
                      quarv_aqc_025a_result *out, quarv_aq_cmd_details *details) {
  if (c == 0) return QUARV_ERR_PARAM;
  command cmd(add ? 0x025A : 0x025B);
  if (value != nullptr)
    for (uint32_t i = 0; i < QUARV_AQC_025A_VALUE_SIZE; ++i) cmd.put8(16 + i, value[i]);
  cmd.put16(22, a);
  cmd.put16(24, b);
  cmd.put16(26, c);
  if (add) cmd.put16(28, d);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS && out != nullptr)
    for (uint32_t i = 0; i < 4; ++i) out->words[i] = cmd.get16(16 + 2 * i);
  return status;
}

int quarv_aq_cmd_025c(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count) {
  return send_025c_like(hw, 0x025C, element_id, entries, count);
}

int quarv_aq_cmd_025d(quarv_hw *hw, uint16_t element_id, void *entries, uint8_t count) {
  return send_025c_like(hw, 0x025D, element_id, entries, count);
}

// Byte 17 gets 0x80 only when flag is set; the answer byte is read back from byte 16, where a was
// written.
int quarv_aq_cmd_0301(quarv_hw *hw, uint8_t a, uint8_t flag, uint8_t *out, quarv_aq_cmd_details *details) {
  command cmd(0x0301);
  cmd.put8(16, a);
  if (flag) cmd.put8(17, 0x80);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) store(out, cmd.get8(16));
  return status;
}

int quarv_aq_cmd_0302(quarv_hw *hw, quarv_aq_cmd_details *details) { return send_plain(hw, 0x0302, details); }

int quarv_aq_cmd_0400(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, quarv_aq_cmd_details *details) {
  return send_0400_like(hw, 0x0400, a, b, c, details);
}

int quarv_aq_cmd_0410(quarv_hw *hw, uint16_t a, uint16_t b, uint8_t c, quarv_aq_cmd_details *details) {
  return send_0400_like(hw, 0x0410, a, b, c, details);
}

// The direction comes from the opcode lists, and an unknown opcode is rejected before any
// descriptor is built. Each wrapper below passes its opcode with a fixed buffer length constant.
int quarv_aq_cmd_buffer_04xx(quarv_hw *hw, uint16_t a, void *buffer, uint16_t length, uint16_t opcode,
                             quarv_aq_cmd_details *details) {
  buffer_use use = buffer_use::none;
  if (is_out_04xx(opcode)) use = buffer_use::out;
  else if (is_in_04xx(opcode)) use = buffer_use::in;
  else return QUARV_ERR_PARAM;
  command cmd(opcode);
  cmd.put16(16, a);
  return send(hw, cmd, buffer, length, use, details);
}

int quarv_aq_cmd_0406(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_64, QUARV_AQC_0406, details);
}
int quarv_aq_cmd_0407(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_32, QUARV_AQC_0407, details);
}
int quarv_aq_cmd_0408(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_64, QUARV_AQC_0408, details);
}
int quarv_aq_cmd_040a(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_32, QUARV_AQC_040A, details);
}
int quarv_aq_cmd_0416(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_64, QUARV_AQC_0416, details);
}
int quarv_aq_cmd_0417(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_32, QUARV_AQC_0417, details);
}
int quarv_aq_cmd_0418(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_64, QUARV_AQC_0418, details);
}
int quarv_aq_cmd_0419(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_68, QUARV_AQC_0419, details);
}
int quarv_aq_cmd_041a(quarv_hw *hw, uint16_t a, void *buffer, quarv_aq_cmd_details *details) {
  return quarv_aq_cmd_buffer_04xx(hw, a, buffer, QUARV_AQC_BUFFER_32, QUARV_AQC_041A, details);
}

int quarv_aq_cmd_041b(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details) { return send_word(hw, 0x041B, a, details); }

int quarv_aq_cmd_041c(quarv_hw *hw, quarv_aq_cmd_details *details) { return send_plain(hw, 0x041C, details); }

// The low 4 bits of byte 16 and the low 6 bits of byte 17 become the two outputs, so both pointers
// are required.
int quarv_aq_cmd_0500(quarv_hw *hw, uint32_t *out, uint8_t *out2, quarv_aq_cmd_details *details) {
  if (out == nullptr || out2 == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0500);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  *out = cmd.get8(16) & 0xFu;
  *out2 = static_cast<uint8_t>(cmd.get8(17) & 0x3Fu);
  return status;
}

int quarv_aq_cmd_0501(quarv_hw *hw, uint8_t a, uint8_t b, quarv_aq_cmd_details *details) {
  command cmd(0x0501);
  cmd.put8(16, a);
  cmd.put8(17, b);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Byte 18 packs value's low 4 bits into bits 3-6 and flag into bit 2: value = 5 with flag = 1
// gives (5 << 3) | 4 = 0x2C, and value = 0x1F is masked to 0xF first.
int quarv_aq_cmd_0603(quarv_hw *hw, uint16_t a, uint8_t flag, uint8_t value, quarv_aq_cmd_details *details) {
  if (a == 0) return QUARV_ERR_PARAM;
  command cmd(0x0603);
  cmd.put16(16, a);
  cmd.put8(18, static_cast<uint8_t>(((value & 0xFu) << 3) | (flag ? 0x4u : 0u)));
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// The word goes to byte 24; bytes 16-23 stay as defaulted.
int quarv_aq_cmd_0613(quarv_hw *hw, uint16_t a, quarv_aq_cmd_details *details) {
  command cmd(0x0613);
  cmd.put16(24, a);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

namespace {
// 0x0614 and 0x0616 answer a 48-bit value: u32 at 16 low, u16 at 20 high.
int get_48(quarv_hw *hw, uint16_t opcode, uint64_t *out, quarv_aq_cmd_details *details) {
  command cmd(opcode);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) store(out, join(cmd.get16(20), cmd.get32(16)));
  return status;
}
}  // namespace

int quarv_aq_cmd_0614_get(quarv_hw *hw, uint64_t *out, quarv_aq_cmd_details *details) {
  return get_48(hw, 0x0614, out, details);
}

// Uses the same layout get_48 reads; the 16-bit cast drops any bits of value above bit 47.
int quarv_aq_cmd_0614_set(quarv_hw *hw, uint64_t value, quarv_aq_cmd_details *details) {
  command cmd(0x0614);
  cmd.put32(16, static_cast<uint32_t>(value));
  cmd.put16(20, static_cast<uint16_t>(value >> 32));
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

int quarv_aq_cmd_0616(quarv_hw *hw, uint64_t *out, quarv_aq_cmd_details *details) {
  return get_48(hw, 0x0616, out, details);
}

int quarv_aq_cmd_0622(quarv_hw *hw, quarv_aq_cmd_details *details) { return send_plain(hw, 0x0622, details); }

// a is widened to 32 bits at byte 16, and b and c go into the descriptor's cookie fields. datalen
// is set only for a nonzero length; a zero length sends no buffer.
int quarv_aq_cmd_0802(quarv_hw *hw, uint16_t a, uint32_t b, uint32_t c, void *buffer, uint16_t length,
                      quarv_aq_cmd_details *details) {
  command cmd(0x0802);
  cmd.put32(16, a);
  cmd.d.cookie_high = b;
  cmd.d.cookie_low = c;
  if (length != 0) cmd.d.datalen = length;
  return send(hw, cmd, buffer, length, buffer_use::out, details);
}

// b's low two bits go in bits 0-1 of byte 16, under the selector. The two answer words are read
// from bytes 18 and 20.
int quarv_aq_cmd_0a00(quarv_hw *hw, uint8_t a, uint8_t b, void *buffer, uint16_t length, uint16_t *out18,
                      uint16_t *out20, quarv_aq_cmd_details *details) {
  if (length == 0 || buffer == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0A00);
  cmd.put8(16, static_cast<uint8_t>(((a & kTwoBits) << kSelectorShift) | (b & kTwoBits)));
  const int status = send(hw, cmd, buffer, length, buffer_use::in, details);
  if (status != QUARV_SUCCESS) return status;
  store(out18, cmd.get16(18));
  store(out20, cmd.get16(20));
  return status;
}

// Byte 16 is set to 1 when flag is zero and left as defaulted otherwise.
int quarv_aq_cmd_0a01(quarv_hw *hw, uint8_t flag, quarv_aq_cmd_details *details) {
  command cmd(0x0A01);
  if (!flag) cmd.put8(16, 0x1);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// out receives datalen as written back in the descriptor, not the length passed in.
int quarv_aq_cmd_0a02(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t *out,
                      quarv_aq_cmd_details *details) {
  if (length == 0 || buffer == nullptr || b == 0) return QUARV_ERR_PARAM;
  command cmd(0x0A02);
  cmd.put8(16, static_cast<uint8_t>((a & kTwoBits) << kSelectorShift));
  cmd.put16(18, b);
  const int status = send(hw, cmd, buffer, length, buffer_use::out, details);
  if (status == QUARV_SUCCESS) store(out, cmd.d.datalen);
  return status;
}

// The arguments are placed out of order: d goes to byte 20 and c to byte 22.
int quarv_aq_cmd_0a03(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t c, uint16_t d,
                      uint16_t *out, quarv_aq_cmd_details *details) {
  if (length == 0 || buffer == nullptr || b == 0 || c == 0 || d == 0) return QUARV_ERR_PARAM;
  command cmd(0x0A03);
  cmd.put8(16, static_cast<uint8_t>((a & kTwoBits) << kSelectorShift));
  cmd.put16(18, b);
  cmd.put16(20, d);
  cmd.put16(22, c);
  const int status = send(hw, cmd, buffer, length, buffer_use::out, details);
  if (status == QUARV_SUCCESS) store(out, cmd.d.datalen);
  return status;
}

int quarv_aq_cmd_0a04(quarv_hw *hw, uint8_t a, void *buffer, uint16_t length, uint16_t b, uint16_t *out,
                      quarv_aq_cmd_details *details) {
  if (length == 0 || buffer == nullptr) return QUARV_ERR_PARAM;
  command cmd(0x0A04);
  cmd.put8(16, static_cast<uint8_t>((a & kTwoBits) << kSelectorShift));
  cmd.put16(18, b);
  const int status = send(hw, cmd, buffer, length, buffer_use::out, details);
  if (status == QUARV_SUCCESS) store(out, cmd.d.datalen);
  return status;
}

int quarv_aq_cmd_0a05(quarv_hw *hw, uint8_t flag, quarv_aq_cmd_details *details) {
  command cmd(0x0A05);
  if (flag) cmd.put8(16, 0x1);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Byte 16 is always 1 for this opcode.
int quarv_aq_cmd_0a06(quarv_hw *hw, quarv_aq_cmd_details *details) {
  command cmd(0x0A06);
  cmd.put8(16, 1);
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Unlike get_48, the high half is read from the lower offset: byte 24 holds the upper 32 bits and
// byte 28 the lower.
int quarv_aq_cmd_ff03(quarv_hw *hw, uint32_t a, uint64_t *out, quarv_aq_cmd_details *details) {
  if (out == nullptr) return QUARV_ERR_PARAM;
  command cmd(0xFF03);
  cmd.put32(20, a);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) *out = join(cmd.get32(24), cmd.get32(28));
  return status;
}

// Mirrors the ff03 layout, with the upper half at byte 24 and the lower at 28.
int quarv_aq_cmd_ff04(quarv_hw *hw, uint32_t a, uint64_t value, quarv_aq_cmd_details *details) {
  command cmd(0xFF04);
  cmd.put32(20, a);
  cmd.put32(24, static_cast<uint32_t>(value >> 32));
  cmd.put32(28, static_cast<uint32_t>(value));
  return send(hw, cmd, nullptr, 0, buffer_use::none, details);
}

// Elements are 8 bytes each. bare sets no flags, and datalen is not set here.
int quarv_aq_cmd_ff05(quarv_hw *hw, void *buffer, uint16_t count, quarv_aq_cmd_details *details) {
  uint16_t length = 0;
  if (!fits(count, 8, &length)) return QUARV_ERR_PARAM;
  command cmd(0xFF05);
  return send(hw, cmd, buffer, length, buffer_use::bare, details);
}

// out_small keeps LB off whatever the length; with 8-byte elements the length can reach 65528.
int quarv_aq_cmd_ff06(quarv_hw *hw, void *buffer, uint16_t count, quarv_aq_cmd_details *details) {
  uint16_t length = 0;
  if (!fits(count, 8, &length)) return QUARV_ERR_PARAM;
  command cmd(0xFF06);
  cmd.d.datalen = length;
  return send(hw, cmd, buffer, length, buffer_use::out_small, details);
}

// The answer dword is read from byte 20, between a at 16 and b at 24.
int quarv_aq_cmd_ff07(quarv_hw *hw, uint32_t a, uint32_t b, uint32_t c, uint32_t *out, quarv_aq_cmd_details *details) {
  command cmd(0xFF07);
  cmd.put32(16, a);
  cmd.put32(24, b);
  cmd.put32(28, c);
  const int status = send(hw, cmd, nullptr, 0, buffer_use::none, details);
  if (status == QUARV_SUCCESS) store(out, cmd.get32(20));
  return status;
}

// The outputs come from the written-back descriptor: datalen, byte 17 where b was placed, and the
// word at 20 holding what replaced the low half of c.
int quarv_aq_cmd_ff08(quarv_hw *hw, uint8_t a, uint8_t b, uint32_t c, void *buffer, uint16_t length,
                      uint16_t *datalen, uint8_t *out17, uint16_t *out20, quarv_aq_cmd_details *details) {
  if (length == 0 || buffer == nullptr) return QUARV_ERR_PARAM;
  command cmd(0xFF08);
  cmd.put8(16, a);
  cmd.put8(17, b);
  cmd.put32(20, c);
  const int status = send(hw, cmd, buffer, length, buffer_use::in, details);
  if (status != QUARV_SUCCESS) return status;
  store(datalen, cmd.d.datalen);
  store(out17, cmd.get8(17));
  store(out20, cmd.get16(20));
  return status;
}
