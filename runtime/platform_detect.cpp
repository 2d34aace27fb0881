/*
 * Identifies the chipset by looking for a known device at device 31, function 0 on the PCI buses,
 * and caches the result in one global record. IdentifyPlatform walks PlatformTable in order and
 * calls FindLpcBridge for each row; FindLpcBridge scans as many buses as GetPciBusCount reports.
 * The first row whose device answers supplies the platform code and subtype, and codes 7-15 also
 * get a descriptor signature address of 16. DetectPlatform stores these in PlatformInfo and
 * derives the flash region count from the code. The getters at the end run detection again
 * whenever their field is still zero, because zero is also the value the record starts with.
 */
#include "runtime/platform_detect.h"

#include "runtime/console.h"
#include "runtime/pci_physical.h"
#include "runtime/texts.h"

// Each row holds a device ID, a display name, a platform code (0-15, grouped by family) and a
// subtype; in the names, subtype 1 goes with Desktop, 2 with Mobile, 3 with Server and 0 with
// neither. Row order is priority, because IdentifyPlatform takes the first row whose device is
// present. The final 0xFFFF row is the only one with code -1, and that code is what makes
// IdentifyPlatform return kUnsupportedChipset. The length comes from kPlatformTableRows: too many
// initializers fail to compile, while too few would leave zero-filled rows at the end, and the
// search would still walk them.
const PlatformTableRow PlatformTable[kPlatformTableRows] = {
    {0x2810, "OXB-1 Desktop Chipset LPC Controller (2810)", 0, 1},
    {0x2812, "OXB-1 Desktop Chipset LPC Controller (2812)", 0, 1},
    {0x2814, "OXB-1 Desktop Chipset LPC Controller (2814)", 0, 1},
    {0x2811, "OXB-1 Mobile Chipset LPC Controller (2811)", 1, 2},
    {0x2813, "OXB-1 Mobile Chipset LPC Controller (2813)", 1, 2},
    {0x2815, "OXB-1 Mobile Chipset LPC Controller (2815)", 1, 2},
    {0x2910, "OXB-2 Desktop Chipset LPC Controller (2910)", 2, 1},
    {0x2912, "OXB-2 Desktop Chipset LPC Controller (2912)", 2, 1},
    {0x2914, "OXB-2 Desktop Chipset LPC Controller (2914)", 2, 1},
    {0x2916, "OXB-2 Desktop Chipset LPC Controller (2916)", 2, 1},
    {0x2918, "OXB-2 Desktop Chipset LPC Controller (2918)", 2, 1},
    {0x291F, "OXB-2 Desktop Chipset LPC Controller (291F)", 2, 1},
    {0x2911, "OXB-2 Mobile Chipset LPC Controller (2911)", 3, 2},
    {0x2913, "OXB-2 Mobile Chipset LPC Controller (2913)", 3, 2},
    {0x2915, "OXB-2 Mobile Chipset LPC Controller (2915)", 3, 2},
    {0x2917, "OXB-2 Mobile Chipset LPC Controller (2917)", 3, 2},
    {0x2919, "OXB-2 Mobile Chipset LPC Controller (2919)", 3, 2},
    {0x3A10, "OXB-3 Desktop Chipset LPC Controller (3A10)", 4, 1},
    {0x3A12, "OXB-3 Desktop Chipset LPC Controller (3A12)", 4, 1},
    {0x3A14, "OXB-3 Desktop Chipset LPC Controller (3A14)", 4, 1},
    {0x3A16, "OXB-3 Desktop Chipset LPC Controller (3A16)", 4, 1},
    {0x3A18, "OXB-3 Desktop Chipset LPC Controller (3A18)", 4, 1},
    {0x3A1A, "OXB-3 Desktop Chipset LPC Controller (3A1A)", 4, 1},
    {0x3A1E, "OXB-3 Desktop Chipset LPC Controller (3A1E)", 4, 1},
    {0x3A11, "OXB-3 Mobile Chipset LPC Controller (3A11)", 5, 2},
    {0x3A13, "OXB-3 Mobile Chipset LPC Controller (3A13)", 5, 2},
    {0x3A14, "OXB-3 Mobile Chipset LPC Controller (3A14)", 5, 2},
    {0x3A17, "OXB-3 Mobile Chipset LPC Controller (3A17)", 5, 2},
    {0x3A19, "OXB-3 Mobile Chipset LPC Controller (3A19)", 5, 2},
    {0x3B00, "SXB-5 Desktop Chipset LPC Controller (3B00)", 6, 1},
    {0x3B01, "SXB-5 Mobile Chipset LPC Controller (3B01)", 6, 2},
    {0x3B02, "SXB-5 Desktop Chipset LPC Controller (3B02)", 6, 1},
    {0x3B03, "SXB-5 Mobile Chipset LPC Controller (3B03)", 6, 2},
    {0x3B04, "SXB-5 Desktop Chipset LPC Controller (3B04)", 6, 1},
    {0x3B05, "SXB-5 Mobile Chipset LPC Controller (3B05)", 6, 2},
    {0x3B06, "SXB-5 Desktop Chipset LPC Controller (3B06)", 6, 1},
    {0x3B07, "SXB-5 Mobile Chipset LPC Controller (3B07)", 6, 2},
    {0x3B08, "SXB-5 Desktop Chipset LPC Controller (3B08)", 6, 1},
    {0x3B09, "SXB-5 Mobile Chipset LPC Controller (3B09)", 6, 2},
    {0x3B0A, "SXB-5 Desktop Chipset LPC Controller (3B0A)", 6, 1},
    {0x3B0B, "SXB-5 Mobile Chipset LPC Controller (3B0B)", 6, 2},
    {0x3B0C, "SXB-5 Chipset LPC Controller (3B0C)", 6, 0},
    {0x3B0D, "SXB-5 Mobile Chipset LPC Controller (3B0D)", 6, 2},
    {0x3B0E, "SXB-5 Desktop Chipset LPC Controller (3B0E)", 6, 1},
    {0x3B0F, "SXB-5 Mobile Chipset LPC Controller (3B0F)", 6, 2},
    {0x3B10, "SXB-5 Chipset LPC Controller (3B10)", 6, 0},
    {0x3B11, "SXB-5 Chipset LPC Controller (3B11)", 6, 0},
    {0x3B12, "SXB-5 Server Chipset LPC Controller (3B12)", 6, 3},
    {0x3B13, "SXB-5 Chipset LPC Controller (3B13)", 6, 0},
    {0x3B14, "SXB-5 Server Chipset LPC Controller (3B14)", 6, 3},
    {0x3B15, "SXB-5 Chipset LPC Controller (3B15)", 6, 0},
    {0x3B16, "SXB-5 Server Chipset LPC Controller (3B16)", 6, 3},
    {0x3B17, "SXB-5 Chipset LPC Controller (3B17)", 6, 0},
    {0x3B18, "SXB-5 Chipset LPC Controller (3B18)", 6, 0},
    {0x3B19, "SXB-5 Chipset LPC Controller (3B19)", 6, 0},
    {0x3B1A, "SXB-5 Chipset LPC Controller (3B1A)", 6, 0},
    {0x3B1B, "SXB-5 Chipset LPC Controller (3B1B)", 6, 0},
    {0x3B1C, "SXB-5 Chipset LPC Controller (3B1C)", 6, 0},
    {0x3B1D, "SXB-5 Chipset LPC Controller (3B1D)", 6, 0},
    {0x3B1E, "SXB-5 Desktop Chipset LPC Controller (3B1E)", 6, 1},
    {0x3B1F, "SXB-5 Chipset LPC Controller (3B1F)", 6, 0},
    {0x1C40, "SXB-6 Chipset LPC Controller (1C40)", 7, 0},
    {0x1C41, "SXB-6 Mobile Chipset LPC Controller (1C41)", 7, 2},
    {0x1C42, "SXB-6 Desktop Chipset LPC Controller (1C42)", 7, 1},
    {0x1C43, "SXB-6 Mobile Chipset LPC Controller (1C43)", 7, 2},
    {0x1C44, "SXB-6 Desktop Chipset LPC Controller (1C44)", 7, 1},
    {0x1C45, "SXB-6 Chipset LPC Controller (1C45)", 7, 0},
    {0x1C46, "SXB-6 Desktop Chipset LPC Controller (1C46)", 7, 1},
    {0x1C47, "SXB-6 Mobile Chipset LPC Controller (1C47)", 7, 2},
    {0x1C48, "SXB-6 Desktop Chipset LPC Controller (1C48)", 7, 1},
    {0x1C49, "SXB-6 Mobile Chipset LPC Controller (1C49)", 7, 2},
    {0x1C4A, "SXB-6 Desktop Chipset LPC Controller (1C4A)", 7, 1},
    {0x1C4B, "SXB-6 Mobile Chipset LPC Controller (1C4B)", 7, 2},
    {0x1C4C, "SXB-6 Desktop Chipset LPC Controller (1C4C)", 7, 1},
    {0x1C4D, "SXB-6 Mobile Chipset LPC Controller (1C4D)", 7, 2},
    {0x1C4E, "SXB-6 Desktop Chipset LPC Controller (1C4E)", 7, 1},
    {0x1C4F, "SXB-6 Mobile Chipset LPC Controller (1C4F)", 7, 2},
    {0x1C50, "SXB-6 Desktop Chipset LPC Controller (1C50)", 7, 1},
    {0x1C51, "SXB-6 Chipset LPC Controller (1C51)", 7, 0},
    {0x1C52, "SXB-6 Server Chipset LPC Controller (1C52)", 7, 3},
    {0x1C53, "SXB-6 Chipset LPC Controller (1C53)", 7, 0},
    {0x1C54, "SXB-6 Server Chipset LPC Controller (1C54)", 7, 3},
    {0x1C55, "SXB-6 Chipset LPC Controller (1C55)", 7, 0},
    {0x1C56, "SXB-6 Server Chipset LPC Controller (1C56)", 7, 3},
    {0x1C57, "SXB-6 Chipset LPC Controller (1C57)", 7, 0},
    {0x1C58, "SXB-6 Desktop Chipset LPC Controller (1C58)", 7, 1},
    {0x1C59, "SXB-6 Mobile Chipset LPC Controller (1C59)", 7, 2},
    {0x1C5A, "SXB-6 Desktop Chipset LPC Controller (1C5A)", 7, 1},
    {0x1C5B, "SXB-6 Chipset LPC Controller (1C5B)", 7, 0},
    {0x1C5C, "SXB-6 Desktop Chipset LPC Controller (1C5C)", 7, 1},
    {0x1C5D, "SXB-6 Chipset LPC Controller (1C5D)", 7, 0},
    {0x1C5E, "SXB-6 Chipset LPC Controller (1C5E)", 7, 0},
    {0x1C5F, "SXB-6 Chipset LPC Controller (1C5F)", 7, 0},
    {0x1CC0, "SXB-6 Refresh Chipset LPC Controller (1CC0)", 8, 0},
    {0x1CC1, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC1)", 8, 2},
    {0x1CC2, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC2)", 8, 2},
    {0x1CC3, "SXB-6 Refresh Chipset LPC Controller (1CC3)", 8, 0},
    {0x1CC4, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC4)", 8, 2},
    {0x1CC5, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC5)", 8, 2},
    {0x1CC6, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC6)", 8, 2},
    {0x1CC7, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC7)", 8, 2},
    {0x1CC8, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC8)", 8, 2},
    {0x1CC9, "SXB-6 Refresh Mobile Chipset LPC Controller (1CC9)", 8, 2},
    {0x1CCA, "SXB-6 Refresh Mobile Chipset LPC Controller (1CCA)", 8, 2},
    {0x1CCB, "SXB-6 Refresh Mobile Chipset LPC Controller (1CCB)", 8, 2},
    {0x1CCC, "SXB-6 Refresh Chipset LPC Controller (1CCC)", 8, 0},
    {0x1CCD, "SXB-6 Refresh Chipset LPC Controller (1CCD)", 8, 0},
    {0x1CCE, "SXB-6 Refresh Chipset LPC Controller (1CCE)", 8, 0},
    {0x1CCF, "SXB-6 Refresh Chipset LPC Controller (1CCF)", 8, 0},
    {0x1CD0, "SXB-6 Refresh Chipset LPC Controller (1CD0)", 8, 0},
    {0x1CD1, "SXB-6 Refresh Chipset LPC Controller (1CD1)", 8, 0},
    {0x1CD2, "SXB-6 Refresh Chipset LPC Controller (1CD2)", 8, 0},
    {0x1CD3, "SXB-6 Refresh Chipset LPC Controller (1CD3)", 8, 0},
    {0x1CD4, "SXB-6 Refresh Chipset LPC Controller (1CD4)", 8, 0},
    {0x1CD5, "SXB-6 Refresh Chipset LPC Controller (1CD5)", 8, 0},
    {0x1CD6, "SXB-6 Refresh Chipset LPC Controller (1CD6)", 8, 0},
    {0x1CD7, "SXB-6 Refresh Chipset LPC Controller (1CD7)", 8, 0},
    {0x1CD8, "SXB-6 Refresh Chipset LPC Controller (1CD8)", 8, 0},
    {0x1CD9, "SXB-6 Refresh Chipset LPC Controller (1CD9)", 8, 0},
    {0x1CDA, "SXB-6 Refresh Chipset LPC Controller (1CDA)", 8, 0},
    {0x1CDB, "SXB-6 Refresh Chipset LPC Controller (1CDB)", 8, 0},
    {0x1CDC, "SXB-6 Refresh Chipset LPC Controller (1CDC)", 8, 0},
    {0x1CDD, "SXB-6 Refresh Chipset LPC Controller (1CDD)", 8, 0},
    {0x1CDE, "SXB-6 Refresh Chipset LPC Controller (1CDE)", 8, 0},
    {0x1CDF, "SXB-6 Refresh Chipset LPC Controller (1CDF)", 8, 0},
    {0x1D40, "SXB-6 Enterprise Server Chipset LPC Controller (1D40)", 9, 3},
    {0x1D41, "SXB-6 Enterprise Server Chipset LPC Controller (1D41)", 9, 3},
    {0x1D42, "SXB-6 Enterprise Server Chipset LPC Controller (1D42)", 9, 3},
    {0x1D43, "SXB-6 Enterprise Server Chipset LPC Controller (1D43)", 9, 3},
    {0x1D44, "SXB-6 Enterprise Server Chipset LPC Controller (1D44)", 9, 3},
    {0x1D45, "SXB-6 Enterprise Server Chipset LPC Controller (1D45)", 9, 3},
    {0x1D46, "SXB-6 Enterprise Server Chipset LPC Controller (1D46)", 9, 3},
    {0x1D47, "SXB-6 Enterprise Server Chipset LPC Controller (1D47)", 9, 3},
    {0x1D48, "SXB-6 Enterprise Server Chipset LPC Controller (1D48)", 9, 3},
    {0x1D49, "SXB-6 Enterprise Server Chipset LPC Controller (1D49)", 9, 3},
    {0x1D4A, "SXB-6 Enterprise Server Chipset LPC Controller (1D4A)", 9, 3},
    {0x1D4B, "SXB-6 Enterprise Server Chipset LPC Controller (1D4B)", 9, 3},
    {0x1D4C, "SXB-6 Enterprise Server Chipset LPC Controller (1D4C)", 9, 3},
    {0x1D4D, "SXB-6 Enterprise Server Chipset LPC Controller (1D4D)", 9, 3},
    {0x1D4E, "SXB-6 Enterprise Server Chipset LPC Controller (1D4E)", 9, 3},
    {0x1D4F, "SXB-6 Enterprise Server Chipset LPC Controller (1D4F)", 9, 3},
    {0x1E40, "SXB-7 Chipset LPC Controller (1E40)", 10, 0},
    {0x1E41, "SXB-7 Desktop Chipset LPC Controller (1E41)", 10, 1},
    {0x1E42, "SXB-7 Mobile Chipset LPC Controller (1E42)", 10, 2},
    {0x1E43, "SXB-7 Mobile Chipset LPC Controller (1E43)", 10, 2},
    {0x1E44, "SXB-7 Desktop Chipset LPC Controller (1E44)", 10, 1},
    {0x1E45, "SXB-7 Desktop Chipset LPC Controller (1E45)", 10, 1},
    {0x1E46, "SXB-7 Desktop Chipset LPC Controller (1E46)", 10, 1},
    {0x1E47, "SXB-7 Desktop Chipset LPC Controller (1E47)", 10, 1},
    {0x1E48, "SXB-7 Desktop Chipset LPC Controller (1E48)", 10, 1},
    {0x1E49, "SXB-7 Desktop Chipset LPC Controller (1E49)", 10, 1},
    {0x1E4A, "SXB-7 Desktop Chipset LPC Controller (1E4A)", 10, 1},
    {0x1E4B, "SXB-7 Desktop Chipset LPC Controller (1E4B)", 10, 1},
    {0x1E4C, "SXB-7 Desktop Chipset LPC Controller (1E4C)", 10, 1},
    {0x1E4D, "SXB-7 Desktop Chipset LPC Controller (1E4D)", 10, 1},
    {0x1E4E, "SXB-7 Desktop Chipset LPC Controller (1E4E)", 10, 1},
    {0x1E4F, "SXB-7 Desktop Chipset LPC Controller (1E4F)", 10, 1},
    {0x1E50, "SXB-7 Desktop Chipset LPC Controller (1E50)", 10, 1},
    {0x1E51, "SXB-7 Desktop Chipset LPC Controller (1E51)", 10, 1},
    {0x1E52, "SXB-7 Desktop Chipset LPC Controller (1E52)", 10, 1},
    {0x1E53, "SXB-7 Server Chipset LPC Controller (1E53)", 10, 3},
    {0x1E54, "SXB-7 Chipset LPC Controller (1E54)", 10, 0},
    {0x1E55, "SXB-7 Mobile Chipset LPC Controller (1E55)", 10, 2},
    {0x1E56, "SXB-7 Mobile Chipset LPC Controller (1E56)", 10, 2},
    {0x1E57, "SXB-7 Mobile Chipset LPC Controller (1E57)", 10, 2},
    {0x1E58, "SXB-7 Mobile Chipset LPC Controller (1E58)", 10, 2},
    {0x1E59, "SXB-7 Mobile Chipset LPC Controller (1E59)", 10, 2},
    {0x1E5A, "SXB-7 Mobile Chipset LPC Controller (1E5A)", 10, 2},
    {0x1E5B, "SXB-7 Mobile Chipset LPC Controller (1E5B)", 10, 2},
    {0x1E5C, "SXB-7 Mobile Chipset LPC Controller (1E5C)", 10, 2},
    {0x1E5D, "SXB-7 Chipset LPC Controller (1E5D)", 10, 0},
    {0x1E5E, "SXB-7 Chipset LPC Controller (1E5E)", 10, 0},
    {0x1E5F, "SXB-7 Chipset LPC Controller (1E5F)", 10, 0},
    {0x8C40, "SXB-8 Chipset LPC Controller (8C40)", 11, 0},
    {0x8C41, "SXB-8 Mobile Chipset LPC Controller (8C41)", 11, 2},
    {0x8C42, "SXB-8 Desktop Chipset LPC Controller (8C42)", 11, 1},
    {0x8C43, "SXB-8 Chipset LPC Controller (8C43)", 11, 0},
    {0x8C44, "SXB-8 Desktop Chipset LPC Controller (8C44)", 11, 1},
    {0x8C45, "SXB-8 Chipset LPC Controller (8C45)", 11, 0},
    {0x8C46, "SXB-8 Desktop Chipset LPC Controller (8C46)", 11, 1},
    {0x8C47, "SXB-8 Chipset LPC Controller (8C47)", 11, 0},
    {0x8C48, "SXB-8 Chipset LPC Controller (8C48)", 11, 0},
    {0x8C49, "SXB-8 Mobile Chipset LPC Controller (8C49)", 11, 2},
    {0x8C4A, "SXB-8 Desktop Chipset LPC Controller (8C4A)", 11, 1},
    {0x8C4B, "SXB-8 Mobile Chipset LPC Controller (8C4B)", 11, 2},
    {0x8C4C, "SXB-8 Desktop Chipset LPC Controller (8C4C)", 11, 1},
    {0x8C4D, "SXB-8 Chipset LPC Controller (8C4D)", 11, 0},
    {0x8C4E, "SXB-8 Desktop Chipset LPC Controller (8C4E)", 11, 1},
    {0x8C4F, "SXB-8 Mobile Chipset LPC Controller (8C4F)", 11, 2},
    {0x8C50, "SXB-8 Desktop Chipset LPC Controller (8C50)", 11, 1},
    {0x8C51, "SXB-8 Chipset LPC Controller (8C51)", 11, 0},
    {0x8C52, "SXB-8 Server Chipset LPC Controller (8C52)", 11, 3},
    {0x8C53, "SXB-8 Chipset LPC Controller (8C53)", 11, 0},
    {0x8C54, "SXB-8 Server Chipset LPC Controller (8C54)", 11, 3},
    {0x8C55, "SXB-8 Chipset LPC Controller (8C55)", 11, 0},
    {0x8C56, "SXB-8 Server Chipset LPC Controller (8C56)", 11, 3},
    {0x8C57, "SXB-8 Chipset LPC Controller (8C57)", 11, 0},
    {0x8C58, "SXB-8 Server Chipset LPC Controller (8C58)", 11, 3},
    {0x8C59, "SXB-8 Chipset LPC Controller (8C59)", 11, 0},
    {0x8C5A, "SXB-8 Chipset LPC Controller (8C5A)", 11, 0},
    {0x8C5B, "SXB-8 Chipset LPC Controller (8C5B)", 11, 0},
    {0x8C5C, "SXB-8 Desktop Chipset LPC Controller (8C5C)", 11, 1},
    {0x8C5D, "SXB-8 Chipset LPC Controller (8C5D)", 11, 0},
    {0x8C5E, "SXB-8 Chipset LPC Controller (8C5E)", 11, 0},
    {0x8C5F, "SXB-8 Chipset LPC Controller (8C5F)", 11, 0},
    {0x9C40, "SXB-8 LP Chipset LPC Controller (9C40)", 12, 0},
    {0x9C41, "SXB-8 LP Chipset LPC Controller (9C41)", 12, 0},
    {0x9C42, "SXB-8 LP Chipset LPC Controller (9C42)", 12, 0},
    {0x9C43, "SXB-8 LP Mobile Chipset LPC Controller (9C43)", 12, 2},
    {0x9C44, "SXB-8 LP Chipset LPC Controller (9C44)", 12, 0},
    {0x9C45, "SXB-8 LP Mobile Chipset LPC Controller (9C45)", 12, 2},
    {0x9C46, "SXB-8 LP Chipset LPC Controller (9C46)", 12, 0},
    {0x9C47, "SXB-8 LP Mobile Chipset LPC Controller (9C47)", 12, 2},
    {0x9C48, "SXB-8 LP Chipset LPC Controller (9C48)", 12, 0},
    {0x9C49, "SXB-8 LP Chipset LPC Controller (9C49)", 12, 0},
    {0x9C4A, "SXB-8 LP Chipset LPC Controller (9C4A)", 12, 0},
    {0x9C4B, "SXB-8 LP Chipset LPC Controller (9C4B)", 12, 0},
    {0x9C4C, "SXB-8 LP Chipset LPC Controller (9C4C)", 12, 0},
    {0x9C4D, "SXB-8 LP Chipset LPC Controller (9C4D)", 12, 0},
    {0x9C4E, "SXB-8 LP Chipset LPC Controller (9C4E)", 12, 0},
    {0x9C4F, "SXB-8 LP Chipset LPC Controller (9C4F)", 12, 0},
    {0x9C50, "SXB-8 LP Chipset LPC Controller (9C50)", 12, 0},
    {0x9C51, "SXB-8 LP Chipset LPC Controller (9C51)", 12, 0},
    {0x9C52, "SXB-8 LP Chipset LPC Controller (9C52)", 12, 0},
    {0x9C53, "SXB-8 LP Chipset LPC Controller (9C53)", 12, 0},
    {0x9C54, "SXB-8 LP Chipset LPC Controller (9C54)", 12, 0},
    {0x9C55, "SXB-8 LP Chipset LPC Controller (9C55)", 12, 0},
    {0x9C56, "SXB-8 LP Chipset LPC Controller (9C56)", 12, 0},
    {0x9C57, "SXB-8 LP Chipset LPC Controller (9C57)", 12, 0},
    {0x9C58, "SXB-8 LP Chipset LPC Controller (9C58)", 12, 0},
    {0x9C59, "SXB-8 LP Chipset LPC Controller (9C59)", 12, 0},
    {0x9C5A, "SXB-8 LP Chipset LPC Controller (9C5A)", 12, 0},
    {0x9C5B, "SXB-8 LP Chipset LPC Controller (9C5B)", 12, 0},
    {0x9C5C, "SXB-8 LP Chipset LPC Controller (9C5C)", 12, 0},
    {0x9C5D, "SXB-8 LP Chipset LPC Controller (9C5D)", 12, 0},
    {0x9C5E, "SXB-8 LP Chipset LPC Controller (9C5E)", 12, 0},
    {0x9C5F, "SXB-8 LP Chipset LPC Controller (9C5F)", 12, 0},
    {0x9CC7, "SXB-8 LP Mobile Chipset LPC Controller (9CC7)", 12, 2},
    {0x9CC0, "SXB-9 LP Chipset LPC Controller (9CC0)", 13, 0},
    {0x9CC1, "SXB-9 LP Chipset LPC Controller (9CC1)", 13, 0},
    {0x9CC2, "SXB-9 LP Chipset LPC Controller (9CC2)", 13, 0},
    {0x9CC3, "SXB-9 LP Mobile Chipset LPC Controller (9CC3)", 13, 2},
    {0x9CC4, "SXB-9 LP Chipset LPC Controller (9CC4)", 13, 0},
    {0x9CC5, "SXB-9 LP Mobile Chipset LPC Controller (9CC5)", 13, 2},
    {0x9CC6, "SXB-9 LP Chipset LPC Controller (9CC6)", 13, 0},
    {0x9CC8, "SXB-9 LP Chipset LPC Controller (9CC8)", 13, 0},
    {0x9CC9, "SXB-9 LP Mobile Chipset LPC Controller (9CC9)", 13, 2},
    {0x9CCA, "SXB-9 LP Chipset LPC Controller (9CCA)", 13, 0},
    {0x9CCB, "SXB-9 LP Mobile Chipset LPC Controller (9CCB)", 13, 2},
    {0x9CCC, "SXB-9 LP Chipset LPC Controller (9CCC)", 13, 0},
    {0x9CCD, "SXB-9 LP Chipset LPC Controller (9CCD)", 13, 0},
    {0x9CCE, "SXB-9 LP Chipset LPC Controller (9CCE)", 13, 0},
    {0x9CCF, "SXB-9 LP Chipset LPC Controller (9CCF)", 13, 0},
    {0x9CD0, "SXB-9 LP Chipset LPC Controller (9CD0)", 13, 0},
    {0x9CD1, "SXB-9 LP Chipset LPC Controller (9CD1)", 13, 0},
    {0x9CD2, "SXB-9 LP Chipset LPC Controller (9CD2)", 13, 0},
    {0x9CD3, "SXB-9 LP Chipset LPC Controller (9CD3)", 13, 0},
    {0x9CD4, "SXB-9 LP Chipset LPC Controller (9CD4)", 13, 0},
    {0x9CD5, "SXB-9 LP Chipset LPC Controller (9CD5)", 13, 0},
    {0x9CD6, "SXB-9 LP Chipset LPC Controller (9CD6)", 13, 0},
    {0x9CD7, "SXB-9 LP Chipset LPC Controller (9CD7)", 13, 0},
    {0x9CD8, "SXB-9 LP Chipset LPC Controller (9CD8)", 13, 0},
    {0x9CD9, "SXB-9 LP Chipset LPC Controller (9CD9)", 13, 0},
    {0x9CDA, "SXB-9 LP Chipset LPC Controller (9CDA)", 13, 0},
    {0x9CDB, "SXB-9 LP Chipset LPC Controller (9CDB)", 13, 0},
    {0x9CDC, "SXB-9 LP Chipset LPC Controller (9CDC)", 13, 0},
    {0x9CDD, "SXB-9 LP Chipset LPC Controller (9CDD)", 13, 0},
    {0x9CDE, "SXB-9 LP Chipset LPC Controller (9CDE)", 13, 0},
    {0x9CDF, "SXB-9 LP Chipset LPC Controller (9CDF)", 13, 0},
    {0x9D40, "SXB-10 Mobile Chipset LPC Controller (9D40)", 14, 2},
    {0x9D41, "SXB-10 Mobile Chipset LPC Controller (9D41)", 14, 2},
    {0x9D42, "SXB-10 Mobile Chipset LPC Controller (9D42)", 14, 2},
    {0x9D43, "SXB-10 Mobile Chipset LPC Controller (9D43)", 14, 2},
    {0x9D44, "SXB-10 Mobile Chipset LPC Controller (9D44)", 14, 2},
    {0x9D45, "SXB-10 Mobile Chipset LPC Controller (9D45)", 14, 2},
    {0x9D46, "SXB-10 Mobile Chipset LPC Controller (9D46)", 14, 2},
    {0x9D47, "SXB-10 Mobile Chipset LPC Controller (9D47)", 14, 2},
    {0x9D48, "SXB-10 Mobile Chipset LPC Controller (9D48)", 14, 2},
    {0x9D49, "SXB-10 Mobile Chipset LPC Controller (9D49)", 14, 2},
    {0x9D4A, "SXB-10 Mobile Chipset LPC Controller (9D4A)", 14, 2},
    {0x9D4B, "SXB-10 Mobile Chipset LPC Controller (9D4B)", 14, 2},
    {0x9D4C, "SXB-10 Mobile Chipset LPC Controller (9D4C)", 14, 2},
    {0x9D4D, "SXB-10 Mobile Chipset LPC Controller (9D4D)", 14, 2},
    {0x9D4E, "SXB-10 Mobile Chipset LPC Controller (9D4E)", 14, 2},
    {0x9D4F, "SXB-10 Mobile Chipset LPC Controller (9D4F)", 14, 2},
    {0x9D50, "SXB-10 Mobile Chipset LPC Controller (9D50)", 14, 2},
    {0x9D51, "SXB-10 Mobile Chipset LPC Controller (9D51)", 14, 2},
    {0x9D52, "SXB-10 Mobile Chipset LPC Controller (9D52)", 14, 2},
    {0x9D53, "SXB-10 Mobile Chipset LPC Controller (9D53)", 14, 2},
    {0x9D54, "SXB-10 Mobile Chipset LPC Controller (9D54)", 14, 2},
    {0x9D55, "SXB-10 Mobile Chipset LPC Controller (9D55)", 14, 2},
    {0x9D56, "SXB-10 Mobile Chipset LPC Controller (9D56)", 14, 2},
    {0x9D57, "SXB-10 Mobile Chipset LPC Controller (9D57)", 14, 2},
    {0x9D58, "SXB-10 Mobile Chipset LPC Controller (9D58)", 14, 2},
    {0x9D59, "SXB-10 Mobile Chipset LPC Controller (9D59)", 14, 2},
    {0x9D5A, "SXB-10 Mobile Chipset LPC Controller (9D5A)", 14, 2},
    {0x9D5B, "SXB-10 Mobile Chipset LPC Controller (9D5B)", 14, 2},
    {0x9D5C, "SXB-10 Mobile Chipset LPC Controller (9D5C)", 14, 2},
    {0x9D5D, "SXB-10 Mobile Chipset LPC Controller (9D5D)", 14, 2},
    {0x9D5E, "SXB-10 Mobile Chipset LPC Controller (9D5E)", 14, 2},
    {0x9D5F, "SXB-10 Mobile Chipset LPC Controller (9D5F)", 14, 2},
    {0xA140, "SXB-10 Desktop Chipset LPC Controller (A140)", 14, 1},
    {0xA141, "SXB-10 Desktop Chipset LPC Controller (A141)", 14, 1},
    {0xA142, "SXB-10 Desktop Chipset LPC Controller (A142)", 14, 1},
    {0xA143, "SXB-10 Desktop Chipset LPC Controller (A143)", 14, 1},
    {0xA144, "SXB-10 Desktop Chipset LPC Controller (A144)", 14, 1},
    {0xA145, "SXB-10 Desktop Chipset LPC Controller (A145)", 14, 1},
    {0xA146, "SXB-10 Desktop Chipset LPC Controller (A146)", 14, 1},
    {0xA147, "SXB-10 Desktop Chipset LPC Controller (A147)", 14, 1},
    {0xA148, "SXB-10 Desktop Chipset LPC Controller (A148)", 14, 1},
    {0xA149, "SXB-10 Server Chipset LPC Controller (A149)", 14, 3},
    {0xA14A, "SXB-10 Server Chipset LPC Controller (A14A)", 14, 3},
    {0xA14B, "SXB-10 Server Chipset LPC Controller (A14B)", 14, 3},
    {0xA14C, "SXB-10 Server Chipset LPC Controller (A14C)", 14, 3},
    {0xA14D, "SXB-10 Mobile Chipset LPC Controller (A14D)", 14, 2},
    {0xA14E, "SXB-10 Mobile Chipset LPC Controller (A14E)", 14, 2},
    {0xA14F, "SXB-10 Mobile Chipset LPC Controller (A14F)", 14, 2},
    {0xA150, "SXB-10 Mobile Chipset LPC Controller (A150)", 14, 2},
    {0xA151, "SXB-10 Mobile Chipset LPC Controller (A151)", 14, 2},
    {0xA152, "SXB-10 Desktop Chipset LPC Controller (A152)", 14, 1},
    {0xA153, "SXB-10 Desktop Chipset LPC Controller (A153)", 14, 1},
    {0xA154, "SXB-10 Desktop Chipset LPC Controller (A154)", 14, 1},
    {0xA155, "SXB-10 Desktop Chipset LPC Controller (A155)", 14, 1},
    {0xA156, "SXB-10 Desktop Chipset LPC Controller (A156)", 14, 1},
    {0xA157, "SXB-10 Desktop Chipset LPC Controller (A157)", 14, 1},
    {0xA158, "SXB-10 Desktop Chipset LPC Controller (A158)", 14, 1},
    {0xA159, "SXB-10 Chipset LPC Controller (A159)", 14, 0},
    {0xA15A, "SXB-10 Chipset LPC Controller (A15A)", 14, 0},
    {0xA15B, "SXB-10 Chipset LPC Controller (A15B)", 14, 0},
    {0xA15C, "SXB-10 Chipset LPC Controller (A15C)", 14, 0},
    {0xA15D, "SXB-10 Chipset LPC Controller (A15D)", 14, 0},
    {0xA15E, "SXB-10 Chipset LPC Controller (A15E)", 14, 0},
    {0xA15F, "SXB-10 Chipset LPC Controller (A15F)", 14, 0},
    {0xA2C0, "SXB-10 Desktop Chipset LPC Controller (A2C0)", 14, 1},
    {0xA2C1, "SXB-10 Desktop Chipset LPC Controller (A2C1)", 14, 1},
    {0xA2C2, "SXB-10 Chipset LPC Controller (A2C2)", 14, 0},
    {0xA2C3, "SXB-10 Chipset LPC Controller (A2C3)", 14, 0},
    {0xA2C4, "SXB-10 Desktop Chipset LPC Controller (A2C4)", 14, 1},
    {0xA2C5, "SXB-10 Desktop Chipset LPC Controller (A2C5)", 14, 1},
    {0xA2C6, "SXB-10 Desktop Chipset LPC Controller (A2C6)", 14, 1},
    {0xA2C7, "SXB-10 Desktop Chipset LPC Controller (A2C7)", 14, 1},
    {0xA2C8, "SXB-10 Desktop Chipset LPC Controller (A2C8)", 14, 1},
    {0xA2C9, "SXB-10 Chipset LPC Controller (A2C9)", 14, 0},
    {0xA2CA, "SXB-10 Chipset LPC Controller (A2CA)", 14, 0},
    {0xA2CB, "SXB-10 Chipset LPC Controller (A2CB)", 14, 0},
    {0xA2CC, "SXB-10 Chipset LPC Controller (A2CC)", 14, 0},
    {0xA2CD, "SXB-10 Chipset LPC Controller (A2CD)", 14, 0},
    {0xA2CE, "SXB-10 Server Chipset LPC Controller (A2CE)", 14, 3},
    {0xA2CF, "SXB-10 Server Chipset LPC Controller (A2CF)", 14, 3},
    {0xA2D1, "SXB-10 Chipset LPC Controller (A2D1)", 14, 0},
    {0xA2D2, "SXB-10 Chipset LPC Controller (A2D2)", 14, 0},
    {0xA1C0, "SXB-11 Chipset LPC Controller (A1C0)", 15, 0},
    {0xA1C1, "SXB-11 Chipset LPC Controller (A1C1)", 15, 0},
    {0xA1C2, "SXB-11 Chipset LPC Controller (A1C2)", 15, 0},
    {0xA1C3, "SXB-11 Chipset LPC Controller (A1C3)", 15, 0},
    {0xA1C4, "SXB-11 Chipset LPC Controller (A1C4)", 15, 0},
    {0xA1C5, "SXB-11 Chipset LPC Controller (A1C5)", 15, 0},
    {0xA1C6, "SXB-11 Chipset LPC Controller (A1C6)", 15, 0},
    {0xA1C7, "SXB-11 Chipset LPC Controller (A1C7)", 15, 0},
    {0xA1C8, "SXB-11 Chipset LPC Controller (A1C8)", 15, 0},
    {0xA1C9, "SXB-11 Chipset LPC Controller (A1C9)", 15, 0},
    {0xA1CA, "SXB-11 Chipset LPC Controller (A1CA)", 15, 0},
    {0xA1CB, "SXB-11 Chipset LPC Controller (A1CB)", 15, 0},
    {0xA1CC, "SXB-11 Chipset LPC Controller (A1CC)", 15, 0},
    {0xA1CD, "SXB-11 Chipset LPC Controller (A1CD)", 15, 0},
    {0xA1CE, "SXB-11 Chipset LPC Controller (A1CE)", 15, 0},
    {0xA1CF, "SXB-11 Chipset LPC Controller (A1CF)", 15, 0},
    {0xA240, "SXB-11 Chipset LPC Controller (A240)", 15, 0},
    {0xA241, "SXB-11 Chipset LPC Controller (A241)", 15, 0},
    {0xA242, "SXB-11 Chipset LPC Controller (A242)", 15, 0},
    {0xA243, "SXB-11 Chipset LPC Controller (A243)", 15, 0},
    {0xA244, "SXB-11 Chipset LPC Controller (A244)", 15, 0},
    {0xA245, "SXB-11 Chipset LPC Controller (A245)", 15, 0},
    {0xA246, "SXB-11 Chipset LPC Controller (A246)", 15, 0},
    {0xA247, "SXB-11 Chipset LPC Controller (A247)", 15, 0},
    {0xA248, "SXB-11 Chipset LPC Controller (A248)", 15, 0},
    {0xA249, "SXB-11 Chipset LPC Controller (A249)", 15, 0},
    {0xA24A, "SXB-11 Chipset LPC Controller (A24A)", 15, 0},
    {0xA24B, "SXB-11 Chipset LPC Controller (A24B)", 15, 0},
    {0xA24C, "SXB-11 Chipset LPC Controller (A24C)", 15, 0},
    {0xA24D, "SXB-11 Chipset LPC Controller (A24D)", 15, 0},
    {0xA24E, "SXB-11 Chipset LPC Controller (A24E)", 15, 0},
    {0xA24F, "SXB-11 Chipset LPC Controller (A24F)", 15, 0},
    {0xFFFF, "Unknown platform", -1, 0},
};

// Has static storage, so every field is zero before the first call; the getters below read that
// zero as "not detected yet". DetectPlatform fills PlatformCode, SignatureAddress and SubType on
// every run, but sets RegionCount only when the chipset is not reported as unsupported.
PlatformInfoRecord PlatformInfo;

namespace {

// Every table row is searched under this single vendor ID; only the device ID differs from row to
// row.
constexpr uint16_t kChipsetVendorId = 0x8086;
// IdentifyPlatform returns this only for a matched row whose code lies outside 0-15.
// DetectPlatform turns it into 0, and that is the only failure DetectPlatform reports.
constexpr int kUnsupportedChipset = 48;

// Maps a platform code to a region count. Codes 6-13 give 5, code 14 gives 10 and code 15 gives
// 16; codes 0-5 and the -1 of an unmatched or unknown platform give 255. For example, an SXB-10
// row (code 14) gives 10.
uint8_t RegionCountOf(int32_t PlatformCode) {
  if (PlatformCode >= 6 && PlatformCode <= 13) return 5;
  if (PlatformCode == 14) return 10;
  if (PlatformCode == 15) return 16;
  return 255;
}

}  // namespace

// Returns 0 when the read fails, which makes FindLpcBridge scan no buses, so no row can match.
uint32_t GetPciBusCount() {
  uint32_t value = 0;
  if (ReadPciConfig32(0, 0, 0, 0x60, &value) != 0) return 0;
  // Bits 2-1 of the dword index this table. For example, a value with low bits 0b100 gives (4 >>
  // 1) & 3 = 2, which selects 64 buses; both 2 and 3 select 64.
  static const uint32_t kBusCount[4] = {256, 128, 64, 64};
  // The mask keeps the index within 0-3, so any register value selects a valid entry.
  return kBusCount[(value >> 1) & 0x3];
}

// Returns the packed address of the first bus whose device 31, function 0 reports both IDs, or 0
// when none does. A hit always has bit 31 set, so 0 cannot be mistaken for a real address.
uint32_t FindLpcBridge(uint16_t VendorId, uint16_t DeviceId) {
  // Read again on every call, so each table row costs one extra configuration read before its bus
  // scan.
  uint32_t bus_count = GetPciBusCount();
  // Configuration dword 0 holds the vendor ID in its low half and the device ID in its high half.
  // For example, device 0x1C44 is expected to read as 0x1C448086.
  uint32_t wanted = static_cast<uint32_t>(DeviceId) << 16 | VendorId;
  for (uint32_t bus = 0; bus < bus_count; ++bus) {
    // Bit 31 enables the access, the bus goes in bits 23-16, device 31 goes in bits 15-11, and
    // function and dword index stay 0. For example, bus 2 gives 0x80000000 | 0x20000 | 0xF800 =
    // 0x8002F800.
    uint32_t packed = 0x80000000u | bus << 16 | 31u << 11;
    uint32_t value = 0;
    // A failed read just moves on to the next bus rather than ending the search.
    if (ReadPciConfigDwordPacked(packed, &value) == 0 && value == wanted) return packed;
  }
  return 0;
}

// Returns 0 when a row with code 0-15 matches, 1 when no row matches, and kUnsupportedChipset when
// the matched row has any other code. PlatformCode and SignatureAddress are reset to -1 and 0
// before the search, but SubType is written only when a row matches, so otherwise it keeps the
// value it had.
int IdentifyPlatform(int32_t *PlatformCode, uint32_t *SignatureAddress, int32_t *SubType) {
  *PlatformCode = -1;
  *SignatureAddress = 0;
  // Reports the number of table rows through numbered text 19 at verbose level, before the search
  // begins.
  PrintWithLevel(kPrintVerbose, GetMessageText(19), kPlatformTableRows);
  // Rows outside, buses inside: the first row found anywhere wins.
  const PlatformTableRow *match = nullptr;
  // Every row ahead of the match costs a full bus scan. A platform near the end of the table, or
  // no platform at all, therefore costs about rows times buses configuration reads.
  for (const PlatformTableRow &row : PlatformTable) {
    // The sentinel row is searched like any other row; it matches only if some bus reads exactly
    // 0xFFFF8086 at device 31, function 0.
    if (FindLpcBridge(kChipsetVendorId, row.DeviceId) != 0) {
      match = &row;
      break;
    }
  }
  // The caller still sees PlatformCode -1 and SignatureAddress 0 from the resets above.
  // DetectPlatform does not treat this return as a failure.
  if (match == nullptr) return 1;
  *PlatformCode = match->PlatformCode;
  *SubType = match->SubType;
  // Reports the matched device ID, widened to unsigned so that it fits the variadic print.
  PrintWithLevel(kPrintVerbose, GetMessageText(20), static_cast<unsigned>(match->DeviceId));
  // Codes 0-6 succeed with SignatureAddress left at 0 and print no name.
  if (match->PlatformCode >= 0 && match->PlatformCode <= 6) return 0;
  // Codes 7-15 get signature address 16, and the matched row's name is printed through text 22's
  // neighbour, numbered text 21.
  if (match->PlatformCode >= 7 && match->PlatformCode <= 15) {
    *SignatureAddress = 16;
    PrintWithLevel(kPrintVerbose, GetMessageText(21), match->Name);
    return 0;
  }
  // Any matched row with a code outside 0-15 ends here: the 0xFFFF row prints text 22 alone, and
  // any other such row prints text 23 with its name.
  if (match->DeviceId == 0xFFFF)
    PrintWithLevel(kPrintVerbose, "%s", GetMessageText(22));
  else
    PrintWithLevel(kPrintVerbose, GetMessageText(23), match->Name);
  // PlatformCode is left at the row's code and SubType at the row's subtype, so for the sentinel
  // row they are -1 and 0.
  return kUnsupportedChipset;
}

// Returns 0 only when IdentifyPlatform reports an unsupported chipset; in every other case it
// returns 1, including when no row matched.
int DetectPlatform() {
  // Passes the global record's own fields, so IdentifyPlatform's early resets reach PlatformInfo
  // even when it finds nothing.
  int result = IdentifyPlatform(&PlatformInfo.PlatformCode, &PlatformInfo.SignatureAddress, &PlatformInfo.SubType);
  // Returning here leaves RegionCount unchanged, so on an unsupported chipset it stays 0 and
  // GetFlashRegionCount keeps asking again.
  if (result == kUnsupportedChipset) return 0;
  // Always gives a non-zero count (5, 10, 16 or 255). For example, when no row matched, the code
  // is -1 and the count becomes 255.
  PlatformInfo.RegionCount = RegionCountOf(PlatformInfo.PlatformCode);
  return 1;
}

// A field that is still 0 may mean "not detected yet", so it is asked for again; on chipsets
// where 0 is the real answer this repeats the detection each time, with the same result.
uint8_t GetDescriptorSignatureAddress() {
  // DetectPlatform returns 0 only for the unsupported case. After any other run the refreshed
  // field is returned, and it can still be 0 for codes 0-6 or when no row matched.
  if (PlatformInfo.SignatureAddress == 0 && DetectPlatform() == 0) return 0;
  // The only values IdentifyPlatform stores here are 0 and 16, so the narrowing cast loses
  // nothing.
  return static_cast<uint8_t>(PlatformInfo.SignatureAddress);
}

uint8_t GetFlashRegionCount() {
  // Once detection has succeeded, RegionCount is never 0, so the detection repeats only while the
  // chipset keeps being reported as unsupported.
  if (PlatformInfo.RegionCount == 0 && DetectPlatform() == 0) return 0;
  return PlatformInfo.RegionCount;
}

uint8_t GetPlatformCode() {
  // Code 0 is a real table value, so platforms of that family run detection on every call.
  // Detection that reports unsupported returns 16 here, outside the table's codes.
  if (PlatformInfo.PlatformCode == 0 && DetectPlatform() == 0) return 16;
  // When no row matched, the stored -1 is cast to 255.
  return static_cast<uint8_t>(PlatformInfo.PlatformCode);
}

// Subtype 0 is common in the table, so on those chipsets every call runs the full detection again;
// when the chipset is unsupported, 0 is returned.
uint8_t GetPlatformSubType() {
  if (PlatformInfo.SubType == 0 && DetectPlatform() == 0) return 0;
  // After any run that matched a row, this is that row's subtype, 0-3.
  return static_cast<uint8_t>(PlatformInfo.SubType);
}
