// SPDX-License-Identifier: MIT
// Which instructions the processor and the system let this program use, for
// code that picks the widest way it has at run time.
#pragma once

enum class CpuFeature { SSSE3, PCLMUL };

// False for every feature on a processor other than x86-64.
bool cpu_has(CpuFeature feature);
