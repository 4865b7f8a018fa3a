// Sets a process-wide switch of the code under test for one scope; it is on
// again at the scope's end, as the program runs it. The vector paths' one
// switch (UseVectorPaths, off: every pass takes its plain path) is the one
// the tests use.
#pragma once

#include "base/cpu_features.h"

template <void (*Set)(bool)> class ScopedSwitch {
public:
    explicit ScopedSwitch(bool bOn) { Set(bOn); }
    ~ScopedSwitch() { Set(true); }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;
};

using VectorPathsSwitch = ScopedSwitch<&UseVectorPaths>;
