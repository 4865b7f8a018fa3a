// Sets a process-wide switch of the code under test (a vector path, say) for
// one scope; it is on again at the scope's end, as the program runs it.
#pragma once

template <void (*Set)(bool)> class ScopedSwitch {
public:
    explicit ScopedSwitch(bool bOn) { Set(bOn); }
    ~ScopedSwitch() { Set(true); }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;
};
