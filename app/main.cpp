// zem_view: a viewer for download files (Motorola S-records, Intel HEX).
#include "zemapp.h"

#include <QApplication>

// The one application object.
static CZemApp theApp;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem_view"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("zem_view"));
    return theApp.Run(argc, argv);
}
