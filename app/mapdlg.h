// The address map: the ranges the data records fill, drawn as a strip of the
// address space with the gaps folded (so a range of a few bytes far from the
// others still shows), and listed with their lines. One click on a range, in
// the strip or in the list (or Enter in the list), scrolls both panes to the
// first line that fills it. Both read the check's address set itself, so a
// file of millions of separate ranges opens and paints at once: the list
// makes only the rows it shows, and the strip draws what falls on each pixel.
// Each range's row gives the CRC-32 of its bytes, and the top line the CRC-32
// of the whole image (gaps skipped), to hold against what a target's
// read-back reports; "ﾁｪｯｸｻﾑ..." computes what a target computes over a
// range of its flash, gaps filled, for the ranges selected or a range typed.
#pragma once

#include "extracolumn.h"
#include "checksumdlg.h"

#include "records/record_check.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CAddressMapModel;
class QLabel;
class QPushButton;
class QTableView;

class CAddressMapPicture : public QWidget {
    Q_OBJECT

public:
    explicit CAddressMapPicture(QWidget* parent = nullptr);

    // The ranges to draw; the set must outlive the picture or the next call.
    void SetRanges(const CAddressSet* set);
    void SetSelected(long long index);
    // The range a click at x chooses, or -1: the first of those drawn on that
    // pixel column, or beside it.
    long long RangeAt(int x) const;
    // How many ranges share the pixel column at x.
    long long RangesSharing(int x) const;
    // Where range index is drawn: [left, right) in pixels; (0, 0) when it is
    // not.
    std::pair<int, int> GetSpan(long long index) const;
    // What the tooltip says at x: the range there, or nothing.
    QString ToolTipAt(int x) const;
    QSize sizeHint() const override;

signals:
    void rangeClicked(long long index);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The ranges drawn on one pixel column: [first, last] by index, or -1.
    struct CColumn {
        long long first = -1;
        long long last = -1;
    };
    // Lays the ranges out for the width now, once per width: one pass over
    // the set whatever its size.
    const std::vector<CColumn>& Columns() const;

    const CAddressSet* m_pSet = nullptr;
    long long m_nSelected = -1;
    mutable std::vector<CColumn> m_columns;
    mutable int m_nColumnsWidth = -1;
};

class CAddressMapDialog : public QDialog {
    Q_OBJECT

public:
    // onChoose gets the first line (from 0) of the range chosen.
    CAddressMapDialog(QWidget* parent, std::function<void(int)> onChoose);
    ~CAddressMapDialog() override;

    // Shows the map of a check; the dialog keeps the result while it shows it.
    void SetMap(std::shared_ptr<const CRecordCheckResult> result);
    QTableView* GetList() const { return m_pList; }
    CAddressMapPicture* GetPicture() const { return m_pPicture; }
    QString GetEntryText() const;
    // The CRC-32 of the whole image, as shown above the strip.
    QString GetImageCrcText() const;
    // A column after the CRC-32 from outside (the ELF file's sections), or
    // none when column is empty.
    void SetExtraColumn(CExtraColumn column);

    // How the checksums of a range are computed over the file the map was
    // taken of; without it the button is disabled.
    void SetChecksumCompute(CChecksumDialog::Compute compute);
    QPushButton* GetChecksumButton() const { return m_pChecksumButton; }
    // The checksum dialog, once the button has opened it.
    CChecksumDialog* GetChecksumDialog() const { return m_pChecksum; }
    // "FIRST-LAST" of the span of the ranges selected in the list, or empty.
    QString GetSelectedSpan() const;

private:
    void OpenChecksum();

    void Choose(long long index);

    std::function<void(int)> m_onChoose;
    std::shared_ptr<const CRecordCheckResult> m_pResult;
    QLabel* m_pEntry;
    QLabel* m_pImageCrc;
    QLabel* m_pNote;
    CAddressMapPicture* m_pPicture;
    QTableView* m_pList;
    CAddressMapModel* m_pModel;
    QPushButton* m_pChecksumButton;
    CChecksumDialog::Compute m_checksumCompute;
    QPointer<CChecksumDialog> m_pChecksum;
};
