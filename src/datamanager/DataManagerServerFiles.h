#pragma once
// Shared by the server-files units of the data manager; not part of its interface.

#include "DataManager.h"
#include "Logger.h"

#include <QString>

#include <vector>

namespace qv::serverfiles {

QString AppLocalFile(const QString& name);
QString DateKey(TDateTime date);
const std::vector<TEssentialFile>& EssentialFiles();
TDataManager::TInformationPrompt& Prompt();
// Logs that a mandatory file is missing and tells the user through the prompt (or the
// log, when nothing shows prompts).
void ReportMissingEssentialFile(const ILoggerPtr& log, const QString& FileName);

} // namespace qv::serverfiles
