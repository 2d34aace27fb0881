// The transmit and receive queue contexts of the 40 GbE controller as the host keeps them, and
// their packing into the context objects of the LAN host memory cache (quarv_hmc.h). Each field of
// a host record is one row of a static table: host offset, host size, width in bits and the bit
// position in the context; the tables are the hardware format.
#pragma once

#include <cstddef>
#include <cstdint>

struct quarv_hw;

// The host-side transmit queue context. Fields named by what the module writes; the others keep
// what a caller put in (rows without a value of the module).
struct quarv_tx_queue_context {
  uint16_t head;             // 0: bits 0-12
  uint8_t new_context;       // 2: bit 30
  uint8_t pad_3[5];
  uint64_t base;             // 8: bits 32-88, ring physical address / 128
  uint8_t fc_enable;         // 16: bit 89
  uint8_t timesync_enable;   // 17: bit 90
  uint8_t fd_enable;         // 18: bit 91
  uint8_t alt_vlan_enable;   // 19: bit 92
  uint16_t value_20;         // 20: bits 128-140
  uint16_t cpuid;            // 22: bits 96-103
  uint8_t head_wb_enable;    // 24: bit 160
  uint8_t pad_25;
  uint16_t qlen;             // 26: bits 161-173, descriptor count
  uint8_t tphrdesc_enable;   // 28: bit 174
  uint8_t tphrpacket_enable; // 29: bit 175
  uint8_t tphwdesc_enable;   // 30: bit 176
  uint8_t pad_31;
  uint64_t head_wb_addr;     // 32: bits 192-255
  uint32_t crc;              // 40: bits 896-927
  uint16_t rdylist;          // 44: bits 980-989, the VSI's queue-set handle
  uint8_t rdylist_act;       // 46: bit 990
  uint8_t pad_47;
  uint16_t value_48;         // 48: bits 13-25
  uint8_t value_50;          // 50: bit 26
  uint8_t value_51;          // 51: bit 27
  uint8_t value_52;          // 52: bit 28
  uint8_t value_53;          // 53: bit 29
  uint8_t value_54, value_55, value_56, value_57;
  uint16_t value_58, value_60;
  uint8_t value_62, value_63, value_64, value_65;
  uint8_t pad_66[2];
  uint32_t value_68, value_72;
  uint8_t value_76, value_77, value_78, value_79, value_80, value_81;
  uint16_t value_82;
  uint32_t value_84;
  uint8_t value_88, value_89;
  uint16_t value_90, value_92;
  uint8_t value_94;
  uint8_t pad_95;
  uint32_t value_96;
  uint16_t value_100;
  uint8_t pad_102[2];
  uint64_t value_104, value_112, value_120;
  uint16_t value_128, value_130, value_132;
  uint8_t pad_134[2];
  uint64_t value_136;
};
static_assert(offsetof(quarv_tx_queue_context, qlen) == 26, "the descriptor count sits at host offset 26");
static_assert(offsetof(quarv_tx_queue_context, head_wb_addr) == 32, "the head write-back address at 32");
static_assert(offsetof(quarv_tx_queue_context, rdylist) == 44, "the queue-set handle at 44");
static_assert(offsetof(quarv_tx_queue_context, value_136) == 136, "the last row at 136");

// The host-side receive queue context.
struct quarv_rx_queue_context {
  uint16_t head;          // 0: bits 0-12
  uint8_t cpuid;          // 2: bits 13-20
  uint8_t pad_3[5];
  uint64_t base;          // 8: bits 32-88, ring physical address / 128
  uint16_t qlen;          // 16: bits 89-101, descriptor count
  uint8_t dbuff;          // 18: bits 102-108, buffer size / 128
  uint8_t hbuff;          // 19: bits 109-113
  uint8_t dtype;          // 20: bits 114-115
  uint8_t dsize;          // 21: bit 116, 1 for 32-byte descriptors
  uint8_t crcstrip;       // 22: bit 117
  uint8_t fc_enable;      // 23: bit 118
  uint8_t l2tsel;         // 24: bit 119
  uint8_t hsplit_0;       // 25: bits 120-123
  uint8_t hsplit_1;       // 26: bits 124-125
  uint8_t showiv;         // 27: bit 127
  uint16_t rxmax;         // 28: bits 174-187, largest frame
  uint8_t tphrdesc_enable, tphwdesc_enable, tphdata_enable, tphhead_enable;  // 30-33: bits 193-196
  uint8_t lrxqthresh;     // 34: bits 198-200
  uint8_t pad_35;
  uint16_t value_36;      // 36: bits 132-147
  uint16_t value_38;      // 38: bits 148-163
  uint8_t value_40;       // 40: bits 128-131
  uint8_t prefena;        // 41: bit 201
};
static_assert(offsetof(quarv_rx_queue_context, rxmax) == 28 && offsetof(quarv_rx_queue_context, prefena) == 41,
              "the receive record's rows sit where the table puts them");

// One row of a context table; a row of width 0 ends the table.
struct quarv_context_ele {
  uint16_t offset;
  uint16_t size_of;
  uint16_t width;
  uint16_t lsb;
};
static_assert(sizeof(quarv_context_ele) == 8, "the table rows are 8 bytes");

extern const quarv_context_ele quarv_hmc_txq_ce_info[];
extern const quarv_context_ele quarv_hmc_rxq_ce_info[];

// Packs a host record into a context of context_size bytes, and the reverse. A row's 8-byte
// window never reaches past the context's end.
void quarv_set_hmc_context(uint8_t *context, uint32_t context_size, const quarv_context_ele *table,
                           const uint8_t *host);
void quarv_get_hmc_context(const uint8_t *context, uint32_t context_size, const quarv_context_ele *table,
                           uint8_t *host);

int quarv_read_tx_queue_context(quarv_hw *hw, uint16_t queue, quarv_tx_queue_context *s);
int quarv_clear_tx_queue_context(quarv_hw *hw, uint16_t queue);
int quarv_write_tx_queue_context(quarv_hw *hw, uint16_t queue, const quarv_tx_queue_context *s);
int quarv_read_rx_queue_context(quarv_hw *hw, uint16_t queue, quarv_rx_queue_context *s);
int quarv_clear_rx_queue_context(quarv_hw *hw, uint16_t queue);
int quarv_write_rx_queue_context(quarv_hw *hw, uint16_t queue, const quarv_rx_queue_context *s);
