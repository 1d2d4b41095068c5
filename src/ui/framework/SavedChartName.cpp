/*
 * Runs the modal name prompt over the form and returns the trimmed text. Each way of backing out
 * gives an empty string, so a caller needs just one test before saving.
 */
#include "SavedChartName.h"

#include "DashboardUnit.h"
#include "FeatureForm.h"
#include "SettingsDataFile.h"
#include "ZuDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace qv {

QString AskSavedChartName(TFeatureForm& Form, const QString& Current, const QString& SettingsFileName)
{
    QInputDialog dialog(&Form);
    dialog.setObjectName(QStringLiteral("SaveChartPrompt"));
    dialog.setWindowTitle(QStringLiteral("Save Chart"));
    dialog.setLabelText(QStringLiteral("Prompt"));
    dialog.setTextValue(Current);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Trimming comes before both tests, so " A " is looked up and returned as "A", and a name of
    // blanks counts as none.
    const QString name = dialog.textValue().trimmed();
    if (name.isEmpty())
        return {};
    const ui::TDashboard* dashboard = Form.Dashboard();
    // Inside a docked dashboard an existing name is returned without this question.
    if (!dashboard || dashboard->IsFloatingDashboard()) {
        TSettingsDataFile file(SettingsFileName);
        file.Load(nullptr);
        if (file.SectionExists(name)) {
            QMessageBox box(QMessageBox::Warning, ZuDialogs::ApplicationTitle(),
                            QStringLiteral("Chart ") + name + QStringLiteral(" is in your Saved Chart list.\n\r") +
                                QStringLiteral("Would you like to replace it?"),
                            QMessageBox::Yes | QMessageBox::No, &Form);
            QAbstractButton* answer = ZuDialogs::RunMessageBox(box);
            // A null answer counts as a refusal, as does No.
            if (!answer || box.standardButton(answer) != QMessageBox::Yes)
                return {};
        }
    }
    return name;
}

} // namespace qv
