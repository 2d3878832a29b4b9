/*
 * Builds the HTML description of one GenApi node. Resolve reads the properties that nodes share,
 * lets _ResolveOthers choose a reader by the principal interface type for the range or the entry
 * list, and joins the parts at the end. Failures have two levels: an exception in a type's own
 * reader costs only that part, while one among the shared properties empties the whole text.
 * GetDisplayText is static and works on names alone, without a node.
 */
#include "featurewindow/NodeInfo.h"

#include <QStringList>
#include <limits>
#include <typeinfo>

#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"
#include "translation/TranslateMap.h"

namespace {

// Both bounds are inclusive. They are held as int64_t so that 4294967295 fits in the same table as
// the negative minimums.
struct FULL_RANGE {
    int64_t Min;
    int64_t Max;
    const char* Text;
};

// An entry counts only when both bounds match exactly: 0 to 65535 gets the text, 0 to 65534 keeps
// its numbers.
const FULL_RANGE FullRanges[] = {
    {0, 65535, "Unbound unsigned 16 bits integer"},
    {-32768, 32767, "Unbound signed 16 bits integer"},
    {0, 4294967295LL, "Unbound unsigned 32 bits integer"},
    {-2147483648LL, 2147483647LL, "Unbound signed 32 bits integer"},
    {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "Unbound signed 64 bits integer"},
};

// Fixed notation with four decimals: 1e6 gives 1000000.0000, and 0.00001 shows as 0.0000.
QString Fixed4(double value) {
    return QString::number(value, 'f', 4);
}

// The node as the interface of its kind; a failed cast throws std::bad_cast.
template <class Interface>
Interface& As(GenApi::INode* node) {
    // The cast is to a reference because the pointer form would return null on a mismatch; callers
    // use the result without a check.
    return dynamic_cast<Interface&>(*node);
}

}  // namespace

QString InterfaceTypeText(GenApi::EInterfaceType type) {
    // Indexed by the enumerator's value, so the order must stay that of GenApi::EInterfaceType;
    // intfIInteger is 2 and picks the third text.
    static const char* const texts[] = {"IValue",    "IBase",    "IInteger", "IBoolean",     "ICommand",  "IFloat",
                                        "IString",   "IRegister", "ICategory", "IEnumeration", "IEnumEntry", "IPort"};
    // 11 is the last index of the table and has to grow with it.
    return type >= 0 && type <= 11 ? texts[type] : "Unknown";
}

QString NameSpaceText(GenApi::ENameSpace nameSpace) {
    return nameSpace == GenApi::Custom ? "Custom" : nameSpace == GenApi::Standard ? "Standard" : "Unknown";
}

QString VisibilityText(GenApi::EVisibility visibility) {
    static const char* const texts[] = {"Beginner", "Expert", "Guru", "Invisible"};
    // The range check comes before the lookup, so a value past Invisible (3) gives "Unknown"
    // instead of reading beyond the table.
    return visibility >= 0 && visibility <= 3 ? texts[visibility] : "Unknown";
}

QString CNodeInfo::__BodyBold(const QString& text) const {
    // The size is filled in first and the text last, so a "%1" or "%2" inside a node's text is
    // shown as it is.
    return QString("<font size = %1><b>%2</b></font>").arg(m_BodyFontSize).arg(text);
}

QString CNodeInfo::Resolve(const std::string& title) {
    try {
        const QString shownTitle =
            title.empty() ? QString::fromStdString(m_pNode->GetDisplayName().str()) : QString::fromStdString(title);
        m_Title = QString("<font size = %1><b>%2</b><br></br></font>").arg(m_TitleFontSize).arg(shownTitle);
        const QString description = QString::fromStdString(m_pNode->GetDescription().str());
        m_Description = description.isEmpty()
                            ? QString("")
                            : QString("<font size = %1>%2<br></br></font>").arg(m_BodyFontSize).arg(description);
        m_Name = __BodyBold(QString::fromStdString(m_pNode->GetName().str()));
        m_Type = __BodyBold(InterfaceTypeText(m_pNode->GetPrincipalInterfaceType()));
        m_NameSpace = __BodyBold(NameSpaceText(m_pNode->GetNameSpace()));
        m_Visibility = __BodyBold(VisibilityText(m_pNode->GetVisibility()));
        m_Streamable = __BodyBold(m_pNode->IsStreamable() ? "true" : "false");
        _ResolveOthers(m_pNode);
        // m_Range is null until a type's reader assigns it, so a command or category gets neither
        // a range nor its line breaks.
        if (!m_Range.isNull()) {
            m_Range = QString("<br></br>%1<br></br>").arg(m_Range);
        }
        QStringList affected;
        // This runs outside _ResolveOthers, so an exception here reaches the outer handler and
        // empties the whole text.
        for (const std::string& name : GetAffectedFeatureNames(m_pNode)) {
            affected << QString::fromStdString(name);
        }
        const QString affectedText = affected.isEmpty()
                                         ? QString("<br></br><br>Affected Features: N/A</br>")
                                         : "<br></br><br>Affected Features: <b>" + affected.join(", ") + "</b><br>";
        // Joined, not filled in turn: a node text holding "%5" must not take another part's place.
        m_Info = m_Title + m_Description + m_Range + "<br>Feature Name:" + m_Name + "</br><br>Type:" + m_Type +
                 "</br> <br>Name Space:" + m_NameSpace + "</br><br>Visibility:" + m_Visibility +
                 "</br> <br>Streamable:" + m_Streamable + "</br>" + m_EnumEntries + affectedText;
        return m_Info;
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
        m_Info = QString("");
        return m_Info;
    }
}

// Types without a case, such as commands, categories and registers, are no error: m_Range and
// m_EnumEntries simply stay as they were.
void CNodeInfo::_ResolveOthers(GenApi::INode* node) {
    try {
        switch (node->GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger:
            _ResolveIntegerNode(node);
            break;
        case GenApi::intfIBoolean:
            _ResolveBoolNode(node);
            break;
        case GenApi::intfIFloat:
            _ResolveFloatNode(node);
            break;
        case GenApi::intfIString:
            _ResolveStringNode(node);
            break;
        case GenApi::intfIEnumeration:
            _ResolveEnumNode(node);
            break;
        default:
            break;
        }
    } catch (const std::bad_cast& e) {
        // Has to stand before the std::exception handler: std::bad_cast derives from it and would
        // otherwise never get here.
        ZV_WARNING << e.what();
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

void CNodeInfo::_ResolveIntegerNode(GenApi::INode* node) {
    GenApi::IInteger& integer = As<GenApi::IInteger>(node);
    // All three numbers are read before m_Range is assigned, so a getter that throws leaves no
    // half-built range.
    const int64_t increment = integer.GetInc();
    const int64_t maximum = integer.GetMax();
    const int64_t minimum = integer.GetMin();
    // The L in the markers groups digits by the default locale: 65000 appears as 65,000 in an
    // English one.
    QString range = QString("Min:<b>%L1</b> Max:<b>%L2</b>").arg(minimum).arg(maximum);
    for (const FULL_RANGE& full : FullRanges) {
        if (full.Min == minimum && full.Max == maximum) {
            range = full.Text;
            break;
        }
    }
    m_Range = QString("%1<br> Increment:<b>%L2</b><br>").arg(range).arg(increment);
}

void CNodeInfo::_ResolveBoolNode(GenApi::INode* node) {
    // The result is dropped on purpose: the cast is made for the exception it throws when the node
    // is not a boolean, before the range is set.
    As<GenApi::IBoolean>(node);
    m_Range = "Min:<b>0</b> Max:<b>1</b><br> Increment:1";
}

void CNodeInfo::_ResolveFloatNode(GenApi::INode* node) {
    GenApi::IFloat& number = As<GenApi::IFloat>(node);
    const double maximum = number.GetMax();
    const double minimum = number.GetMin();
    // GetInc is asked only when the node has an increment; otherwise the limits stand alone.
    if (number.HasInc()) {
        m_Range = QString("Min:<b>%1</b> Max:<b>%2</b><br> Increment:<b>%3</b></br>")
                      .arg(Fixed4(minimum), Fixed4(maximum), Fixed4(number.GetInc()));
    } else {
        m_Range = QString("Min:<b>%1</b> Max:<b>%2</b><br>").arg(Fixed4(minimum), Fixed4(maximum));
    }
}

void CNodeInfo::_ResolveStringNode(GenApi::INode* node) {
    GenApi::IString& text = As<GenApi::IString>(node);
    m_Range = QString("Max length: %1%2%3 bytes ").arg("<b>").arg(text.GetMaxLength()).arg("</b>");
}

// Entries collect in a local string and reach m_EnumEntries only after the loop, so an exception
// halfway leaves no partial list.
void CNodeInfo::_ResolveEnumNode(GenApi::INode* node) {
    GenApi::IEnumeration& enumeration = As<GenApi::IEnumeration>(node);
    GenApi::StringList_t symbolics;
    enumeration.GetSymbolics(symbolics);
    QString entries("");
    for (const GenICam::gcstring& symbolic : symbolics) {
        GenApi::IEnumEntry* entry = enumeration.GetEntryByName(symbolic);
        if (entry == nullptr) {
            ZV_WARNING << "Failed to get INode object correpsonding to IEnumEntry object";
            continue;
        }
        const auto value = static_cast<int64_t>(entry->GetNumericValue());
        QString nameSpace("");
        QString visibility("");
        // An entry without a node is still listed with its name and value; only its name space and
        // visibility stay blank.
        if (GenApi::INode* entryNode = entry->GetNode()) {
            nameSpace = NameSpaceText(entryNode->GetNameSpace());
            visibility = VisibilityText(entryNode->GetVisibility());
        } else {
            ZV_WARNING << "Failed to get INode object correpsonding to IEnumEntry object";
        }
        const QString name = QString::fromStdString(symbolic.str());
        // The hexadecimal form shows the 64 bit pattern: 16 gives 16(0x10), and -1 gives
        // -1(0xffffffffffffffff).
        const QString line = "<br>Enum Entry Name:<b>" + name + "</b></br><br>Enum Entry Value:<b>" + QString::number(value) + "(0x" +
                             QString::number(static_cast<quint64>(value), 16) + ")</b></br><br>Name Space:<b>" +
                             nameSpace + "</b></br><br>Visibility:<b>" + visibility + "</b></br>";
        entries += "<br></br><br><b>" + name + "</b></br><br></br>" + line;
    }
    m_EnumEntries = entries;
}

// The translation is looked up by feature name, not display name; languages other than 1 return
// before the table is touched.
QString CNodeInfo::GetDisplayText(const std::string& featureName, const QString& displayName, int language) {
    if (language != 1) {
        return displayName;
    }
    const std::string chinese = CTranslateMap::GetInstance().TransToSimplifiedChinese(featureName);
    return chinese.empty() ? displayName : QString::fromStdString(chinese);
}
