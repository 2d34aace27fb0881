#include "src/eeprom_image_verify.h"

#include "src/devicegen_i.h"
#include "src/link_eeprom_flash_i.h"
#include "src/service_status.h"

namespace {

constexpr uint32_t kMacAddressWords = 3;
constexpr uint32_t kProgressEvery = 1000;
constexpr uint64_t kPercent = 100;

}  // namespace

AdlStatus _AdlGenericWriteEepromImageToBuffer(AdlAdapterHandle *Handle, uint16_t *Image, uint32_t ImageWords,
                                              uint8_t CopyMac, uint16_t *Buffer, uint32_t BufferWords) {
  if (Handle == nullptr) return ADL_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_EEPROM_IMAGE_BAD, "EEPROM image is bad");
  }
  const uint32_t count = ImageWords < BufferWords ? ImageWords : BufferWords;
  // The module may correct the image's size word first; the copy goes ahead whatever it says.
  (void)AdlUpdateEepromSizeWord(Handle, Image, count, nullptr);
  // A 32-bit index: images of more than 65535 words are copied whole, not looped over forever.
  for (uint32_t word = CopyMac != 0 ? 0 : kMacAddressWords; word < count; ++word) Buffer[word] = Image[word];
  return ADL_SUCCESS;
}

AdlStatus _AdlGenericVerifyFlash(AdlAdapterHandle *Handle, uint32_t Offset, void *Image, uint32_t ImageSize,
                                 uint32_t *FirstMismatch, AdlProgressCallback Progress) {
  uint32_t flash_size = 0;
  AdlStatus status = AdlGetFlashSize(Handle, &flash_size);
  if (status != ADL_SUCCESS) return status;
  if (flash_size < ImageSize) {
    return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_TOO_SMALL,
                         "Flash device is too small for this image");
  }
  uint32_t start = 0;
  if (Handle->Operations.GetFlashVerifyStartOffset != nullptr) {
    status = Handle->Operations.GetFlashVerifyStartOffset(Handle, &start);
    if (status != ADL_SUCCESS && status != AdlNotImplemented()) return status;
  }
  // Placement of the image against the flash: with both offsets 0 this is the plain comparison
  // of image byte i with flash byte i. Offsets that leave no bytes to compare would underflow
  // the end and walk past the image: they are refused.
  if (start > ImageSize) return ADL_INVALID_PARAMETER;
  uint32_t end = ImageSize - start;
  if (Offset > UINT32_MAX - start) return ADL_INVALID_PARAMETER;
  start += Offset;
  if (start > end) return ADL_INVALID_PARAMETER;
  end -= start;
  const uint8_t *image = static_cast<const uint8_t *>(Image);
  for (uint32_t i = start; i < end; ++i) {
    if (Progress != nullptr && i % kProgressEvery == 0) {
      const uint64_t scaled = uint64_t{i} * kPercent;
      Progress(scaled / ImageSize, scaled % ImageSize);
    }
    uint8_t byte = 0;
    if (AdlReadFlash8(Handle, i + start, &byte) != ADL_SUCCESS) {
      if (FirstMismatch != nullptr) *FirstMismatch = i;
      return AdlMakeStatus(ADL_SEVERITY_ERROR, ADL_MODULE, ADL_ERROR_FLASH_READ_FAILED, "Flash read failed");
    }
    if (byte != image[i]) {
      if (FirstMismatch != nullptr) *FirstMismatch = i;
      return ADL_INVALID_PARAMETER;
    }
  }
  return ADL_SUCCESS;
}
