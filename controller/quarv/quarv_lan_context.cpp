/*
 * Moves transmit and receive queue contexts between the host structures and the hardware's packed
 * context objects in the LAN host memory cache. Each table row gives a host field's offset and
 * size and the field's width and starting bit in the context. quarv_set_hmc_context packs a host
 * record through an 8-byte little-endian window at the field's first byte, and
 * quarv_get_hmc_context unpacks it the same way. The queue functions look up a queue's context
 * address and size in the cache and then pack, unpack or zero it, passing any lookup error through
 * unchanged.
 */
#include "controller/quarv/quarv_lan_context.h"

#include <cstring>

#include "controller/quarv/quarv_hmc.h"
#include "controller/quarv/quarv_hw.h"

// {host offset, host bytes, bits, context LSB}
const quarv_context_ele quarv_hmc_txq_ce_info[] = {
    {0, 2, 13, 0},     {2, 1, 1, 30},     {8, 8, 57, 32},    {16, 1, 1, 89},    {17, 1, 1, 90},
    {18, 1, 1, 91},    {19, 1, 1, 92},    {22, 2, 8, 96},    {20, 2, 13, 128},  {24, 1, 1, 160},
    {26, 2, 13, 161},  {28, 1, 1, 174},   {29, 1, 1, 175},   {30, 1, 1, 176},   {32, 8, 64, 192},
    {40, 4, 32, 896},  {44, 2, 10, 980},  {46, 1, 1, 990},   {48, 2, 13, 13},   {50, 1, 1, 26},
    {51, 1, 1, 27},    {52, 1, 1, 28},    {53, 1, 1, 29},    {54, 1, 7, 384},   {55, 1, 2, 391},
    {56, 1, 2, 393},   {57, 1, 4, 395},   {58, 2, 16, 399},  {60, 2, 16, 415},  {62, 1, 1, 453},
    {63, 1, 1, 454},   {64, 1, 2, 456},   {65, 1, 1, 458},   {68, 4, 18, 478},  {72, 4, 14, 498},
    {76, 1, 1, 512},   {77, 1, 1, 513},   {78, 1, 1, 514},   {79, 1, 1, 515},   {80, 1, 1, 516},
    {81, 1, 1, 517},   {82, 2, 10, 518},  {84, 4, 18, 528},  {88, 1, 3, 546},   {89, 1, 3, 549},
    {90, 2, 16, 552},  {92, 2, 16, 568},  {94, 1, 8, 584},   {96, 4, 22, 592},  {100, 2, 16, 614},
    {104, 8, 64, 640}, {112, 8, 64, 704}, {120, 8, 64, 768}, {128, 2, 10, 832}, {130, 2, 10, 842},
    {132, 2, 10, 852}, {136, 8, 52, 928}, {0, 0, 0, 0},
};

const quarv_context_ele quarv_hmc_rxq_ce_info[] = {
    {0, 2, 13, 0},    {2, 1, 8, 13},    {8, 8, 57, 32},   {16, 2, 13, 89},  {18, 1, 7, 102},
    {19, 1, 5, 109},  {20, 1, 2, 114},  {21, 1, 1, 116},  {22, 1, 1, 117},  {23, 1, 1, 118},
    {24, 1, 1, 119},  {25, 1, 4, 120},  {26, 1, 2, 124},  {27, 1, 1, 127},  {28, 2, 14, 174},
    {30, 1, 1, 193},  {31, 1, 1, 194},  {32, 1, 1, 195},  {33, 1, 1, 196},  {34, 1, 3, 198},
    {36, 2, 16, 132}, {38, 2, 16, 148}, {40, 1, 4, 128},  {41, 1, 1, 201},  {0, 0, 0, 0},
};

namespace {

// The window is 8 bytes, and a 64-bit field is the widest a row can carry.
constexpr unsigned kBitsPerByte = 8, kWindowBytes = 8, kWideBits = 64;

// Width 64 returns all ones directly, because shifting a 64-bit 1 left by 64 is undefined. For
// example, width 13 gives 0x1FFF.
uint64_t LowBits(unsigned width) { return width >= kWideBits ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// Little-endian load and store of up to 8 bytes; the bytes past `available` read as 0 and are
// not written.
uint64_t Load(const uint8_t *at, uint32_t available) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < kWindowBytes && i < available; ++i) value |= uint64_t{at[i]} << (kBitsPerByte * i);
  return value;
}
void Store(uint8_t *at, uint32_t available, uint64_t value) {
  // Near the end of the context, available limits the bytes written, so a window never writes past
  // context_size.
  for (uint32_t i = 0; i < kWindowBytes && i < available; ++i) at[i] = static_cast<uint8_t>(value >> (kBitsPerByte * i));
}

uint64_t HostField(const uint8_t *host, const quarv_context_ele &row) {
  // Only the four power-of-two sizes are copied into a zeroed 64-bit value. Any other size yields
  // 0, so that row packs zeros.
  switch (row.size_of) {
    case 1: case 2: case 4: case 8: {
      uint64_t value = 0;
      memcpy(&value, host + row.offset, row.size_of);
      return value;
    }
    default:
      return 0;
  }
}

// The context as the hardware finds it: an object of the LAN host memory cache.
int ContextAddress(quarv_hw *hw, uint32_t type, uint16_t queue, uint8_t **context) {
  // Returns the cache's status, and the context pointer is valid only when that status is 0.
  return quarv_hmc_get_object_va(&hw->lan_hmc, context, type, queue);
}

uint32_t ContextSize(quarv_hw *hw, uint32_t type) { return static_cast<uint32_t>(hw->lan_hmc.hmc_obj[type].size); }

}  // namespace

void quarv_set_hmc_context(uint8_t *context, uint32_t context_size, const quarv_context_ele *table,
                           const uint8_t *host) {
  // Rows are processed in table order until the width-0 end row. Rows whose first byte lies past
  // context_size are skipped, not truncated.
  for (const quarv_context_ele *row = table; row->width != 0; ++row) {
    const uint32_t byte = row->lsb / kBitsPerByte;
    if (byte >= context_size) continue;
    const unsigned shift = row->lsb % kBitsPerByte;
    const uint64_t value = HostField(host, *row), mask = LowBits(row->width);
    uint8_t *at = context + byte;
    const uint32_t available = context_size - byte;
    uint64_t window = Load(at, available);
    // The field's bits in the window are cleared and then replaced, and all other bits of the
    // loaded bytes are written back unchanged. For example, the receive row {18,1,7,102} starts at
    // byte 12 with shift 6, so it covers bits 6-12 of the window, which are bytes 12 and 13.
    window = (window & ~(mask << shift)) | (value << shift);
    Store(at, available, window);
    // The bits that do not fit the 8-byte window go to the byte after it.
    if (shift + row->width > kWideBits && available > kWindowBytes) {
      // For example, with lsb 4 and width 64, shift 4 pushes value bits 60-63 out of the window.
      // drop = 4, so value_top >> 4 puts them in bits 0-3 of byte 8, and only those bits are
      // cleared there first.
      const unsigned drop = kBitsPerByte - shift;
      const uint8_t mask_top = static_cast<uint8_t>(mask >> 56), value_top = static_cast<uint8_t>(value >> 56);
      at[kWindowBytes] = static_cast<uint8_t>((at[kWindowBytes] & ~(mask_top >> drop)) | (value_top >> drop));
    }
  }
}

void quarv_get_hmc_context(const uint8_t *context, uint32_t context_size, const quarv_context_ele *table,
                           uint8_t *host) {
  for (const quarv_context_ele *row = table; row->width != 0; ++row) {
    // Rows with any other host size are left untouched in the host record.
    if (row->size_of != 1 && row->size_of != 2 && row->size_of != 4 && row->size_of != 8) continue;
    const uint32_t byte = row->lsb / kBitsPerByte;
    if (byte >= context_size) continue;
    const unsigned shift = row->lsb % kBitsPerByte;
    const uint32_t available = context_size - byte;
    // The load covers only the host field's size from the first byte and is shifted down to drop
    // the bits below lsb.
    uint64_t value = Load(context + byte, row->size_of < available ? row->size_of : available) >> shift;
    // A field that starts mid-byte can spill into the byte after size_of bytes. For example, the
    // receive row {18,1,7,102} at byte 12 with shift 6 takes bits 6-7 of byte 12, then byte 13 <<
    // 2 truncated to 8 bits adds byte 13's bits 0-5 above them. The width mask then keeps 7 bits.
    if (shift + row->width > kBitsPerByte * row->size_of && row->size_of < available) {
      const uint64_t next = uint64_t{static_cast<uint8_t>(context[byte + row->size_of] << (kBitsPerByte - shift))};
      value |= next << (kBitsPerByte * (row->size_of - 1u));
    }
    value &= LowBits(row->width);
    // The masked value goes back into exactly size_of bytes at the row's host offset, and other
    // host bytes are not written.
    memcpy(host + row->offset, &value, row->size_of);
  }
}

int quarv_read_tx_queue_context(quarv_hw *hw, uint16_t queue, quarv_tx_queue_context *s) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_TX, queue, &context);
  if (status != 0) return status;
  quarv_get_hmc_context(context, ContextSize(hw, QUARV_HMC_LAN_TX), quarv_hmc_txq_ce_info,
                        reinterpret_cast<uint8_t *>(s));
  return 0;
}

int quarv_clear_tx_queue_context(quarv_hw *hw, uint16_t queue) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_TX, queue, &context);
  if (status != 0) return status;
  // Zeroes the whole context object through the module's memset with the host-to-DMA direction,
  // not field by field.
  quarv_memset(context, 0, ContextSize(hw, QUARV_HMC_LAN_TX), QUARV_HOST_TO_DMA);
  return 0;
}

int quarv_write_tx_queue_context(quarv_hw *hw, uint16_t queue, const quarv_tx_queue_context *s) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_TX, queue, &context);
  if (status != 0) return status;
  quarv_set_hmc_context(context, ContextSize(hw, QUARV_HMC_LAN_TX), quarv_hmc_txq_ce_info,
                        reinterpret_cast<const uint8_t *>(s));
  return 0;
}

int quarv_read_rx_queue_context(quarv_hw *hw, uint16_t queue, quarv_rx_queue_context *s) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_RX, queue, &context);
  if (status != 0) return status;
  quarv_get_hmc_context(context, ContextSize(hw, QUARV_HMC_LAN_RX), quarv_hmc_rxq_ce_info,
                        reinterpret_cast<uint8_t *>(s));
  return 0;
}

int quarv_clear_rx_queue_context(quarv_hw *hw, uint16_t queue) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_RX, queue, &context);
  if (status != 0) return status;
  quarv_memset(context, 0, ContextSize(hw, QUARV_HMC_LAN_RX), QUARV_HOST_TO_DMA);
  return 0;
}

int quarv_write_rx_queue_context(quarv_hw *hw, uint16_t queue, const quarv_rx_queue_context *s) {
  uint8_t *context = nullptr;
  const int status = ContextAddress(hw, QUARV_HMC_LAN_RX, queue, &context);
  if (status != 0) return status;
  quarv_set_hmc_context(context, ContextSize(hw, QUARV_HMC_LAN_RX), quarv_hmc_rxq_ce_info,
                        reinterpret_cast<const uint8_t *>(s));
  return 0;
}
