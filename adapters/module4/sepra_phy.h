// The queue-pair 10 GbE module's PHYs: identification from EEPROM section 2, clause-22 and
// clause-45 frames through the MDIO frame register, the PHY firmware start and the PHY reset.
//
// MDIO frame register: indirect 0x2084, always through window 0. One 32-bit write is one IEEE
// 802.3 management frame: bits 31-30 start (01 clause 22, 00 clause 45), 29-28 operation (clause
// 22: 10 read, 01 write; clause 45: 00 address, 01 write, 11 read), 27-23 PHY address, 22-18
// register (clause 22) or device (clause 45), 17-16 turnaround 10, 15-0 data or, in a clause-45
// address frame, the register. A clause-45 frame is done when bit 0 of indirect 0x21F0 sets
// (write 1 to clear it); a read's data is then in bits 0-15 of 0x2084. Devices handed to the
// frames often carry the port in bit 5 (32 * port + device), which lands in the address field.
//
// PHY types (a number from the EEPROM, capped at 10): 2 and 5 are clause-22 PHYs; 4, 8 and 9 and
// up run firmware of their own (the 10G flag), which the module starts and watches through its
// heartbeat counter 3.0xD7EE; 3.0xD7FD is the firmware's status (0x30 and up: started).
#pragma once

#include <cstdint>

#include "adapters/module4/sepra_i.h"

// PHY types the module tells apart.
#define ADL_SEPRA_PHY_TYPE_NONE 0u
#define ADL_SEPRA_PHY_TYPE_1GB 2u
#define ADL_SEPRA_PHY_TYPE_3 3u
#define ADL_SEPRA_PHY_TYPE_4 4u
#define ADL_SEPRA_PHY_TYPE_5 5u
#define ADL_SEPRA_PHY_TYPE_8 8u
#define ADL_SEPRA_PHY_TYPE_9 9u
#define ADL_SEPRA_PHY_TYPE_MAX 10u

// MDIO frames.
#define ADL_SEPRA_IND_MDIO_STATUS 0x21F0u
#define ADL_SEPRA_MDIO_DONE 0x1u
#define ADL_SEPRA_MDIO_C22_READ 0x60000000u
#define ADL_SEPRA_MDIO_C22_WRITE 0x50000000u
#define ADL_SEPRA_MDIO_C45_READ 0x30000000u
#define ADL_SEPRA_MDIO_C45_WRITE 0x10000000u
#define ADL_SEPRA_MDIO_TURNAROUND 0x20000u
#define ADL_SEPRA_MDIO_ADDRESS_SHIFT 23u
#define ADL_SEPRA_MDIO_REGISTER_SHIFT 18u
#define ADL_SEPRA_MDIO_DATA_MASK 0xFFFFu

// Clause-45 devices; a device of 32 * port + n reaches device n of the port's PHY.
#define ADL_SEPRA_MMD_PMA 1u
#define ADL_SEPRA_MMD_PCS 3u
#define ADL_SEPRA_MMD_PHY_XS 4u
#define ADL_SEPRA_MMD_AUTONEG 7u
#define ADL_SEPRA_MMD_PORT_STRIDE 32u

// PHY registers the link code reads.
#define ADL_SEPRA_PHY_FW_HEARTBEAT 0xD7EEu
#define ADL_SEPRA_PHY_FW_STATUS 0xD7FDu
#define ADL_SEPRA_PHY_FW_STARTED 0x30u
#define ADL_SEPRA_PHY_FW_LINK_READY 0x70u
#define ADL_SEPRA_PHY_LINK_STATUS 0x21u
#define ADL_SEPRA_PHY_LINK_UP 0x8000u
#define ADL_SEPRA_PHY_SPEED 0x30u
#define ADL_SEPRA_PHY_LOOPBACK 0xC000u
#define ADL_SEPRA_PHY_LOOPBACK_ON 0x4000u
#define ADL_SEPRA_PHY_ID_HIGH 2u
#define ADL_SEPRA_PHY_ID_LOW 3u
#define ADL_SEPRA_PHY_ID_MASK 0xFFF0u
#define ADL_SEPRA_PHY_REVISION_MASK 0xFu

#define ADL_ERROR_HARDWARE_FAILURE 0x2019
#define ADL_ERROR_NO_LINK 0x2008

// Trace areas of the PHY code.
#define ADL_SEPRA_TRACE_PHY_READ 0x80u
#define ADL_SEPRA_TRACE_PHY_WRITE 0x100u
#define ADL_SEPRA_TRACE_PHY_TIMEOUT 0x180u

// EEPROM section 2 words that name each port's PHY.
#define ADL_SEPRA_S2_PHY_TYPES 12u
#define ADL_SEPRA_S2_PHY_ADDRESSES 56u

// The device numbers of the port's PHY: 32 * port + n.
uint32_t _AdlSepraPortDevice(AdlAdapterHandle *Handle, uint32_t Device);

AdlStatus _AdlSepraIdentifyPhy(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraReadPhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus _AdlSepraWritePhyRegisterClause22(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus _AdlSepraReadPhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                           uint16_t *Value);
AdlStatus _AdlSepraWritePhyRegisterClause45(AdlAdapterHandle *Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value);
AdlStatus _AdlSepraCheckPhyInterruptStatus(AdlAdapterHandle *Handle);

AdlStatus AdlSepraReadPhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t *Value);
AdlStatus AdlSepraReadPhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t *Value);
AdlStatus AdlSepraWritePhyRegister16(AdlAdapterHandle *Handle, uint32_t Register, uint16_t Value);
AdlStatus AdlSepraWritePhyRegister16Ex(AdlAdapterHandle *Handle, uint32_t Page, uint32_t Register, uint16_t Value);
uint32_t AdlSepraGetPhyAddress(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraGetPhyId(AdlAdapterHandle *Handle, uint32_t *PhyId);

AdlStatus _AdlSepra10gbPhyFw(AdlAdapterHandle *Handle);
AdlStatus _AdlSepra1gbPhyFw(AdlAdapterHandle *Handle);
bool _AdlSepraCheckPhyFwHeartbeat(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraResetPhyClause22(AdlAdapterHandle *Handle);
AdlStatus _AdlSepraSetPhyControl(AdlAdapterHandle *Handle, uint8_t Mode);
