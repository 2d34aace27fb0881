/*
 * Backs the firmware's simple text output and input protocols with one Console object. The static
 * EFIAPI services find their Console from the protocol pointer through Owner, which depends on
 * each protocol being the first member of its Instance. Output is converted from UTF-16 to UTF-8,
 * copied to the host stream when one is set, and appended to an ordered record of text, attribute
 * and clear entries that Text and AttributeOf search. Input bytes come from a test's string after
 * SetInput, else from stdin. The services that check for failures ask the current firmware first,
 * so an injected status wins over the argument checks.
 */
#include "sim/firmware/console.h"

#include "sim/firmware/firmware.h"

namespace sim {

namespace {

// Encodes each 16-bit unit on its own in one to three bytes; 0xE9 takes the middle branch and
// gives 0xC3 0xA9.
void AppendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The owner pointers must be set before any service runs, because Owner reads them; output starts
// light gray on black in the only mode.
Console::Console() : host_out_(stdout) {
  out_.owner = this;
  in_.owner = this;
  EFI_SIMPLE_TEXT_OUT_PROTOCOL &o = out_.protocol;
  o.Reset = OutReset;
  o.OutputString = OutputString;
  o.TestString = TestString;
  o.QueryMode = QueryMode;
  o.SetMode = SetMode;
  o.SetAttribute = SetAttributeService;
  o.ClearScreen = ClearScreen;
  o.SetCursorPosition = SetCursorPosition;
  o.EnableCursor = EnableCursor;
  o.Mode = &mode_;
  mode_.MaxMode = 1;
  mode_.Attribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);
  mode_.CursorVisible = TRUE;
  in_.protocol.Reset = InReset;
  in_.protocol.ReadKeyStroke = ReadKeyStroke;
}

void Console::Write(const CHAR16 *text) {
  std::string utf8;
  for (; *text; ++text) AppendUtf8(utf8, *text);
  if (host_out_) {
    std::fwrite(utf8.data(), 1, utf8.size(), host_out_);
    std::fflush(host_out_);
  }
  // Consecutive writes in the same attribute merge into one text entry, so a line printed in
  // pieces stays one entry; an attribute change or a clear in between starts a new one.
  if (!record_.empty() && record_.back().kind == Entry::kText && record_.back().attribute == Attribute())
    record_.back().text += utf8;
  else
    record_.push_back({Entry::kText, Attribute(), utf8});
}

void Console::SetAttribute(UINTN attribute) {
  mode_.Attribute = static_cast<INT32>(attribute);
  record_.push_back({Entry::kAttribute, attribute, {}});
}

void Console::Clear() {
  mode_.CursorColumn = mode_.CursorRow = 0;
  record_.push_back({Entry::kClear, Attribute(), {}});
}

std::string Console::Text() const {
  std::string all;
  for (const Entry &e : record_)
    if (e.kind == Entry::kText) all += e.text;
  return all;
}

// Finds the first match in the joined text, then walks the text entries adding up their lengths
// until the match's first byte falls inside one. With entries "ab" (attribute 7) and "cd"
// (attribute 12), "bc" starts at offset 1, inside the first entry, so 7 is returned.
std::optional<UINTN> Console::AttributeOf(std::string_view text) const {
  std::string all = Text();
  size_t at = all.find(text);
  if (at == std::string::npos) return std::nullopt;
  size_t pos = 0;
  for (const Entry &e : record_) {
    if (e.kind != Entry::kText) continue;
    if (at < pos + e.text.size()) return e.attribute;
    pos += e.text.size();
  }
  return std::nullopt;
}

// With consume false the byte is only peeked: a test string keeps its position, and stdin gets the
// byte pushed back with ungetc.
int Console::NextByte(bool consume) {
  if (input_) {
    if (input_pos_ >= input_->size()) return EOF;
    unsigned char c = static_cast<unsigned char>((*input_)[input_pos_]);
    if (consume) ++input_pos_;
    return c;
  }
  int c = std::fgetc(stdin);
  if (!consume && c != EOF) std::ungetc(c, stdin);
  return c;
}

bool Console::KeyAvailable() { return NextByte(false) != EOF; }

bool Console::ReadKey(EFI_INPUT_KEY *key) {
  int c = NextByte(true);
  if (c == EOF) return false;
  key->ScanCode = SCAN_NULL;
  // A keyboard's Enter arrives as a carriage return.
  key->UnicodeChar = c == '\n' ? CHAR_CARRIAGE_RETURN : static_cast<CHAR16>(c);
  return true;
}

EFI_STATUS EFIAPI Console::OutReset(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, BOOLEAN) {
  Owner(This)->SetAttribute(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  Owner(This)->Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::OutputString(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, CHAR16 *String) {
  EFI_STATUS status;
  // The failure check runs before the null test, so an injected status is returned even for a null
  // string.
  if (Firmware::HasCurrent() && Firmware::Current().Fails("ConOut.OutputString", &status)) return status;
  if (!String) return EFI_INVALID_PARAMETER;
  Owner(This)->Write(String);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::TestString(EFI_SIMPLE_TEXT_OUT_PROTOCOL *, CHAR16 *) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI Console::QueryMode(EFI_SIMPLE_TEXT_OUT_PROTOCOL *, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  if (Mode != 0) return EFI_UNSUPPORTED;
  if (!Columns || !Rows) return EFI_INVALID_PARAMETER;
  *Columns = 80;
  *Rows = 25;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::SetMode(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Mode) {
  if (Mode != 0) return EFI_UNSUPPORTED;
  Owner(This)->Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::SetAttributeService(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Attribute) {
  EFI_STATUS status;
  if (Firmware::HasCurrent() && Firmware::Current().Fails("ConOut.SetAttribute", &status)) return status;
  // An attribute has seven bits of foreground and background, so larger values are refused.
  if (Attribute > 0x7F) return EFI_UNSUPPORTED;
  Owner(This)->SetAttribute(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::ClearScreen(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This) {
  EFI_STATUS status;
  if (Firmware::HasCurrent() && Firmware::Current().Fails("ConOut.ClearScreen", &status)) return status;
  Owner(This)->Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::SetCursorPosition(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  // These bounds match the single 80 by 25 mode that QueryMode reports.
  if (Column >= 80 || Row >= 25) return EFI_UNSUPPORTED;
  Console *c = Owner(This);
  c->mode_.CursorColumn = static_cast<INT32>(Column);
  c->mode_.CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::EnableCursor(EFI_SIMPLE_TEXT_OUT_PROTOCOL *This, BOOLEAN Visible) {
  Owner(This)->mode_.CursorVisible = Visible;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Console::InReset(EFI_SIMPLE_TEXT_IN_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI Console::ReadKeyStroke(EFI_SIMPLE_TEXT_IN_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  EFI_STATUS status;
  if (Firmware::HasCurrent() && Firmware::Current().Fails("ConIn.ReadKeyStroke", &status)) return status;
  if (!Key) return EFI_INVALID_PARAMETER;
  // The end of input reports EFI_NOT_READY, the same as when no key is waiting.
  return Owner(This)->ReadKey(Key) ? EFI_SUCCESS : EFI_NOT_READY;
}

}  // namespace sim
