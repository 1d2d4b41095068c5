/*
 * Watches one folder through inotify for entries that are created, deleted or moved in or out. The
 * constructor sets up the watch, and Drain collects the waiting events without blocking. A
 * negative FFd means there is no watch. Once events may have been lost, Drain closes the
 * descriptor and returns false, then and on later calls, so the caller has to find changes another
 * way.
 */
#include "FolderChangeWatch.h"

#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qv {

namespace {

// File systems whose every change goes through this kernel, so that its events are
// complete.
bool IsLocalFileSystem(const QByteArray& folder)
{
    struct statfs fs{};
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
        return true;
    default:
        return false;
    }
}

} // namespace

TFolderChangeWatch::TFolderChangeWatch(const QByteArray& folder)
{
    if (!IsLocalFileSystem(folder))
        return;
    // Without IN_NONBLOCK the last read in Drain would wait for the next event instead of ending
    // with EAGAIN.
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd < 0)
        return;
    constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                   | IN_ONLYDIR;
    if (::inotify_add_watch(FFd, folder.constData(), mask) < 0)
        Close();
}

TFolderChangeWatch::~TFolderChangeWatch() { Close(); }

void TFolderChangeWatch::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

// Appends to changes. On false it may already have added some entries, which cannot be taken as
// the full list.
bool TFolderChangeWatch::Drain(std::vector<TChange>& changes)
{
    if (FFd < 0)
        return false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(FFd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            Close();
            return false;
        }
        if (got == 0) {
            Close();
            return false;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // event.len includes the null padding after the name: "a.txt" with len 16 moves on by
            // the header plus 16 bytes, while strnlen below keeps 5.
            at += sizeof(inotify_event) + event.len;
            if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                Close();
                return false;
            }
            if (event.len == 0)
                continue;
            TChange change;
            change.Name = QByteArray(name, static_cast<qsizetype>(::strnlen(name, event.len)));
            // A rename inside the folder arrives as two changes, the old name with Added false and
            // the new one with Added true.
            change.Added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            change.IsFolder = (event.mask & IN_ISDIR) != 0;
            changes.push_back(std::move(change));
        }
    }
}

} // namespace qv
