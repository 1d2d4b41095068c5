/*
 * These tests cover a subject that sends numbered events to attached observers, the last attached
 * first. Recorder objects write what they receive into one shared list, so the list shows both the
 * order and the events. Attaching sends event 1 at once, which is why many tests clear the list
 * before they notify. The subject holds its lock while observers run, yet an observer may attach,
 * detach or notify from inside Update on the same thread. Attachments do not keep an observer
 * alive.
 */
#include "ZuObservable.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace qv;

namespace {

class TestObservable : public TObservable
{
public:
    // Counts the entries held, including those whose observer is already gone but has not been
    // removed yet.
    qsizetype AttachmentCount() const { return FObservers.size(); }
    // Whether another thread could take the lock right now.
    bool LockIsFreeForOthers()
    {
        bool free = false;
        // The attempt is made on another thread because the thread that holds the lock may take it
        // again. It does not wait, so calling this during a notification cannot block.
        std::thread other([&] {
            free = FLock.tryLockForWrite();
            if (free)
                FLock.unlock();
        });
        other.join();
        return free;
    }
};

class Recorder : public TObserver
{
public:
    Recorder(QString name, QStringList& log) : FName(std::move(name)), FLog(log) {}
    void Update(IObservable& sender, int event) override
    {
        FLog << QString("%1:%2").arg(FName).arg(event);
        LastSender = &sender;
        // Runs after the event has been recorded, so an observer that raises still appears in the
        // list.
        if (OnUpdate)
            OnUpdate(event);
    }
    std::function<void(int)> OnUpdate;
    IObservable* LastSender = nullptr;

private:
    QString FName;
    QStringList& FLog;
};

class ObservableTest : public ::testing::Test
{
protected:
    // The recorders refer to the list of the fixture, so they must not be used after the fixture
    // is gone.
    std::shared_ptr<Recorder> Make(const QString& name) { return std::make_shared<Recorder>(name, FLog); }
    std::shared_ptr<TestObservable> FSubject = std::make_shared<TestObservable>();
    QStringList FLog;
};

} // namespace

TEST_F(ObservableTest, AttachSendsEventOneBeforeItReturns)
{
    auto a = Make("A");
    FSubject->Attach(a);
    EXPECT_EQ(FLog, QStringList{"A:1"});
    EXPECT_EQ(a->LastSender, FSubject.get());
}

TEST_F(ObservableTest, ObserversAreNotifiedLastAttachedFirst)
{
    auto a = Make("A"), b = Make("B"), c = Make("C");
    FSubject->Attach(a);
    FSubject->Attach(b);
    FSubject->Attach(c);
    FLog.clear();
    FSubject->Notify(103);
    EXPECT_EQ(FLog, (QStringList{"C:103", "B:103", "A:103"}));
}

TEST_F(ObservableTest, AttachmentsDoNotKeepObserversAlive)
{
    auto a = Make("A");
    std::weak_ptr<Recorder> weakB;
    {
        auto b = Make("B");
        weakB = b;
        FSubject->Attach(a);
        FSubject->Attach(b);
    }
    EXPECT_TRUE(weakB.expired());
    // The entry of B outlives B itself; the next Notify skips it and removes it, which leaves one.
    EXPECT_EQ(FSubject->AttachmentCount(), 2);
    FLog.clear();
    FSubject->Notify(5);
    EXPECT_EQ(FLog, QStringList{"A:5"});
    EXPECT_EQ(FSubject->AttachmentCount(), 1);
}

TEST_F(ObservableTest, DetachRemovesEveryAttachmentOfTheObserver)
{
    auto a = Make("A"), b = Make("B");
    FSubject->Attach(a);
    FSubject->Attach(a);
    FSubject->Attach(b);
    // Detaching an observer that was never attached changes nothing and raises nothing.
    FSubject->Detach(Make("stranger"));
    EXPECT_EQ(FSubject->AttachmentCount(), 3);
    FLog.clear();
    FSubject->Notify(2);
    // A was attached twice and is therefore called twice; a single Detach below removes both
    // entries.
    EXPECT_EQ(FLog, (QStringList{"B:2", "A:2", "A:2"}));

    FSubject->Detach(a);
    EXPECT_EQ(FSubject->AttachmentCount(), 1);
    FLog.clear();
    FSubject->Notify(3);
    EXPECT_EQ(FLog, QStringList{"B:3"});
}

TEST_F(ObservableTest, TheLockIsHeldWhileObserversRunAndReleasedAfterwards)
{
    auto a = Make("A");
    bool freeDuringUpdate = true;
    a->OnUpdate = [&](int event) {
        // Attach sends event 1 to the same callback, so the check is limited to event 7.
        if (event == 7)
            freeDuringUpdate = FSubject->LockIsFreeForOthers();
    };
    FSubject->Attach(a);
    FSubject->Notify(7);
    EXPECT_FALSE(freeDuringUpdate);
    EXPECT_TRUE(FSubject->LockIsFreeForOthers());
}

TEST_F(ObservableTest, AnObserverThatRaisesEndsTheNotificationAndReleasesTheLock)
{
    auto a = Make("A"), b = Make("B");
    b->OnUpdate = [](int event) {
        if (event == 9)
            throw std::runtime_error("observer failed");
    };
    FSubject->Attach(a);
    FSubject->Attach(b);
    FLog.clear();
    EXPECT_THROW(FSubject->Notify(9), std::runtime_error);
    // B is called first and raises, so A is never reached.
    EXPECT_EQ(FLog, QStringList{"B:9"});
    EXPECT_TRUE(FSubject->LockIsFreeForOthers());

    auto c = Make("C");
    c->OnUpdate = [](int) { throw std::runtime_error("cannot fill"); };
    EXPECT_THROW(FSubject->Attach(c), std::runtime_error);
    // C was added before its event 1 was sent, so it stays attached although Attach raised.
    EXPECT_EQ(FSubject->AttachmentCount(), 3);
    EXPECT_TRUE(FSubject->LockIsFreeForOthers());
}

// Observers that change the attachments while a notification runs.
TEST_F(ObservableTest, ObserversMayAttachAndDetachDuringANotification)
{
    auto a = Make("A"), b = Make("B"), c = Make("C"), late = Make("Late");
    // C (called first) detaches B, which is not called afterwards; B's turn is skipped.
    c->OnUpdate = [&](int event) {
        if (event == 20)
            FSubject->Detach(b);
    };
    // A detaches itself and attaches a new observer, which gets its event 1 only.
    a->OnUpdate = [&](int event) {
        if (event == 20) {
            FSubject->Detach(a);
            FSubject->Attach(late);
        }
    };
    FSubject->Attach(a);
    FSubject->Attach(b);
    FSubject->Attach(c);
    FLog.clear();
    FSubject->Notify(20);
    // C removes B before its turn. A then removes itself and attaches Late, whose event 1 is sent
    // at once, but Late does not receive event 20.
    EXPECT_EQ(FLog, (QStringList{"C:20", "A:20", "Late:1"}));

    FLog.clear();
    FSubject->Notify(21);
    // C and Late are left, and Late was attached last, so it comes first.
    EXPECT_EQ(FLog, (QStringList{"Late:21", "C:21"}));
}

TEST_F(ObservableTest, AnObserverMayNotifyAgainFromUpdate)
{
    auto a = Make("A"), b = Make("B");
    a->OnUpdate = [&](int event) {
        // Without this condition the inner notification would trigger another one without end.
        if (event == 30)
            FSubject->Notify(31);
    };
    FSubject->Attach(a);
    FSubject->Attach(b);
    FLog.clear();
    FSubject->Notify(30);
    // The inner notification starts while A, the last in line, handles event 30, and it runs
    // through both observers before the outer one ends.
    EXPECT_EQ(FLog, (QStringList{"B:30", "A:30", "B:31", "A:31"}));
}

TEST_F(ObservableTest, AnObserverReleasedByAnotherDuringANotificationIsSkipped)
{
    auto a = Make("A");
    auto b = Make("B");
    std::weak_ptr<Recorder> weakA = a;
    b->OnUpdate = [&](int event) {
        // Drops the only strong reference to A before its turn, so the notification finds it gone
        // and removes its entry.
        if (event == 40)
            a.reset();
    };
    FSubject->Attach(a);
    FSubject->Attach(b);
    FLog.clear();
    FSubject->Notify(40);
    EXPECT_TRUE(weakA.expired());
    EXPECT_EQ(FLog, QStringList{"B:40"});
    EXPECT_EQ(FSubject->AttachmentCount(), 1);
}
