#pragma once

#include <QString>

namespace qv::test {

// The private home the test main set up (HOME and the XDG folders point into it).
QString TestHome();
void SetTestHome(const QString& path);

// The folder of real public market files, or an empty string when it is absent;
// tests that read it skip when it is empty.
QString RealSamplesDir();

} // namespace qv::test
