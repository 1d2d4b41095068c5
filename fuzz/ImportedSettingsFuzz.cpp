// The files an imported dashboard archive carries into the settings folder, the first
// byte choosing which: "Settings.ini", taken up by the settings service, or a window's
// companion file ("LiveCharts.dat" and its kind), read by sections. Properties: any
// bytes are taken up or refused with the project's exceptions; what the service saves
// of them it takes up again unchanged, with the same price bins; every section a
// companion file names can be removed and added again, and its lines save and load
// back as they were.
#include "DataProtection.h"
#include "FileFuzzSupport.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SettingsDataFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace qv;
using namespace qv::fuzz;

namespace {

TSettings& Service()
{
    static const std::unique_ptr<TSettings> settings = [] {
        const QString dir = Folder() + QStringLiteral("/settings");
        QDir().mkpath(dir);
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        return std::make_unique<TSettings>(
            TSettings::TOptions{dir, dir + QStringLiteral("/bin"), dir + QStringLiteral("/share"), protection});
    }();
    return *settings;
}

// What the service saves, with its price bins.
QByteArray Saved(TSettings& settings)
{
    settings.Save();
    QByteArray bytes = ReadBack(settings.GetSource());
    for (int bin = 1; bin <= ElectricityPriceBinCount; ++bin)
        bytes += '|' + QByteArray::number(settings.GetElectricityPriceBin(bin));
    for (int bin = 1; bin <= GasPriceBinCount; ++bin)
        bytes += '|' + QByteArray::number(settings.GetGasPriceBin(bin), 'g', 17);
    return bytes;
}

void CheckSettings(const QByteArray& bytes)
{
    TSettings& settings = Service();
    try {
        settings.ReplaceAndReload(bytes);
    } catch (const Exception&) {
        return;
    }
    const QByteArray first = Saved(settings);
    settings.ReplaceAndReload(ReadBack(settings.GetSource()));
    Check(Saved(settings) == first, "what was saved of an imported settings file is taken up unchanged");
}

void CheckCompanion(const QByteArray& bytes)
{
    const QString path = WriteInput(QStringLiteral("LiveCharts.dat"), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TSettingsDataFile file(QStringLiteral("LiveCharts.dat"));
    file.LoadFromFile(path);
    const QStringList lines = file.Lines();
    file.SaveToFile(path);
    TSettingsDataFile again(QStringLiteral("LiveCharts.dat"));
    again.LoadFromFile(path);
    Check(again.Lines() == lines, "a companion file's lines save and load back");
    QString name;
    for (const QString& line : lines) {
        if (!TSettingsDataFile::GetSectionName(line, name))
            continue;
        Check(again.SectionExists(name), "a section the file names exists");
        again.RemoveSection(name);
        Check(!again.SectionExists(name), "a removed section is gone");
        again.AddSection(name);
        Check(again.SectionExists(name), "an added section exists");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        CheckCompanion(bytes);
    else
        CheckSettings(bytes);
    return 0;
}
