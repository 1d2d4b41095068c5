#pragma once
// Settings of a replay test's own, in a fresh folder of the test home, with a secret
// store in memory: the default price bins unless the test sets others.

#include "DataProtection.h"
#include "SecretStore.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>

#include <memory>
#include <vector>

namespace qv::test {

inline std::shared_ptr<TSettings> MakeReplaySettings(const QString& name)
{
    const QString folder = TestHome() + QStringLiteral("/replay-") + name;
    QDir(folder).removeRecursively();
    auto protection = std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
    return std::make_shared<TSettings>(
        TSettings::TOptions{folder, folder + QStringLiteral("/bin"), folder + QStringLiteral("/share"), protection});
}

} // namespace qv::test
