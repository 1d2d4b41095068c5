#pragma once
// Context help: a window class, and optionally a sub-topic (a page of a multi-page
// window), map to a page of the program's help; pages open by name in one reused
// help window of the program.

#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QTextBrowser;
class QWidget;
QT_END_NAMESPACE

namespace qv::HelpLinks {

struct THelpLink
{
    const char* WindowClass;
    const char* SubTopic; // empty: any sub-topic
    const char* Page;
};

// The table, in matching order.
int HelpLinkCount();
const THelpLink& HelpLinkAt(int index);

// The page of (class, sub), or an empty text when no row matches.
QString FindHelpPage(const QString& windowClass, const QString& subTopic);

// Opens the page of (class, sub); without one, says so and opens "Introduction".
void ShowHelp(const QString& windowClass, const QString& subTopic = {});
// Shows page in the help window, made on first use and reused after. A page missing
// from the help folder opens the introduction with a line naming the missing page.
void ShowHelpPage(const QString& page);
// Closes the help window, if it is open.
void CloseHelpViewer();

// The folder of the help pages ("<page>.htm"); "help" beside the executable unless set.
QString HelpFolder();
void SetHelpFolder(const QString& folder);

// The help window while it is open, else none. Its tool bar's actions go back, forward
// and home (object names "HelpBack", "HelpForward", "HelpHome"); the page is shown by
// its browser ("HelpBrowser").
QWidget* HelpViewer();
QTextBrowser* HelpBrowser();
// The page the help window shows, as a local file URL's path.
QString HelpViewerSource();

} // namespace qv::HelpLinks
