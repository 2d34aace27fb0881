// Registers and bits that the PCI-era families (MAC types 1-12) share beyond gavra_regs.h.
#pragma once

#include <cstdint>

#define GAVRA_DEVICE_CONTROL_ALIAS 0x00004u  // takes the device reset on types 6 and 8
#define GAVRA_VET 0x00038u                    // VLAN EtherType
#define GAVRA_ICR 0x000C0u                    // interrupt cause, cleared by reading
#define GAVRA_TXCW 0x00178u                   // transmit configuration word
#define GAVRA_RXCW 0x00180u                   // receive configuration word
#define GAVRA_PBA 0x01000u                    // packet-buffer allocation
#define GAVRA_TDFH 0x03410u                   // transmit data FIFO head
#define GAVRA_TDFT 0x03418u                   // transmit data FIFO tail
#define GAVRA_TDFHS 0x03420u                  // transmit data FIFO head, saved
#define GAVRA_TDFTS 0x03428u                  // transmit data FIFO tail, saved
#define GAVRA_TDH 0x03810u                    // transmit queue 0 head
#define GAVRA_TDT 0x03818u                    // transmit queue 0 tail
#define GAVRA_TXDCTL 0x03828u                 // transmit queue 0 control

#define GAVRA_ALL_INTERRUPTS 0xFFFFFFFFu
#define GAVRA_TCTL_RESET_VALUE 0x00000008u    // pad short packets, transmitter off
#define GAVRA_TCTL_ENABLE 0x00000002u
#define GAVRA_RCTL_RECEIVER_RESET 0x00000001u
#define GAVRA_RCTL_STORE_BAD_PACKETS 0x00000004u
#define GAVRA_CTRL_FULL_DUPLEX 0x00000001u
#define GAVRA_CTRL_FAIR_DMA 0x00000004u
#define GAVRA_CTRL_LINK_RESET 0x00000008u
#define GAVRA_CTRL_SET_LINK_UP 0x00000040u
#define GAVRA_CTRL_ILOS 0x00000080u
#define GAVRA_CTRL_SPEED_100 0x00000100u
#define GAVRA_CTRL_SPEED_1000 0x00000200u
#define GAVRA_CTRL_SPEED_MASK 0x00000300u
#define GAVRA_CTRL_FORCE_SPEED 0x00000800u
#define GAVRA_CTRL_FORCE_DUPLEX 0x00001000u
#define GAVRA_CTRL_FORCE_SPEED_DUPLEX 0x00001800u
#define GAVRA_CTRL_NO_SIGNAL 0x00080000u
#define GAVRA_CTRL_MDIO 0x00100000u
#define GAVRA_CTRL_MDC 0x00200000u
#define GAVRA_CTRL_MDIO_DIR 0x01000000u
#define GAVRA_CTRL_MDC_DIR 0x02000000u
#define GAVRA_CTRL_DEVICE_RESET 0x04000000u
#define GAVRA_CTRL_EXT_PHY_RESET_PIN 0x00000010u
#define GAVRA_CTRL_EXT_PHY_RESET_DIR 0x00000100u
#define GAVRA_CTRL_EXT_PCIX_LATE 0x00020000u
#define GAVRA_STATUS_LINK_UP 0x00000002u
#define GAVRA_RXCW_CONFIG_RECEIVED 0x20000000u
#define GAVRA_TXCW_AUTONEG 0x80000000u
#define GAVRA_EECD_MICROWIRE_256 0x00000200u
#define GAVRA_EECD_WIDE 0x00000400u
#define GAVRA_EECD_SPI 0x00002000u
#define GAVRA_MANC_PHY_ALWAYS_ON 0x00000001u
#define GAVRA_MANC_CLEARED_AFTER_RESET 0x00002000u
#define GAVRA_LEDCTL_LED1_MODE_MASK 0x00000F00u
#define GAVRA_LEDCTL_INTEGRATED_PHY 0x07000300u
#define GAVRA_TXDCTL_CLEARED 0x003F0000u
#define GAVRA_TXDCTL_SET 0x01010000u

// Statistics the older MACs have beyond the common set; each clears when read. The first twelve
// are all the first-generation MAC has; types 2-3 add six, types 4-12 three more.
#define GAVRA_OLD_COUNTERS_FIRST_GEN 12u
#define GAVRA_OLD_COUNTERS_EARLY 18u
#define GAVRA_OLD_COUNTERS_PCI 21u
inline constexpr uint32_t kGavraOldCounters[GAVRA_OLD_COUNTERS_PCI] = {
    0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8,
    0x40EC, 0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC, 0x40B4, 0x40B8, 0x40BC};

#define GAVRA_MICROWIRE_OPCODE_BITS 3u
#define GAVRA_MICROWIRE_DELAY_US 50u
#define GAVRA_MICROWIRE_SMALL_WORDS 64u
#define GAVRA_MICROWIRE_SMALL_ADDRESS_BITS 6u
#define GAVRA_MICROWIRE_LARGE_WORDS 256u
#define GAVRA_MICROWIRE_LARGE_ADDRESS_BITS 8u
#define GAVRA_OLD_RECEIVE_ADDRESS_COUNT 15u
// nvm.kind_override values.
#define GAVRA_NVM_OVERRIDE_SPI_8BIT 1u
#define GAVRA_NVM_OVERRIDE_SPI_16BIT 2u
#define GAVRA_NVM_OVERRIDE_MICROWIRE_6BIT 3u
#define GAVRA_NVM_OVERRIDE_MICROWIRE_8BIT 4u

#define GAVRA_AUTONEG_ADVERTISE_ALL 0x002Fu
#define GAVRA_OLD_PHY_RESET_DELAY_US 10000u
#define GAVRA_AUTONEG_ADVERTISE_10_100 0x000Fu
#define GAVRA_AUTONEG_ADVERTISE_10 0x0003u
// phy.veloshift values that switch the downshift on or off.
#define GAVRA_VELOSHIFT_ON 1u
#define GAVRA_VELOSHIFT_OFF 2u
