/*
 * Turns a dashboard between its XML form and TContents, and checks a saved dock state. Read goes
 * down the document with one stream reader shared by its helpers, each of which must leave it at
 * the end of the element it was given, because the loop above goes on from there. Damaged XML does
 * not throw: the loops stop, and Read turns the reader's error into a warning beside what was
 * gathered. DockStateIsSound is a separate step that neither Read nor Write calls, so the code
 * that hands Layout.State to a dock window has to call it first.
 */
#include "DashboardFile.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace qv::DashboardFile {

namespace {

// A missing attribute reads as empty text, which fails the conversion just as "12.5" does, so both
// give an empty result rather than 0.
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
            // The entry is not left here: its children are still read below, so that the reader
            // reaches the end of the element, and only then is the form dropped.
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
        // When the document breaks off inside an entry, the inner loop ends early and the form is
        // still kept with the sub-settings read so far.
        if (type)
            contents.Forms.push_back(std::move(form));
    });
}

void ReadLayout(QXmlStreamReader& xml, TLayout& layout)
{
    // The decoded bytes are stored as they come, with no check of their content.
    layout.State = QByteArray::fromBase64(xml.attributes().value(QLatin1String("state")).toLatin1());
    ReadChildren(xml, [&] {
        if (xml.name() == u"floating") {
            const QXmlStreamAttributes a = xml.attributes();
            const std::optional<int> x = IntAttribute(a, QLatin1String("x")), y = IntAttribute(a, QLatin1String("y")), w = IntAttribute(a, QLatin1String("width")),
                                     h = IntAttribute(a, QLatin1String("height"));
            // A panel needs all four numbers; with one missing or unreadable it is left out
            // without a warning.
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
            // Only the first element of each name counts; a repeated one falls through to the last
            // branch and is skipped, so it cannot overwrite or add to what the first one gave.
            if (xml.name() == u"dashboardsettings" && !haveSettings) {
                haveSettings = true;
                // The first child is taken as the position whatever its name, and the rest are
                // skipped. When there is no child, this call has already read the end of the
                // settings element, so nothing more may be read here.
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
                // Set before reading, so a layout element without a state or panels still gives a
                // Layout, an empty one, which differs from a file without the element.
                contents.Layout.emplace();
                ReadLayout(xml, *contents.Layout);
            } else {
                xml.skipCurrentElement();
            }
        });
    }
    // An early end of the document is also an error to the reader, so it is told apart here to get
    // its own wording, without a line number.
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
            // The setting's name becomes the attribute's name, so it must be a valid XML name; the
            // writer escapes values, not names. ReadForms takes back only "Node".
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

namespace {

// The dock window's state as its saveState writes it, read field by field: big-endian
// integers, a marker byte before each part. Anything else, or a count or a nesting past
// what a dashboard holds, is refused.
class TDockStateReader
{
public:
    explicit TDockStateReader(QByteArrayView state) : FData(state) {}

    // Works once per reader, since it moves FAt and nothing moves it back. The two parts may come
    // in either order, but a second one of the same kind is refused.
    bool Whole()
    {
        // The marker, 255, comes first and then the version number given to saveState, which is 0
        // by default; a state saved under another number is refused.
        if (Int() != VersionMarker || Int() != 0)
            return false;
        bool docks = false, toolBars = false;
        while (FOk && FAt < FData.size()) {
            const int marker = Byte();
            if (marker == DockAreasMarker && !docks) {
                docks = true;
                DockAreas();
            } else if (marker == ToolBarsMarker && !toolBars) {
                toolBars = true;
                FOk = FOk && Int() == 0; // a dashboard's dock site has no tool bars
            } else {
                return false;
            }
        }
        return FOk && FAt == FData.size();
    }

private:
    static constexpr qint32 VersionMarker = 0xff;
    static constexpr int DockAreasMarker = 0xfd, ToolBarsMarker = 0xfc;
    // SequenceMarker has the same value as ToolBarsMarker; the place in the data tells them apart,
    // as one is looked for only between parts and the other only inside an area.
    static constexpr int SequenceMarker = 0xfc, TabMarker = 0xfa, WidgetMarker = 0xfb;
    static constexpr int MostItems = 256, MostDepth = 16;

    int Byte()
    {
        // The result is an int so that -1, for no byte left, can never equal a marker. The cast to
        // unsigned char matters for the same comparison: as a signed char, 0xfd would be -3.
        if (FAt + 1 > FData.size()) {
            FOk = false;
            return -1;
        }
        return static_cast<unsigned char>(FData[FAt++]);
    }
    qint32 Int()
    {
        if (FAt + 4 > FData.size()) {
            FOk = false;
            return 0;
        }
        // Built up unsigned, highest byte first: 00 00 01 02 gives 258, and ff ff ff ff becomes -1
        // in the final cast.
        quint32 value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(FData[FAt++]);
        return static_cast<qint32>(value);
    }
    void Ints(int count)
    {
        for (int i = 0; i < count; ++i)
            Int();
    }

    void DockAreas()
    {
        const qint32 areas = Int();
        // A dock window has four sides, so there are at most 4 areas, at positions 0 to 3. The
        // loop runs only once the count has passed.
        FOk = FOk && areas >= 0 && areas <= 4;
        for (qint32 i = 0; FOk && i < areas; ++i) {
            const qint32 position = Int();
            FOk = FOk && position >= 0 && position < 4;
            Ints(2); // the area's size
            Info(0);
        }
        Ints(2 + 4); // the central widget's size, the four corners' areas
    }

    // One area or group: a sequence or a tab group of items.
    void Info(int depth)
    {
        const int kind = Byte();
        // The depth test ends the recursion: a group at depth 16 is refused here, so its items are
        // never entered, however deeply the data claims to nest.
        FOk = FOk && depth < MostDepth && (kind == SequenceMarker || kind == TabMarker);
        qint32 current = -1;
        if (FOk && kind == TabMarker)
            current = Int();
        const int orientation = Byte();
        const qint32 items = Int();
        // Orientation is Qt's horizontal (1) or vertical (2). The current tab may be -1 for none:
        // three tabs allow -1 to 2, and an empty group allows -1 or 0. A sequence keeps the -1 set
        // above and so passes.
        FOk = FOk && (orientation == 1 || orientation == 2) && items >= 0 && items <= MostItems && current >= -1 &&
              current < std::max(items, 1);
        for (qint32 i = 0; FOk && i < items; ++i) {
            const int marker = Byte();
            if (marker == WidgetMarker) {
                const qint32 bytes = Int(); // the panel's name, UTF-16
                // Qt writes a null string as length -1 and other strings as a byte count, two for
                // each UTF-16 unit: a name of 5 units takes 10 bytes. The limit of 2048 bytes is
                // 1024 units, and the name must fit in what is left before FAt moves over it.
                FOk = FOk && (bytes == -1 || (bytes >= 0 && bytes % 2 == 0 && bytes <= 2048 &&
                                              FAt + bytes <= FData.size()));
                // A length of -1 has no bytes behind it, and adding it would move FAt backwards.
                if (FOk && bytes > 0)
                    FAt += bytes;
                FOk = FOk && Byte() <= 3; // visible, floating
                Ints(4);                  // its place and size, or its bounds when floating
            } else if (marker == SequenceMarker) {
                Ints(4);
                // This item holds a whole group, which may itself be a sequence or tabs; Info
                // reads its own kind byte to tell which.
                Info(depth + 1);
            } else {
                FOk = false;
            }
        }
    }

    // A view, not a copy: the caller's bytes must outlive the reader.
    QByteArrayView FData;
    qsizetype FAt = 0;
    // Byte and Int clear it when the data runs out, the checks when a value is out of range; the
    // loops over areas and items stop on it.
    bool FOk = true;
};

} // namespace

bool DockStateIsSound(QByteArrayView State)
{
    return TDockStateReader(State).Whole();
}

} // namespace qv::DashboardFile
