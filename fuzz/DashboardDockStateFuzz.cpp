// The dock window's saved state a dashboard file carries (its "qtlayout" element),
// from the bytes through the dashboard window's check on to restoreState on a dock
// site with panels named as a file names them. Properties: a state the check passes restores without a
// crash and the site keeps its panels; every state the site saves passes the check and
// restores.
#include "DashboardFile.h"
#include "FuzzCheck.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

const char* const PanelNames[] = {"LMDPanel_A", "LMDPanel_B", "LMDPanel_C"};

// A dashboard window's dock site with its panels, as a file's windows make it.
void MakeSite(QMainWindow& site)
{
    for (const char* panelName : PanelNames) {
        auto* panel = new QDockWidget(QString::fromLatin1(panelName), &site);
        panel->setObjectName(QString::fromLatin1(panelName));
        site.addDockWidget(Qt::LeftDockWidgetArea, panel);
    }
}

} // namespace

// The application, and the fonts and styles a first window loads, before any input:
// what they keep for the process is no input's leak.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: its end after the fuzzer's would tear down what is still in use.
    static QApplication* const application = new QApplication(*argc, *argv);
    (void)application;
    QMainWindow site;
    MakeSite(site);
    site.show();
    // A floating panel is a window of its own, with a title of its own.
    site.findChild<QDockWidget*>(QString::fromLatin1(PanelNames[0]))->setFloating(true);
    QApplication::processEvents();
    site.restoreState(site.saveState());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The blob as the dashboard file holds it: base64 in the layout element.
    DashboardFile::TContents contents;
    contents.Layout = DashboardFile::TLayout{QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), {}};
    const DashboardFile::TContents read = DashboardFile::Read(DashboardFile::Write(contents), QStringLiteral("fuzz.qvd"));
    Check(read.Layout && read.Layout->State == contents.Layout->State, "the state reads back from the file");

    QMainWindow site;
    MakeSite(site);
    if (!DashboardFile::DockStateIsSound(read.Layout->State))
        return 0;
    site.restoreState(read.Layout->State);
    Check(site.findChildren<QDockWidget*>().size() == 3, "the site keeps its panels");
    // What it saves after may differ once laid out, but it is sound and restores.
    const QByteArray saved = site.saveState();
    Check(DashboardFile::DockStateIsSound(saved), "a state the site saved is sound");
    Check(site.restoreState(saved), "what the site saved restores");
    return 0;
}
