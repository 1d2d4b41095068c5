#pragma once
// The names added to and removed from one folder, from the kernel's change events, so
// that a folder of thousands of files read once can be kept current without reading
// it again. Only on local file systems: changes made by another machine to a network
// folder raise no events here, so a watch is not offered there.

#include <QByteArray>

#include <vector>

namespace qv {

class TFolderChangeWatch
{
public:
    struct TChange
    {
        QByteArray Name;
        bool Added = false;
        // A folder (never a regular file); other kinds are told apart by the caller.
        bool IsFolder = false;
    };

    // Starts watching the folder; Active() is false where that is not possible or not
    // reliable (no watch, a network or unknown file system). Start it before reading
    // the folder: a change during the read then shows in the first Drain, and applying
    // the changes in order to what was read gives the folder as it is.
    explicit TFolderChangeWatch(const QByteArray& folder);
    ~TFolderChangeWatch();
    TFolderChangeWatch(const TFolderChangeWatch&) = delete;
    TFolderChangeWatch& operator=(const TFolderChangeWatch&) = delete;

    bool Active() const { return FFd >= 0; }

    // Appends the changes since the last call, oldest first. False when they may be
    // incomplete (events lost, the folder moved, removed or unmounted, a read error):
    // the watch is then inactive and the folder must be read afresh under a new one.
    bool Drain(std::vector<TChange>& changes);

private:
    void Close();

    int FFd = -1;
};

} // namespace qv
