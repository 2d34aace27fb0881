// The firmware console: simple text output to the host's stdout and simple text input from the
// host's stdin (or a test's text). Output, colour changes and screen clears are recorded in
// order, so a test can tell which colour a line was printed in.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

class Console {
 public:
  struct Entry {
    enum Kind { kText, kAttribute, kClear } kind;
    UINTN attribute;   // the attribute in effect (for kAttribute: the new one)
    std::string text;  // kText only, UTF-8
  };

  Console();
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  EFI_SIMPLE_TEXT_OUT_PROTOCOL *Out() { return &out_.protocol; }
  EFI_SIMPLE_TEXT_IN_PROTOCOL *In() { return &in_.protocol; }

  // Where output goes besides the record (null: nowhere) and where keys come from.
  void SetHostOutput(FILE *out) { host_out_ = out; }
  // Keys come from this text instead of the host's stdin; a newline is the Enter key.
  void SetInput(std::string text) { input_ = std::move(text); }

  const std::vector<Entry> &Record() const { return record_; }
  std::string Text() const;  // all output text in order
  // The attribute in effect where the text first appears in the output; nullopt if absent.
  std::optional<UINTN> AttributeOf(std::string_view text) const;
  UINTN Attribute() const { return static_cast<UINTN>(mode_.Attribute); }

  // One key from the input: false at the end of input.
  bool ReadKey(EFI_INPUT_KEY *key);
  bool KeyAvailable();

  void Write(const CHAR16 *text);
  void SetAttribute(UINTN attribute);
  void Clear();

 private:
  template <typename P>
  struct Instance {
    P protocol;
    Console *owner;
  };
  static Console *Owner(EFI_SIMPLE_TEXT_OUT_PROTOCOL *p) { return reinterpret_cast<Instance<EFI_SIMPLE_TEXT_OUT_PROTOCOL> *>(p)->owner; }
  static Console *Owner(EFI_SIMPLE_TEXT_IN_PROTOCOL *p) { return reinterpret_cast<Instance<EFI_SIMPLE_TEXT_IN_PROTOCOL> *>(p)->owner; }

  static EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, BOOLEAN);
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, CHAR16 *String);
  static EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows);
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Mode);
  static EFI_STATUS EFIAPI SetAttributeService(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Attribute);
  static EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This);
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Column, UINTN Row);
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, BOOLEAN Visible);
  static EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_IN_PROTOCOL *This, BOOLEAN);
  static EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_IN_PROTOCOL *This, EFI_INPUT_KEY *Key);

  int NextByte(bool consume);

  Instance<EFI_SIMPLE_TEXT_OUT_PROTOCOL> out_{};
  Instance<EFI_SIMPLE_TEXT_IN_PROTOCOL> in_{};
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  FILE *host_out_;
  std::optional<std::string> input_;
  size_t input_pos_ = 0;
  std::vector<Entry> record_;
};

}  // namespace sim
