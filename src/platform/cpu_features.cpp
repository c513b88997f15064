// SPDX-License-Identifier: MIT
#include "platform/cpu_features.h"

bool cpu_has(CpuFeature feature) {
#if defined(__x86_64__)
    switch (feature) {
    case CpuFeature::SSSE3: return __builtin_cpu_supports("ssse3");
    case CpuFeature::PCLMUL: return __builtin_cpu_supports("pclmul");
    }
    return false;
#else
    (void)feature;
    return false;
#endif
}
