#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace qv::test {

// The private home the test main set up (HOME and the XDG folders point into it).
QString TestHome();
void SetTestHome(const QString& path);
// Points HOME, the XDG folders and the runtime folder into path, chooses the offscreen
// platform unless the caller chose one, and remembers path as the test home. Called
// by the test mains before the application object exists.
void PrepareTestProcess(const QString& path);

// The folder the window tests write their PNG files to, made when missing:
// "screenshots" in the working folder, or in QV_TEST_OUTPUT_DIR when it is set.
QString ScreenshotFolder();

// The project's own test fixtures (tests/fixtures of the checkout).
QString FixturesDir();

// The folder of real public market files, or an empty string when it is absent;
// tests that read it skip when it is empty.
QString RealSamplesDir();

// The first file of a zip archive (stored or deflated), found through the central
// directory; empty when the archive does not read.
QByteArray FirstZipEntry(const QByteArray& zip);

// Runs the calling thread's event loop until done() is true; false when it is still
// false after a generous bound, so a broken test fails instead of hanging.
bool ProcessEventsUntil(const std::function<bool()>& done);

} // namespace qv::test
