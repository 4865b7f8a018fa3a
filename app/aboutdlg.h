// The about box: the icon, the program's name and version, and OK.
#pragma once

#include <QDialog>

class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QPushButton* GetOkButton() const { return m_pOk; }

private:
    QPushButton* m_pOk;
};
