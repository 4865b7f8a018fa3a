// What the processor offers beyond SSE2, asked in one place, and the one
// switch that makes every pass take its plain path.
#pragma once

enum class CpuFeature : unsigned {
    ssse3 = 1u << 0,
    popcnt = 1u << 1,
    avx2 = 1u << 2,
    pclmul = 1u << 3,   // carry-less multiplication, with SSE4.1
};

namespace cpu_features_detail {
// The features the processor has, as CpuFeature bits; asked once.
unsigned Detect();
extern bool g_bVectorPaths;
} // namespace cpu_features_detail

// Whether a pass may use feature: the processor has it and the vector paths
// are on. Cheap enough to ask for every block; safe to ask while static
// objects are made.
inline bool HasCpuFeature(CpuFeature feature)
{
    static const unsigned features = cpu_features_detail::Detect();
    return cpu_features_detail::g_bVectorPaths && (features & static_cast<unsigned>(feature)) != 0;
}

// Whether the passes may use what the processor has beyond SSE2 (on by
// default). Off, every one of them takes its plain path on any processor:
// tests and fuzzers turn it off to compare the two. Every result is the same
// either way.
void UseVectorPaths(bool bUse);

// Whether the vector paths are on at all: a pass whose plain path uses no
// vector instructions (not even SSE2's) asks this.
inline bool VectorPathsOn()
{
    return cpu_features_detail::g_bVectorPaths;
}
