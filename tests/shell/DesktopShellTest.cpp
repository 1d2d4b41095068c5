// The desktop shell hands the desktop file addresses for local names, odd characters
// and all, and web addresses as they are; an empty name reaches nobody.
#include "DesktopShell.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Stands in for the desktop's programs of the schemes it is registered for.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of arrival and compared as a whole list, so a repeated, missing or swapped
    // address shows up.
    QList<QUrl> Opened;

public slots:
    void Open(const QUrl& url) { Opened << url; }
};

class DesktopShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt finds the slot by the name "Open" at run time, so it has to remain a slot taking one
        // QUrl. A scheme not listed here would go to the real desktop.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &Recorder, "Open");
    }
    void TearDown() override
    {
        // The handlers are set for the whole process and point at this fixture's Recorder, so they
        // have to go before it is destroyed.
        for (const char* scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    TUrlRecorder Recorder;
    TDesktopShell Shell;
};

TEST_F(DesktopShellTest, FilesFoldersAndAddressesReachTheDesktopAsAddresses)
{
    EXPECT_TRUE(Shell.OpenFile(QStringLiteral("/tmp/Quorvane Setup #2 (x64).deb")));
    EXPECT_TRUE(Shell.OpenFile(QStringLiteral("https://download.example/QuorvaneEULA.pdf")));
    EXPECT_TRUE(Shell.BrowsePath(QStringLiteral("/home/ann/.config/Quorvane")));
    EXPECT_FALSE(Shell.OpenFile(QString()));
    EXPECT_FALSE(Shell.BrowsePath(QString()));
    // fromLocalFile keeps '#' as part of the path. Parsed as an address, the name would be cut
    // there: "2 (x64).deb" would become the fragment and toLocalFile would end at "Setup ".
    const QList<QUrl> expected = {QUrl::fromLocalFile(QStringLiteral("/tmp/Quorvane Setup #2 (x64).deb")),
                                  QUrl(QStringLiteral("https://download.example/QuorvaneEULA.pdf")),
                                  QUrl::fromLocalFile(QStringLiteral("/home/ann/.config/Quorvane"))};
    EXPECT_EQ(Recorder.Opened, expected);
    EXPECT_EQ(Recorder.Opened.value(0).toLocalFile(), QStringLiteral("/tmp/Quorvane Setup #2 (x64).deb"))
        << "the name survives as the file's own";
}

TEST_F(DesktopShellTest, OnlyANameWithASchemeIsAnAddress)
{
    EXPECT_EQ(TDesktopShell::ToUrl(QStringLiteral("https://x.example/a?b=c")), QUrl(QStringLiteral("https://x.example/a?b=c")));
    // A colon after a word is not enough to make an address: the mailto text comes out as a local
    // file, just as the relative path does.
    EXPECT_EQ(TDesktopShell::ToUrl(QStringLiteral("mailto:ann@example.com")).scheme(), QStringLiteral("file"));
    EXPECT_EQ(TDesktopShell::ToUrl(QStringLiteral("relative/file.txt")).scheme(), QStringLiteral("file"));
}

} // namespace
} // namespace qv::test

#include "DesktopShellTest.moc"
