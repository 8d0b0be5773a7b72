// Interrupt calls with their registers given as arguments: every other
// register zero and the carry set, as Regs::for_call. The registers come back
// in one record of the viewer's, kept until the next call.
#pragma once

#include <stdint.h>

#include "video/services.h"

// The kept record, set up for a call; the caller adds ES, DS or BP where the
// function wants them and makes the call.
Regs& call_record(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// INT 21h with the given registers.
const Regs& dos_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
