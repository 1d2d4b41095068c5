#include "DashboardFile.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qv::DashboardFile {

namespace {

std::optional<int> IntAttribute(const QXmlStreamAttributes& attributes, QLatin1String name)
{
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

TPosition ReadPosition(const QXmlStreamAttributes& a)
{
    TPosition position;
    position.Left = IntAttribute(a, QLatin1String("FormLeft"));
    position.Top = IntAttribute(a, QLatin1String("FormTop"));
    position.Width = IntAttribute(a, QLatin1String("FormWidth"));
    position.Height = IntAttribute(a, QLatin1String("FormHeight"));
    position.State = IntAttribute(a, QLatin1String("FormState")).value_or(0);
    return position;
}

// Reads the children of the current element up to its end; each child start element
// is handed to child, which must read it to its end.
template <class F>
void ReadChildren(QXmlStreamReader& xml, F child)
{
    while (xml.readNextStartElement())
        child();
}

void ReadForms(QXmlStreamReader& xml, const QString& fileName, TContents& contents)
{
    ReadChildren(xml, [&] {
        const QXmlStreamAttributes a = xml.attributes();
        const QString typeName = a.value(QLatin1String("FormType")).toString();
        std::optional<TFormType> type;
        try {
            type = StringToFormType(typeName);
        } catch (const std::exception&) {
            contents.Warnings.append(
                QStringLiteral("Dashboard \"%1\": a window of the unknown type \"%2\" is skipped").arg(fileName, typeName));
        }
        TForm form;
        if (type)
            form.FormType = *type;
        form.PanelName = a.value(QLatin1String("PanelName")).toString();
        form.PanelCaption = a.value(QLatin1String("PanelCaption")).toString();
        ReadChildren(xml, [&] {
            const QXmlStreamAttributes sub = xml.attributes();
            // The one sub-setting in use; others are not read.
            if (sub.hasAttribute(QLatin1String("Node")))
                form.SubSettings.push_back({QStringLiteral("Node"), sub.value(QLatin1String("Node")).toString()});
            xml.skipCurrentElement();
        });
        if (type)
            contents.Forms.push_back(std::move(form));
    });
}

void ReadLayout(QXmlStreamReader& xml, TLayout& layout)
{
    layout.State = QByteArray::fromBase64(xml.attributes().value(QLatin1String("state")).toLatin1());
    ReadChildren(xml, [&] {
        if (xml.name() == u"floating") {
            const QXmlStreamAttributes a = xml.attributes();
            const std::optional<int> x = IntAttribute(a, QLatin1String("x")), y = IntAttribute(a, QLatin1String("y")), w = IntAttribute(a, QLatin1String("width")),
                                     h = IntAttribute(a, QLatin1String("height"));
            if (x && y && w && h)
                layout.Floating.push_back({a.value(QLatin1String("PanelName")).toString(), QRect(*x, *y, *w, *h)});
        }
        xml.skipCurrentElement();
    });
}

} // namespace

TContents Read(QByteArrayView data, const QString& FileName)
{
    TContents contents;
    QXmlStreamReader xml(data.toByteArray());
    if (xml.readNextStartElement()) {
        bool haveSettings = false, haveForms = false, haveLayout = false;
        ReadChildren(xml, [&] {
            if (xml.name() == u"dashboardsettings" && !haveSettings) {
                haveSettings = true;
                if (xml.readNextStartElement()) {
                    contents.Position = ReadPosition(xml.attributes());
                    xml.skipCurrentElement();
                    while (xml.readNextStartElement())
                        xml.skipCurrentElement();
                }
            } else if (xml.name() == u"quorvaneforms" && !haveForms) {
                haveForms = true;
                ReadForms(xml, FileName, contents);
            } else if (xml.name() == u"qtlayout" && !haveLayout) {
                haveLayout = true;
                contents.Layout.emplace();
                ReadLayout(xml, *contents.Layout);
            } else {
                xml.skipCurrentElement();
            }
        });
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        contents.Warnings.append(QStringLiteral("Dashboard \"%1\": the file is damaged at line %2 (%3); what came "
                                                "before it is read")
                                     .arg(FileName)
                                     .arg(xml.lineNumber())
                                     .arg(xml.errorString()));
    else if (xml.hasError())
        contents.Warnings.append(
            QStringLiteral("Dashboard \"%1\": the file breaks off; what came before is read").arg(FileName));
    return contents;
}

QByteArray Write(const TContents& contents)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("dashboard"));
    if (contents.Position) {
        const TPosition& p = *contents.Position;
        xml.writeStartElement(QStringLiteral("dashboardsettings"));
        xml.writeStartElement(QStringLiteral("formposition"));
        xml.writeAttribute(QStringLiteral("FormLeft"), QString::number(p.Left.value_or(0)));
        xml.writeAttribute(QStringLiteral("FormTop"), QString::number(p.Top.value_or(0)));
        xml.writeAttribute(QStringLiteral("FormWidth"), QString::number(p.Width.value_or(0)));
        xml.writeAttribute(QStringLiteral("FormHeight"), QString::number(p.Height.value_or(0)));
        xml.writeAttribute(QStringLiteral("FormState"), QString::number(p.State));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("quorvaneforms"));
    for (const TForm& form : contents.Forms) {
        xml.writeStartElement(QStringLiteral("formpair"));
        xml.writeAttribute(QStringLiteral("FormType"), FormTypeToString(form.FormType));
        xml.writeAttribute(QStringLiteral("PanelName"), form.PanelName);
        xml.writeAttribute(QStringLiteral("PanelCaption"), form.PanelCaption);
        for (const TSubSetting& sub : form.SubSettings) {
            xml.writeStartElement(QStringLiteral("SubSetting"));
            xml.writeAttribute(sub.SettingName, sub.SettingValue);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    if (contents.Layout) {
        xml.writeStartElement(QStringLiteral("qtlayout"));
        xml.writeAttribute(QStringLiteral("state"), QString::fromLatin1(contents.Layout->State.toBase64()));
        for (const TFloatingPanel& panel : contents.Layout->Floating) {
            xml.writeStartElement(QStringLiteral("floating"));
            xml.writeAttribute(QStringLiteral("PanelName"), panel.PanelName);
            xml.writeAttribute(QStringLiteral("x"), QString::number(panel.Bounds.x()));
            xml.writeAttribute(QStringLiteral("y"), QString::number(panel.Bounds.y()));
            xml.writeAttribute(QStringLiteral("width"), QString::number(panel.Bounds.width()));
            xml.writeAttribute(QStringLiteral("height"), QString::number(panel.Bounds.height()));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace qv::DashboardFile
