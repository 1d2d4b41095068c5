#pragma once
// What the REST reply targets share: a request resolves its server downloader when it
// is made, so the container must hold one, registered once per process.

#include "Container.h"
#include "MultiserverDownload.h"

namespace qv::fuzz {

inline void EnsureRESTDownloader()
{
    static const bool registered = [] {
        RegisterMultiserverDownload(TContainer::Global());
        return true;
    }();
    (void)registered;
}

} // namespace qv::fuzz
