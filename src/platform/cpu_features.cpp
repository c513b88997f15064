#include "platform/cpu_features.h"

bool cpu_has(CpuFeature feature) {
#if defined(__x86_64__)
    switch (feature) {
    case CpuFeature::SSSE3: return __builtin_cpu_supports("ssse3");
    case CpuFeature::PCLMUL: return __builtin_cpu_supports("pclmul");
    case CpuFeature::AVX512F: return __builtin_cpu_supports("avx512f");
    case CpuFeature::AVX512BW: return __builtin_cpu_supports("avx512bw");
    case CpuFeature::VPCLMULQDQ: return __builtin_cpu_supports("vpclmulqdq");
    }
    return false;
#else
    (void)feature;
    return false;
#endif
}
