// Register offsets, bits and PCI configuration words of the 10 GbE controllers that the common
// code uses. Offsets are bytes in the adapter's register space.
#pragma once

#define XARN_CTRL 0x00000u     // device control
#define XARN_STATUS 0x00008u   // device status; read to flush a write
#define XARN_CTRL_EXT 0x00018u // extended device control
#define XARN_LEDCTL 0x00200u   // LED control
#define XARN_EICR 0x00800u     // extended interrupt cause
#define XARN_EIMC 0x00888u     // extended interrupt mask clear
#define XARN_RXCTRL 0x03000u   // receive control
#define XARN_RTRUP2TC 0x03020u // user priority to traffic class
#define XARN_RXPBSIZE(i) (0x03C00u + 4u * (i))  // receive packet-buffer size, KB << 10
#define XARN_RXPBSIZE_SHIFT 10u
#define XARN_BYTES_PER_KB 1024u
#define XARN_TXPBSIZE(i) (0x0CC00u + 4u * (i))  // transmit packet-buffer size, bytes
#define XARN_TXPBTHRESH(i) (0x04950u + 4u * (i))  // transmit packet-buffer threshold, KB
#define XARN_HLREG0 0x04240u   // MAC core control 0
#define XARN_AUTOC 0x042A0u    // the MAC's auto-negotiation control
#define XARN_LINKS 0x042A4u    // link status
#define XARN_TXQ_SELECT 0x04904u     // transmit queue index select
#define XARN_TXQ_SELECTED 0x04984u   // a per-queue register of the selected transmit queue
#define XARN_SECRXCTRL 0x08D00u  // receive security control
#define XARN_SECRXSTAT 0x08D04u  // receive security status
#define XARN_FACTPS 0x10150u     // function active and power state
#define XARN_SWSM 0x10140u       // software semaphore
#define XARN_SW_FW_SYNC 0x10160u // software/firmware resource semaphore
#define XARN_PCIE_CONTROL 0x11050u
#define XARN_HICR 0x15F00u        // host interface control
#define XARN_HOST_WINDOW 0x15800u // host interface command and reply window

// Per-queue registers.
#define XARN_TXDCTL(q) (0x06028u + 64u * (q))       // transmit queue control
#define XARN_DCA_TXCTRL(q) (0x0600Cu + 64u * (q))   // transmit queue DMA control
// Receive address of entry i: low word b0-b3, high word b4-b5 with the valid bit.
#define XARN_RAL(i) ((i) <= 15u ? 0x05400u + 8u * (i) : 0x0A200u + 8u * (i))
#define XARN_RAH(i) (XARN_RAL(i) + 4u)
#define XARN_RXDCTL(q) ((q) < 64u ? 0x01028u + 64u * (q) : 0x0D028u + 64u * ((q) - 64u))
#define XARN_DCA_RXCTRL(q)                                                                 \
  ((q) <= 15u ? 0x02200u + 4u * (q) : (q) < 64u ? 0x0100Cu + 64u * (q) : 0x0D00Cu + 64u * ((q) - 64u))

#define XARN_CTRL_GIO_DIS 0x00000004u  // blocks new master requests ("GIO Master Disable")
#define XARN_STATUS_LAN_ID_SHIFT 2
#define XARN_STATUS_LAN_ID_MASK 0x3u
#define XARN_STATUS_GIO 0x00080000u    // master requests still pending
#define XARN_CTRL_EXT_NS_DIS 0x00010000u  // set at hardware start
#define XARN_FACTPS_LFS 0x40000000u    // the two LAN functions are swapped
#define XARN_HLREG0_CLEANUP 0x00008000u   // held while the double-reset clean-up runs
#define XARN_PCIE_CONTROL_CLEANUP 0x40000000u  // pulsed by the double-reset clean-up
#define XARN_AUTOC_FLU 0x00000001u     // force link up
#define XARN_AUTOC_AN_RESTART 0x00001000u
#define XARN_LINKS_UP 0x40000000u
#define XARN_LINKS_SPEED_SHIFT 28
#define XARN_LINKS_SPEED_MASK 0x3u
#define XARN_LINKS_SPEED_10G 3u
#define XARN_LINKS_SPEED_1G 2u
#define XARN_LINKS_SPEED_100 1u
#define XARN_TXDCTL_SWFLSH 0x04000000u   // written whole to each transmit queue at stop
#define XARN_RXDCTL_ENABLE 0x02000000u
#define XARN_RXDCTL_SWFLSH 0x04000000u
#define XARN_DCA_TXCTRL_DESC_WRO_EN 0x00000800u  // transmit relaxed ordering
#define XARN_DCA_RXCTRL_RO_EN 0x0000A000u       // receive relaxed ordering (bits 13 and 15)
#define XARN_SECRXCTRL_RX_DIS 0x00000002u
#define XARN_SECRXSTAT_RDY 0x00000001u
#define XARN_EIMC_ALL 0xFFFFFFFFu

// LED control: one 8-bit field per LED, the mode in its low four bits, blink in bit 7.
#define XARN_LED_FIELD_BITS 8u
#define XARN_LED_MODE_MASK 0x0000000Fu
#define XARN_LED_BLINK 0x00000080u
#define XARN_LED_LINK_ACTIVE 0x4u
#define XARN_LED_ON 0xEu
#define XARN_LED_OFF 0xFu
#define XARN_LED_MODE_FIELD(i) (XARN_LED_MODE_MASK << (XARN_LED_FIELD_BITS * (i)))
#define XARN_LED_BLINK_FIELD(i) (XARN_LED_BLINK << (XARN_LED_FIELD_BITS * (i)))

// The user priority's traffic class: 3 bits per priority.
#define XARN_RTRUP2TC_SHIFT 3u
#define XARN_RTRUP2TC_MASK 0x7u

// Software semaphore and resource semaphore.
#define XARN_SWSM_SMBI 0x1u     // among host drivers: a read that finds it clear takes it
#define XARN_SWSM_SWESMBI 0x2u  // the software side of the EEPROM semaphore
#define XARN_FW_SYNC_SHIFT 5    // the firmware holds resource mask << 5
#define XARN_GSSR_EEP_SM 0x0001u
#define XARN_GSSR_PHY0_SM 0x0002u
#define XARN_GSSR_PHY1_SM 0x0004u
#define XARN_GSSR_MAC_CSR_SM 0x0008u
#define XARN_GSSR_SW_MNG_SM 0x0400u

// Host interface control.
#define XARN_HICR_EN 0x01u   // interface enabled ("XARN_HOST_EN")
#define XARN_HICR_C 0x02u    // command pending
#define XARN_HICR_SV 0x04u   // status valid

// PCI configuration words.
#define XARN_PCI_DEVICE_STATUS 0x00AAu
#define XARN_PCI_DEVICE_STATUS_TRANSACTION_PENDING 0x0020u
#define XARN_PCI_LINK_STATUS 0x00B2u
#define XARN_PCI_LINK_WIDTH_MASK 0x03F0u
#define XARN_PCI_LINK_WIDTH_1 0x0010u
#define XARN_PCI_LINK_WIDTH_2 0x0020u
#define XARN_PCI_LINK_WIDTH_4 0x0040u
#define XARN_PCI_LINK_WIDTH_8 0x0080u
#define XARN_PCI_LINK_SPEED_MASK 0x000Fu
#define XARN_PCI_LINK_SPEED_2500 0x1u
#define XARN_PCI_LINK_SPEED_5000 0x2u
#define XARN_PCI_LINK_SPEED_8000 0x3u
#define XARN_PCI_DEVICE_CONTROL2 0x00C8u
#define XARN_PCI_DEVICE_CONTROL2_TIMEOUT_MASK 0x000Fu
#define XARN_PCI_MSIX_CONTROL_XVAM 0x0062u
#define XARN_PCI_MSIX_CONTROL 0x0072u
#define XARN_PCI_MSIX_TABLE_SIZE_MASK 0x07FFu
#define XARN_MAX_MSIX_VECTORS_XVAM 19u
#define XARN_MAX_MSIX_VECTORS 64u

// EEPROM control: the serial part's pins (driven once the grant is held), its presence and shape.
#define XARN_EEC 0x10010u
#define XARN_EEC_SK 0x00000001u     // SPI clock
#define XARN_EEC_CS 0x00000002u     // chip select, high = deselected
#define XARN_EEC_DI 0x00000004u     // data to the EEPROM
#define XARN_EEC_DO 0x00000008u     // data from the EEPROM
#define XARN_EEC_REQ 0x00000040u    // request for direct access
#define XARN_EEC_GNT 0x00000080u    // access granted
#define XARN_EEC_PRES 0x00000100u   // EEPROM present
#define XARN_EEC_ADDR_SIZE 0x00000400u  // 16 address bits when set, 8 when clear
#define XARN_EEC_SIZE 0x00007800u
#define XARN_EEC_SIZE_SHIFT 11u
#define XARN_EEPROM_WORD_SIZE_SHIFT 6u  // word size = 1 << (size field + 6)

// EEPROM word read and word write: start, done, the word address from bit 2, the data from bit 16.
#define XARN_EERD 0x10014u
#define XARN_EEWR 0x10018u
#define XARN_EEPROM_RW_REG_START 0x00000001u
#define XARN_EEPROM_RW_REG_DONE 0x00000002u
#define XARN_EEPROM_RW_ADDR_SHIFT 2u
#define XARN_EEPROM_RW_REG_DATA_SHIFT 16u

// Flash software interface: control (byte address, opcode, accepted, done and the error flag),
// data, byte count.
#define XARN_FLSWCTL 0x15F48u
#define XARN_FLSWDATA 0x15F4Cu
#define XARN_FLSWCNT 0x15F50u
#define XARN_FLSWCTL_ADDRESS_MASK 0x00FFFFFFu
#define XARN_FLSWCTL_OPCODE_MASK 0x0F000000u
#define XARN_FLSWCTL_OPCODE_WRITE 0x01000000u
#define XARN_FLSWCTL_ACCEPTED 0x10000000u
#define XARN_FLSWCTL_DONE 0x40000000u
#define XARN_FLSWCTL_ERROR 0x80000000u
#define XARN_FLSWCNT_LIMIT 4096u  // byte counts stay below it

// STATUS bit 2: this port is LAN function 1, whose PHY and I2C bus semaphore is 0x4.
#define XARN_STATUS_LAN_ID_1 0x00000004u

// The PHY's clause 45 management interface: the command (register address, device, PHY address,
// operation, busy) and the data (written in bits 15:0, read in bits 31:16).
#define XARN_MSCA 0x0425Cu
#define XARN_MSRWD 0x04260u
#define XARN_MSCA_NP_ADDR_MASK 0x0000FFFFu
#define XARN_MSCA_DEV_TYPE_SHIFT 16u
#define XARN_MSCA_DEV_TYPE_MASK 0x001F0000u
#define XARN_MSCA_PHY_ADDR_SHIFT 21u
#define XARN_MSCA_PHY_ADDR_MASK 0x03E00000u
#define XARN_MSCA_ADDR_CYCLE 0x00000000u
#define XARN_MSCA_WRITE 0x04000000u
#define XARN_MSCA_READ 0x0C000000u
#define XARN_MSCA_MDI_COMMAND 0x40000000u  // busy: set to start a cycle, cleared when it is done
#define XARN_MSRWD_WRITE_DATA_MASK 0x0000FFFFu
#define XARN_MSRWD_READ_DATA_SHIFT 16u

// The module I2C bus's lines: what the bus shows and what this side drives (set releases).
#define XARN_I2CCTL 0x00028u
#define XARN_I2C_CLK_IN 0x00000001u
#define XARN_I2C_CLK_OUT 0x00000002u
#define XARN_I2C_DATA_IN 0x00000004u
#define XARN_I2C_DATA_OUT 0x00000008u
