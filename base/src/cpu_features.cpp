/*
 * Detects which of four CPU instruction sets the processor offers, as a bit set of CpuFeature
 * values, and keeps a switch for vector paths that UseVectorPaths sets.
 */
#include "base/cpu_features.h"

namespace cpu_features_detail {

bool g_bVectorPaths = true;

unsigned Detect()
{
    // Stays 0 where the compiler or CPU is not x86-64 GCC or Clang.
    unsigned features = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Static objects may ask before the run-time library has looked.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        features |= static_cast<unsigned>(CpuFeature::ssse3);
    if (__builtin_cpu_supports("popcnt"))
        features |= static_cast<unsigned>(CpuFeature::popcnt);
    if (__builtin_cpu_supports("avx2"))
        features |= static_cast<unsigned>(CpuFeature::avx2);
    // Set only when both PCLMUL and SSE4.1 are present.
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        features |= static_cast<unsigned>(CpuFeature::pclmul);
#endif
    return features;
}

} // namespace cpu_features_detail

void UseVectorPaths(bool bUse)
{
    cpu_features_detail::g_bVectorPaths = bUse;
}
