// The tool's spine: the option callbacks that the command-line rules call.
#pragma once

#include <cstdint>

// Option callbacks: (index of the argument, argument vector) -> 0 accepts, anything else refuses.
int32_t StoreFileName(uint32_t ArgIndex, char **Argv);
int32_t StoreCertFileName(uint32_t ArgIndex, char **Argv);
int32_t StoreInputFileName(uint32_t ArgIndex, char **Argv);
int32_t StoreOutputFileName(uint32_t ArgIndex, char **Argv);
int32_t StoreVariableName(uint32_t ArgIndex, char **Argv);
int32_t StoreVariableValue(uint32_t ArgIndex, char **Argv);
int32_t StoreReadName(uint32_t ArgIndex, char **Argv);
int32_t StoreCloseMnfWord(uint32_t ArgIndex, char **Argv);
int32_t StoreSecondCloseMnfWord(uint32_t ArgIndex, char **Argv);
