// Pixel coordinates of the panes.
#pragma once

#include <algorithm>
#include <cstdint>

// Pixel coordinates computed from line and column numbers stay inside what
// the painter can take, however long a line or far a column.
inline int ClampCoordinate(std::int64_t value)
{
    constexpr std::int64_t limit = 1 << 30;
    return static_cast<int>(std::clamp<std::int64_t>(value, -limit, limit));
}
