// The list of the differences found by comparing the shown file with another
// download file: one row per run of addresses, with the lines of both files
// that hold its first byte. A row chosen scrolls both panes to its line of
// the shown file.
#pragma once

#include "records/image_diff.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTableView;
class CDiffListModel;

// What a comparison found, kept while its marks are shown.
struct CFileComparison {
    CString strOtherPath;  // in the file system's encoding
    // The other side is the content shown before the file was read again,
    // which has no name of its own.
    bool bPrevious = false;
    CImageCompareResult result;
    // The runs listed, at most the tools' limit; result.nDifferences counts
    // them all.
    std::vector<CImageDifference> differences;
};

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

private:
    void Choose(const QModelIndex& index);

    std::function<void(int)> m_onChoose;
    std::function<void(const CImageDifference&)> m_onNoLine;
    QLabel* m_pSummary;
    QTableView* m_pTable;
    CDiffListModel* m_pModel;
};
