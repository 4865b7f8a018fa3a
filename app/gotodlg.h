// "Go to": a line number, or an address in hex whose record the panes go to.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

struct CGoToRequest {
    bool bAddress = false;
    QString text;
};

class CGoToDialog : public QDialog {
    Q_OBJECT

public:
    explicit CGoToDialog(QWidget* parent, const CGoToRequest& initial);
    CGoToRequest GetRequest() const;
    QLineEdit* GetEdit() const { return m_pEdit; }

private:
    QLineEdit* m_pEdit;
    QRadioButton* m_pLine;
    QRadioButton* m_pAddress;
};

// What was typed, as a line number from 1 or an address; false when it does
// not read as one ("0x" and a trailing "h" are taken for an address).
bool ParseLineNumber(const QString& text, long long* pLine);
bool ParseAddress(const QString& text, unsigned long long* pAddress);
