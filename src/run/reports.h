// The failure reports. Each prints its message, sets exit code 255 and ends
// the run.
#pragma once

#include <stdint.h>

enum RequiredAdapter : uint8_t { ADAPTER_MONOCHROME, ADAPTER_COLOUR };

[[noreturn]] void report_memory_failure();
[[noreturn]] void report_timer_error();
[[noreturn]] void report_adapter_mismatch(RequiredAdapter adapter);
[[noreturn]] void report_resolution_failure();
