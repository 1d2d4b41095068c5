#pragma once
// Marks for the thread sanitizer where a hand-off between threads goes through Qt's
// own code. Qt is not built with the sanitizer, so the locks inside it (its mutexes,
// the event queue, the thread pool's queue, the end of a thread and its wait) are
// invisible, and what one thread made before such a hand-off looks unordered with what
// the other thread does after it. Release(key) on the first thread before the hand-off
// and Acquire(key) on the second after it order them for the sanitizer. Without the
// sanitizer they are nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_THREAD_SANITIZER 1
#endif
#endif
#if !defined(QV_THREAD_SANITIZER) && defined(__SANITIZE_THREAD__)
#define QV_THREAD_SANITIZER 1
#endif

#ifdef QV_THREAD_SANITIZER
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace qv::HappensBefore {

inline void Release([[maybe_unused]] const void* key) noexcept
{
#ifdef QV_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void Acquire([[maybe_unused]] const void* key) noexcept
{
#ifdef QV_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// While it lives, the sanitizer records none of this thread's reads and writes: for the
// objects a Qt template builds inside a hand-off, after the Release and before Qt's
// lock, which the receiving side reads only after its Acquire.
class TUnrecordedAccesses
{
public:
    TUnrecordedAccesses() noexcept
    {
#ifdef QV_THREAD_SANITIZER
        __tsan_ignore_thread_begin();
#endif
    }
    ~TUnrecordedAccesses()
    {
#ifdef QV_THREAD_SANITIZER
        __tsan_ignore_thread_end();
#endif
    }
    TUnrecordedAccesses(const TUnrecordedAccesses&) = delete;
    TUnrecordedAccesses& operator=(const TUnrecordedAccesses&) = delete;
};

} // namespace qv::HappensBefore
