#pragma once
// The hourglass while a step runs on the UI thread, restored however it ends.

#include <QApplication>

namespace qv {

class TScopedWaitCursor
{
public:
    TScopedWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TScopedWaitCursor() { QApplication::restoreOverrideCursor(); }
    TScopedWaitCursor(const TScopedWaitCursor&) = delete;
    TScopedWaitCursor& operator=(const TScopedWaitCursor&) = delete;
};

} // namespace qv
