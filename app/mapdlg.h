// The address map: the ranges the data records fill, drawn as a strip of the
// address space with the gaps folded to a fixed width (so a range of a few
// bytes far from the others still shows), and listed with their lines.
// Choosing a range, in the strip or in the list, scrolls both panes to the
// first line that fills it.
#pragma once

#include "document/record_check.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QTreeWidget;

class CAddressMapPicture : public QWidget {
    Q_OBJECT

public:
    explicit CAddressMapPicture(QWidget* parent = nullptr);

    void SetRanges(std::vector<CAddressRange> ranges);
    void SetSelected(int index);
    // The range drawn at x, or -1.
    int RangeAt(int x) const;
    // Where each range is drawn: [left, right) in pixels.
    std::vector<std::pair<int, int>> Layout(int width) const;
    QSize sizeHint() const override;

signals:
    void rangeClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::vector<CAddressRange> m_ranges;
    int m_nSelected = -1;
};

class CAddressMapDialog : public QDialog {
    Q_OBJECT

public:
    // onChoose gets the first line (from 0) of the range chosen.
    CAddressMapDialog(QWidget* parent, std::function<void(int)> onChoose);

    void SetMap(const std::vector<CAddressRange>& ranges, bool bHasEntry, std::uint32_t entry, long long faults);
    QTreeWidget* GetList() const { return m_pList; }
    CAddressMapPicture* GetPicture() const { return m_pPicture; }
    QString GetEntryText() const;

private:
    void Choose(int index);

    std::function<void(int)> m_onChoose;
    std::vector<CAddressRange> m_ranges;
    QLabel* m_pEntry;
    QLabel* m_pNote;
    CAddressMapPicture* m_pPicture;
    QTreeWidget* m_pList;
};
