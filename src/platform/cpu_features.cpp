#include "platform/cpu_features.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is written for C: some C++ compilers know no _Bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define QV_CPU_FROM_LIBC 1
#endif

// The C library has asked the processor already, when the program started:
// its answers cost nothing. The compiler's own way asks again, with a CPUID
// instruction for each leaf, and a virtual machine stops for every one of
// them, on every start, whether the program needs the answer or not.
bool cpu_has(CpuFeature feature) {
#if defined(QV_CPU_FROM_LIBC)
    switch (feature) {
    case CpuFeature::SSSE3: return CPU_FEATURE_ACTIVE(SSSE3);
    case CpuFeature::PCLMUL: return CPU_FEATURE_ACTIVE(PCLMULQDQ);
    case CpuFeature::AVX2: return CPU_FEATURE_ACTIVE(AVX2);
    case CpuFeature::AVX512F: return CPU_FEATURE_ACTIVE(AVX512F);
    case CpuFeature::AVX512BW: return CPU_FEATURE_ACTIVE(AVX512BW);
    case CpuFeature::VPCLMULQDQ: return CPU_FEATURE_ACTIVE(VPCLMULQDQ);
    }
    return false;
#elif defined(__x86_64__)
    switch (feature) {
    case CpuFeature::SSSE3: return __builtin_cpu_supports("ssse3");
    case CpuFeature::PCLMUL: return __builtin_cpu_supports("pclmul");
    case CpuFeature::AVX2: return __builtin_cpu_supports("avx2");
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
