// Addresses as the window's lists and dialogs write them.
#pragma once

#include <QString>

#include <cstdint>

// At least eight upper-case hex digits.
inline QString Hex8(std::uint64_t value)
{
    return QStringLiteral("%1").arg(static_cast<qulonglong>(value), 8, 16, QLatin1Char('0')).toUpper();
}
