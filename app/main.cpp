// zem_view: a viewer for download files (Motorola S-records, Intel HEX).
#include "zemapp.h"

#include <QApplication>

#include <csignal>

// The one application object.
static CZemApp theApp;

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails with EFBIG, which the export
    // reports as that limit, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt's own file, print and colour dialogs, in the program's language,
    // rather than a desktop portal's or a platform theme's in the session's.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zem_view"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("zem_view"));
    return theApp.Run(argc, argv);
}
