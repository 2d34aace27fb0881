// A stand-in for the firmware's engine interface protocol built from an ordered list of expected
// calls: each call must be the next one on the list, and gets that entry's answer. A call that
// does not match, or one the list does not hold, fails the test; so do entries left unused.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sim/core/machine.h"
#include "sim/firmware/firmware.h"
#include "uefi/entry.h"
#include "uefi/zubi_protocol.h"

namespace zubi_test {

using Bytes = std::vector<uint8_t>;

struct Call {
  enum Kind { kReset, kSend, kRead } kind;
  Bytes bytes;           // send: the message expected; read: the message delivered
  uint8_t host = 0, client = 0;
  UINT32 mode = 0;       // read mode
  UINT32 grant = 0;      // read: the capacity the caller must grant
  EFI_STATUS status = EFI_SUCCESS;
  // read: the length reported when it should differ from the bytes delivered
  int64_t reported = -1;
};

inline Call Reset(EFI_STATUS status = EFI_SUCCESS) { return {Call::kReset, {}, 0, 0, 0, 0, status}; }
inline Call Send(Bytes bytes, uint8_t host = 0, uint8_t client = 0, EFI_STATUS status = EFI_SUCCESS) {
  return {Call::kSend, std::move(bytes), host, client, 0, 0, status};
}
inline Call Read(UINT32 mode, UINT32 grant, Bytes bytes, EFI_STATUS status = EFI_SUCCESS) {
  return {Call::kRead, std::move(bytes), 0, 0, mode, grant, status};
}
inline Call ReadBus(UINT32 grant, Bytes bytes, EFI_STATUS status = EFI_SUCCESS) {
  return Read(kZubiReadBus, grant, std::move(bytes), status);
}
inline Call ReadClient(UINT32 grant, Bytes bytes, EFI_STATUS status = EFI_SUCCESS) {
  return Read(kZubiReadClient, grant, std::move(bytes), status);
}

inline std::string Hex(const Bytes &bytes) {
  std::string text;
  char pair[4];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  return text;
}

// The machine and firmware the transport runs on, with the fake protocol installed.
class ZubiFake : public ::testing::Test {
 protected:
  ZubiFake() : firmware_(machine_) {
    current_ = this;
    protocol_ = {nullptr, &ReadThunk, &SendThunk, &ResetThunk};
    firmware_.handles().Install(nullptr, kZubiProtocolGuid, &protocol_);
    saved_bs_ = gBS;
    gBS = firmware_.SystemTable()->BootServices;
  }
  ~ZubiFake() override {
    gBS = saved_bs_;
    current_ = nullptr;
  }
  void TearDown() override {
    EXPECT_TRUE(calls_.empty()) << calls_.size() << " expected calls left unused";
  }

  void Expect(std::initializer_list<Call> calls) { calls_.insert(calls_.end(), calls); }
  void Expect(const std::vector<Call> &calls) { calls_.insert(calls_.end(), calls.begin(), calls.end()); }
  sim::Machine &machine() { return machine_; }
  sim::Firmware &firmware() { return firmware_; }

 private:
  Call Next(Call::Kind kind, const char *what) {
    if (calls_.empty()) {
      ADD_FAILURE() << "unexpected " << what << ": the list is used up";
      return {kind, {}, 0, 0, 0, 0, EFI_DEVICE_ERROR};
    }
    Call call = calls_.front();
    calls_.pop_front();
    if (call.kind != kind) ADD_FAILURE() << "unexpected " << what << " where another call was expected";
    return call;
  }
  static EFI_STATUS EFIAPI ResetThunk(UINT32 device) {
    EXPECT_EQ(device, 0u);
    return current_->Next(Call::kReset, "ResetZubi").status;
  }
  static EFI_STATUS EFIAPI SendThunk(UINT32 device, VOID *buffer, UINT32 length, UINT8 host, UINT8 client) {
    EXPECT_EQ(device, 0u);
    Call call = current_->Next(Call::kSend, "SendMsg");
    Bytes sent(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    EXPECT_EQ(Hex(sent), Hex(call.bytes));
    EXPECT_EQ(host, call.host);
    EXPECT_EQ(client, call.client);
    return call.status;
  }
  static EFI_STATUS EFIAPI ReadThunk(UINT32 device, UINT32 mode, VOID *buffer, UINT32 *length) {
    EXPECT_EQ(device, 0u);
    Call call = current_->Next(Call::kRead, "ReadMsg");
    EXPECT_EQ(mode, call.mode);
    EXPECT_EQ(*length, call.grant);
    if (call.status != EFI_SUCCESS) return call.status;
    // The firmware writes at most what it was granted.
    std::memcpy(buffer, call.bytes.data(), std::min<size_t>(call.bytes.size(), *length));
    *length = call.reported >= 0 ? static_cast<UINT32>(call.reported) : static_cast<UINT32>(call.bytes.size());
    return EFI_SUCCESS;
  }

  static inline ZubiFake *current_ = nullptr;
  sim::Machine machine_;
  sim::Firmware firmware_;
  ZubiProtocol protocol_{};
  EFI_BOOT_SERVICES *saved_bs_ = nullptr;
  std::deque<Call> calls_;
};

}  // namespace zubi_test
