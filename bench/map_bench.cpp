// Measures the address map dialog on a large download file, on Qt's
// offscreen platform: the check pass that gives the map, then opening the
// dialog and painting it, scrolling its list to the end, and the memory the
// dialog adds.
//
//   map_bench FILE [PNG]
//
// With PNG the painted dialog is saved there, to look at.
//
// For a file of millions of separate ranges: zem_gen --format srec --size
// 94000048 --gaps FILE (2,000,000 records of 16 bytes, each a range of its own).
#include "mapdlg.h"

#include "records/record_check.h"

#include <QApplication>
#include <QImage>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void ProcessEvents()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// A line of /proc/self/status in KiB: VmRSS now, VmHWM the peak.
long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_bench FILE [PNG]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto start = std::chrono::steady_clock::now();
    auto result = std::make_shared<CRecordCheckResult>();
    {
        std::ifstream probe(argv[1]);
        char first = 0;
        probe.get(first);
        *result = CheckRecordFile(argv[1], first == ':', 1000000);
    }
    std::printf("check pass: %.0f ms, %d lines, %zu ranges, the set holding %.1f MiB (%.1f bytes a range)\n",
                Millis(start), result->nLines, result->ranges.GetCount(),
                static_cast<double>(result->ranges.GetBytesHeld()) / 1048576,
                result->ranges.GetCount() ? static_cast<double>(result->ranges.GetBytesHeld()) /
                                                static_cast<double>(result->ranges.GetCount())
                                          : 0.0);
    const long rssBefore = StatusKiB("VmRSS");

    // Opening: the dialog made, given the map, shown and painted.
    start = std::chrono::steady_clock::now();
    CAddressMapDialog dialog(nullptr, [](int) {});
    dialog.SetMap(result);
    dialog.show();
    ProcessEvents();
    QImage image(dialog.size(), QImage::Format_RGB32);
    dialog.render(&image);
    std::printf("dialog opened and painted: %.0f ms (%d x %d)\n", Millis(start), dialog.width(), dialog.height());

    start = std::chrono::steady_clock::now();
    dialog.GetList()->scrollToBottom();
    ProcessEvents();
    dialog.render(&image);
    std::printf("list scrolled to its last row and painted: %.0f ms\n", Millis(start));

    start = std::chrono::steady_clock::now();
    dialog.resize(dialog.width() + 200, dialog.height());
    ProcessEvents();
    dialog.render(&image);
    std::printf("dialog widened by 200 px (the strip laid out again) and painted: %.0f ms\n", Millis(start));

    std::printf("memory: %ld KiB before the dialog, %ld KiB with it open; peak %ld KiB\n", rssBefore,
                StatusKiB("VmRSS"), StatusKiB("VmHWM"));
    if (argc > 2) {
        dialog.GetList()->scrollToTop();
        ProcessEvents();
        image = QImage(dialog.size(), QImage::Format_RGB32);
        dialog.render(&image);
        image.save(QString::fromLocal8Bit(argv[2]));
    }
    return 0;
}
