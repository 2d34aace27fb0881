// Register offsets and bits of the gigabit controllers as the current parts lay them out; the
// register calls translate them for the oldest MAC (gavra_osdep.h).
#pragma once

#define GAVRA_CTRL 0x00000u        // device control
#define GAVRA_STATUS 0x00008u      // device status
#define GAVRA_EECD 0x00010u        // NVM control
#define GAVRA_EERD 0x00014u        // EEPROM read
#define GAVRA_CTRL_EXT 0x00018u    // extended control
#define GAVRA_MDIC 0x00020u        // management-bus (MDI) control
#define GAVRA_MPHY_ADDR_CTRL 0x00024u  // mPHY address and control
#define GAVRA_SIRL 0x00034u        // MAC-PHY serial-interconnect control
#define GAVRA_MPHY_DATA 0x00E10u   // mPHY data
#define GAVRA_PHY_CTRL 0x00F10u    // PHY control of the sxalan family
#define GAVRA_I2CCMD 0x01028u      // I2C command
#define GAVRA_MANC 0x05820u        // manageability control
#define GAVRA_IMC 0x000D8u         // interrupt mask clear
#define GAVRA_RCTL 0x00100u        // receive control
#define GAVRA_TCTL 0x00400u        // transmit control
#define GAVRA_AIT 0x00458u         // adaptive IFS throttle
#define GAVRA_LEDCTL 0x00E00u      // LED control
#define GAVRA_EXTCNF_CTRL 0x00F00u // extended configuration control
#define GAVRA_FCRTL 0x02160u       // flow-control receive threshold, low
#define GAVRA_FCRTH 0x02168u       // flow-control receive threshold, high
#define GAVRA_STATISTICS 0x04000u  // first clear-on-read counter
#define GAVRA_MTA 0x05200u         // multicast table array
#define GAVRA_RA 0x05400u          // receive addresses, entries 0-15
#define GAVRA_RA2 0x054E0u         // receive addresses, entries 16 and above
#define GAVRA_VFTA 0x05600u        // VLAN filter table array
#define GAVRA_GCR 0x05B00u         // PCI Express control
#define GAVRA_SWSM 0x05B50u        // software semaphore

#define GAVRA_CTRL_GIO_MASTER_DISABLE 0x00000004u
#define GAVRA_CTRL_SWDPIN0 0x00040000u
#define GAVRA_CTRL_SWDPIO0 0x00400000u
#define GAVRA_CTRL_PHY_RST 0x80000000u

#define GAVRA_MDIC_DATA_MASK 0x0000FFFFu
#define GAVRA_MDIC_REG_MASK 0x001F0000u
#define GAVRA_MDIC_REG_SHIFT 16
#define GAVRA_MDIC_PHY_SHIFT 21
#define GAVRA_MDIC_OP_WRITE 0x04000000u
#define GAVRA_MDIC_OP_READ 0x08000000u
#define GAVRA_MDIC_READY 0x10000000u
#define GAVRA_MDIC_ERROR 0x40000000u
#define GAVRA_MAX_PHY_REG_ADDRESS 0x1Fu

#define GAVRA_I2CCMD_REG_ADDR_SHIFT 16
#define GAVRA_I2CCMD_PHY_ADDR_SHIFT 24
#define GAVRA_I2CCMD_OPCODE_READ 0x08000000u
#define GAVRA_I2CCMD_READY 0x20000000u
#define GAVRA_I2CCMD_ERROR 0x80000000u
#define GAVRA_I2CCMD_SFP_DATA_ADDR_MAX 0x1FFu
#define GAVRA_I2CCMD_PHY_ADDR_MAX 7u

#define GAVRA_SIRL_ADDRESS_MASK 0x001F0000u
#define GAVRA_SIRL_ADDRESS_SHIFT 16
#define GAVRA_SIRL_READ_ENABLE 0x00200000u
#define GAVRA_SIRL_DATA_MASK 0x0000FFFFu

#define GAVRA_MPHY_ADDRESS_MASK 0x0000FFFFu
#define GAVRA_MPHY_BUSY 0x00010000u
#define GAVRA_MPHY_ENABLE_ACCESS 0x40000000u
#define GAVRA_MPHY_DIS_ACCESS 0x80000000u

#define GAVRA_PHY_CTRL_GBE_DISABLE 0x00000040u

#define GAVRA_MANC_BLK_PHY_RST_ON_IDE 0x00040000u

#define GAVRA_STATUS_FUNC_MASK 0x0000000Cu
#define GAVRA_STATUS_FUNC_SHIFT 2
#define GAVRA_STATUS_PCI66 0x00000800u
#define GAVRA_STATUS_BUS64 0x00001000u
#define GAVRA_STATUS_PCIX_MODE 0x00002000u
#define GAVRA_STATUS_PCIX_SPEED_MASK 0x0000C000u
#define GAVRA_STATUS_PCIX_SPEED_SHIFT 14
#define GAVRA_STATUS_GIO_MASTER_ENABLE 0x00080000u

#define GAVRA_EECD_AUTO_RD 0x00000200u

#define GAVRA_EXTCNF_CTRL_SWFLAG 0x00000020u

#define GAVRA_TCTL_COLD_MASK 0x003FF000u
#define GAVRA_COLLISION_DISTANCE 63u
#define GAVRA_COLD_SHIFT 12

#define GAVRA_LEDCTL_LED0_MODE_MASK 0x0000000Fu
#define GAVRA_LEDCTL_LED0_IVRT 0x00000040u
#define GAVRA_LEDCTL_LED0_BLINK 0x00000080u
#define GAVRA_LEDCTL_MODE_LED_ON 0xEu
#define GAVRA_LEDCTL_MODE_LED_OFF 0xFu

#define GAVRA_RAH_AV 0x80000000u       // receive address valid
#define GAVRA_RAR_ENTRIES_FIRST_BLOCK 16u
#define GAVRA_RAR_ENTRY_BYTES 8u
#define GAVRA_VLAN_FILTER_TBL_SIZE 128u

#define GAVRA_GCR_NO_SNOOP_ALL 0x0000003Fu

#define GAVRA_SWSM_SMBI 0x00000001u
#define GAVRA_SWSM_SWESMBI 0x00000002u

#define GAVRA_8BIT_CTRL_READY 0x80000000u
#define GAVRA_8BIT_CTRL_ADDRESS_SHIFT 8

// PCI configuration registers.
#define GAVRA_PCI_COMMAND_REGISTER 0x04u
#define GAVRA_PCI_COMMAND_MWI 0x0010u
#define GAVRA_PCI_HEADER_TYPE_REGISTER 0x0Eu
#define GAVRA_PCI_HEADER_TYPE_MULTIFUNC 0x80u
#define GAVRA_PCIX_COMMAND_REGISTER 0xE6u
#define GAVRA_PCIX_COMMAND_MMRBC_MASK 0x000Cu
#define GAVRA_PCIX_COMMAND_MMRBC_SHIFT 2
#define GAVRA_PCIX_STATUS_REGISTER_HI 0xEAu
#define GAVRA_PCIX_STATUS_HI_MMRBC_MASK 0x0060u
#define GAVRA_PCIX_STATUS_HI_MMRBC_SHIFT 5
#define GAVRA_PCIX_STATUS_HI_MMRBC_4K 3u
#define GAVRA_PCIX_STATUS_HI_MMRBC_2K 2u
#define GAVRA_PCIE_LINK_STATUS 0x12u
#define GAVRA_PCIE_LINK_SPEED_MASK 0x0Fu
#define GAVRA_PCIE_LINK_SPEED_2500 1u
#define GAVRA_PCIE_LINK_SPEED_5000 2u
#define GAVRA_PCIE_LINK_WIDTH_MASK 0x3F0u
#define GAVRA_PCIE_LINK_WIDTH_SHIFT 4
