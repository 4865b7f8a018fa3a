// A column a list dialog takes from outside: its head, and what each row
// shows, from the row's first and last address. The dialogs know nothing of
// where it comes from (the build's ELF file names the addresses).
#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

struct CExtraColumn {
    QString head;
    // Qt's item roles: the text, and a colour or a tooltip where wanted.
    std::function<QVariant(std::uint64_t first, std::uint64_t last, int role)> data;
    explicit operator bool() const { return static_cast<bool>(data); }
};
