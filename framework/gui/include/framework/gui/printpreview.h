// Print preview: the pages a view would print, shown in place of the main
// window's client area with a bar of its own. The pages are drawn through the
// view's printing steps on the shared printer, so every measurement is the
// printer's; the preview only scales the result to the screen.
#pragma once

#include "framework/gui/print.h"
#include "framework/types.h"

#include <QWidget>

#include <vector>

class QMainWindow;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QToolBar;

// Opens the preview of a view's pages in the main window that holds
// steps.pWidget. FALSE when there is no such window, a preview is already
// open there, or the view's prepare step refused.
BOOL RunPrintPreview(const CPrintSteps& steps);

class CPrintPreview : public QWidget {
    Q_OBJECT

public:
    enum Button { buttonPrint, buttonNext, buttonPrev, buttonTwoPage, buttonZoomIn, buttonZoomOut, buttonClose };

    ~CPrintPreview() override;

    // The preview open in pFrame, or null.
    static CPrintPreview* Find(const QMainWindow* pFrame);

    // Pages side by side (1 or 2; 0 means the default of one): the
    // application's m_nNumPreviewPages, which its profile keeps from run to
    // run, or a value of the preview's own when there is no application.
    static int GetPreviewPages();
    static void SetPreviewPages(int nPages);

    QPushButton* GetButton(Button which) const;
    QPrintPreviewWidget* GetPreviewWidget() const { return m_pView; }
    int GetZoomState() const { return m_nZoomState; }

    // Ends the preview: the view's end step runs, the client area and the
    // tool bars come back.
    void ClosePreview();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    friend BOOL RunPrintPreview(const CPrintSteps& steps);
    CPrintPreview(const CPrintSteps& steps, const CPrintInfo& info, QMainWindow* pFrame);

    void Open();
    void OnPaintRequested(QPrinter* pPrinter);
    void OnPrint();
    void TurnPage(int nDelta);
    void TogglePages();
    void SetZoom(int nState);
    bool HandleKey(int key);
    void UpdateBar();

    CPrintSteps m_steps;
    CPrintInfo m_info;
    QMainWindow* m_pFrame;
    QWidget* m_pClientArea = nullptr;  // the main window's own client, kept while hidden
    std::vector<QToolBar*> m_hiddenBars;
    QPrintPreviewWidget* m_pView = nullptr;
    std::vector<QPushButton*> m_buttons;
    bool m_bBegun = false;
    bool m_bMemoryReported = false;  // out of memory was said once
    bool m_bClosed = false;
    int m_nPages = 1;
    int m_nZoomState = 0;   // 0 whole page, 1 and 2 closer
    double m_dFitFactor = 1.0;
};
