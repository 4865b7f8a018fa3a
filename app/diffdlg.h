// The list of the differences found by comparing the shown file with another
// download file: one row per run of addresses, with the lines of both files
// that hold its first byte. A row chosen scrolls both panes to its line of
// the shown file.
#pragma once

#include "document/record_results.h"
#include "extracolumn.h"
#include "records/image_diff.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTableView;
class CDiffListModel;

// What a comparison read that its files alone do not say (a binary's base,
// the value unheld addresses read as), as one line; empty when nothing.
QString DescribeComparisonReading(const CFileComparison& comparison);

class CDiffListDialog : public QDialog {
    Q_OBJECT

public:
    // onChoose gets the line (from 0) of the shown file that holds the first
    // byte of the run chosen; onNoLine a row that names no such line (bytes
    // only the other file holds, the other file's faulty record), to look
    // for the line holding its address or say why there is none.
    CDiffListDialog(QWidget* parent, std::function<void(int)> onChoose,
                    std::function<void(const CImageDifference&)> onNoLine = nullptr);
    ~CDiffListDialog() override;

    void SetComparison(std::shared_ptr<const CFileComparison> comparison);
    QTableView* GetTable() const { return m_pTable; }
    QString GetSummary() const;
    // A last column from outside (the symbol of each run's first address),
    // or none when column is empty.
    void SetExtraColumn(CExtraColumn column);

private:
    void Choose(const QModelIndex& index);

    std::function<void(int)> m_onChoose;
    std::function<void(const CImageDifference&)> m_onNoLine;
    QLabel* m_pSummary;
    QTableView* m_pTable;
    CDiffListModel* m_pModel;
};
