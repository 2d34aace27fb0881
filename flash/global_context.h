// The options record of a run and the tool globals the command line writes.
#pragma once

#include <cstdint>

// One options record per run, cleared and given its defaults by main, filled by the command-line
// rules and the option callbacks, read by every operation. Text fields point into the converted
// argument table or at constant texts; the record owns none of them.
struct GlobalContextRecord {
  uint32_t StartAddress;
  uint32_t Length;
  uint32_t SpiBar;
  const char *FileName;
  char PartFileName[256];
  const char *InputFileName;
  const char *OutputFileName;
  const char *VariableName;
  const char *VariableValue;
  uint32_t EraseBeforeWrite;
  uint32_t Rewrite;
  uint32_t Prompt;
  uint32_t GresetDriveGpio;
  int32_t LastError;
  uint32_t Region;
  uint32_t Operation;
  uint32_t EngineOperation;
  uint32_t InputFileGiven;
  const char *ReadName;
  uint32_t QxAltDisableValue;
  uint32_t CloseMnfNoReset;
  uint32_t NoVerify;
  uint32_t SaveMac;
  uint32_t SaveSxid;
  const char *CertFileName;
  uint32_t Hashed;
};
static_assert(sizeof(GlobalContextRecord) == 400, "the options record is 400 bytes");

extern GlobalContextRecord GlobalContext;

// Written by the command-line rules, read by the console.
extern uint32_t VerboseOption;
extern char VerboseLogFileName[128];
extern uint32_t PageOption;
