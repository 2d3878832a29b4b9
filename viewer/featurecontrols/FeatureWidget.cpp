/*
 * Ties an editor widget to one GenApi node and keeps the two in step. Init lets the derived class
 * fill its widget from the node, registers a node callback and starts a timer; the callback only
 * raises a flag, and the timer's slot turns that flag into OnNodeCallback. The other way round, a
 * derived slot passes the user's value through _TakeGuiValue and writes it inside _WriteToNode,
 * which reports the outcome as a signal. The free functions judge features by name, find features
 * that share inputs and turn exceptions into text for the user.
 */
#include "featurecontrols/FeatureWidget.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <mutex>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <new>

#include "TLClassMain/ZvException.h"
#include "TLClassXML/PortHint.h"
#include "featurecontrols/StepIntegerSlider.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

// The timer is a child of the editor, so Qt deletes it. It is started only at the end of Init, so
// the refresh slot does not run earlier.
CFeatureWidget::CFeatureWidget(QWidget* parent) : QWidget(parent) {
    m_pTimer = new QTimer(this);
    connect(m_pTimer, SIGNAL(timeout()), this, SLOT(__SlotUpdateNodeValue()));
}

// The registered callback points at this object, so it has to be gone before the members it uses
// are destroyed.
CFeatureWidget::~CFeatureWidget() {
    __Uninit();
}

// A refused node does not stop the later steps: the callback is registered and the timer runs all
// the same, and false goes to the caller. Deleting the editor undoes both through __Uninit.
bool CFeatureWidget::Init(GenApi::INode* node, QString& errorText) {
    try {
        // m_Bound is still false here, so whatever filling the inner widget emits writes nothing.
        m_Bound = _DoSetFeatureNode(node, errorText);
        if (node != nullptr) {
            // The handle is the only means of removing the callback again; __Uninit takes 0 to
            // mean that nothing was registered.
            m_CallbackHandle = GenApi::Register(node, *this, &CFeatureWidget::__NodeCallback, GenApi::cbPostInsideLock);
        }
        m_pNode = node;
        // The search is recursive, so the line edit inside a spin box gets the filter too. Widgets
        // created after this loop are not covered.
        for (QWidget* inner : findChildren<QWidget*>()) {
            inner->installEventFilter(this);
            // The wheel that passes over the tree is no request for the keyboard focus.
            if (inner->focusPolicy() == Qt::WheelFocus) {
                // StrongFocus still takes the focus by Tab and by click; only the wheel loses that
                // power.
                inner->setFocusPolicy(Qt::StrongFocus);
            }
        }
        // Changes that arrive between two ticks collapse into one refresh, however often the node
        // fires.
        m_pTimer->start(200);
        return m_Bound;
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
        return false;
    }
}

// Reached only when a derived editor does not override it; the logged refusal makes Init return
// false.
bool CFeatureWidget::_DoSetFeatureNode(GenApi::INode*, QString&) {
    LogInvalidVirtualCall(InitErrorLogPath(), "featurecontrols\\FeatureWidget", 113, "CFeatureWidget::_DoSetFeatureNode");
    return false;
}

// A tooltip request counts as handled here and does not reach QWidget's own handling.
bool CFeatureWidget::event(QEvent* event) {
    if (event == nullptr || event->type() == QEvent::ToolTip) {
        return true;
    }
    return QWidget::event(event);
}

// Descendants count as well, because the focus normally sits in an inner control such as a line
// edit and not in the editor itself.
bool CFeatureWidget::HoldsKeyboardFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == this || isAncestorOf(focus));
}

bool CFeatureWidget::FocusFirstInnerWidget() {
    for (QWidget* inner : findChildren<QWidget*>()) {
        // isVisibleTo asks whether the child would show once the editor does, so this also works
        // before the editor is on screen.
        if ((inner->focusPolicy() & Qt::TabFocus) && inner->isEnabled() && inner->isVisibleTo(this)) {
            inner->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

namespace {

// A double-click steps nothing: its first press did all one click does. A text field still
// selects a word with it, and the slider drops the track click it held back.
bool TakesDoubleClick(QObject* watched) {
    return qobject_cast<QLineEdit*>(watched) != nullptr || qobject_cast<CSlider*>(watched) != nullptr;
}

}  // namespace

bool CFeatureWidget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Set once and not cleared again: it only tells the double-click that opened the editor
        // from those made inside it later.
        m_PressedInside = true;
        break;
    case QEvent::MouseButtonDblClick:
        // Without a press inside, its first press went to the tree, which opened this editor.
        if (!m_PressedInside || !TakesDoubleClick(watched)) {
            return true;
        }
        break;
    case QEvent::Wheel:
        // Without the keyboard focus the wheel scrolls the tree: ignored, it goes on to the parents.
        if (!HoldsKeyboardFocus()) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool CFeatureWidget::_FilterCommand(CFeatureInfo& info) {
    emit SigFilterCommand(info);
    // With no receiver connected the record comes back as it went in, so handled keeps the value
    // the caller gave it.
    return info.handled;
}

bool CFeatureWidget::_SetInnerWidget(QWidget* inner) {
    auto* layout = new (std::nothrow) QHBoxLayout;
    if (layout == nullptr) {
        return false;
    }
    layout->addWidget(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    // From here on the editor owns the layout, which needs no delete of its own.
    setLayout(layout);
    return true;
}

// A constructor has no return value, so each failure goes into the process-wide construct state,
// which the factory reads afterwards. SIGNAL and SLOT names are matched only at run time, hence
// the test of connect's result.
void CFeatureWidget::_BuildInnerWidget(QWidget* inner, const char* signal, const char* slot, const char* connectWarning,
                                       const QString& failureText) {
    if (inner == nullptr || !_SetInnerWidget(inner)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(failureText);
    } else if (!connect(inner, signal, this, slot)) {
        ZV_WARNING << connectWarning;
        FailConstruction(failureText);
    }
}

void CFeatureWidget::_RefuseNode(QString& errorText, const QString& text) {
    errorText = text;
    ZV_WARNING << errorText;
}

// Only the node stored by Init is accepted, since the callback registration belongs to that one. A
// failed refresh is just logged, as no caller waits for its text.
void CFeatureWidget::_Rebind(GenApi::INode* node) {
    if (node != m_pNode) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    QString errorText;
    if (!_DoSetFeatureNode(node, errorText)) {
        ZV_WARNING << "Failed to update the feature widget";
    }
}

bool CFeatureWidget::_TakeGuiValue(const QVariant& value) {
    if (!m_Bound) {
        return false;
    }
    m_GuiValue = value;
    // The only place that sets this mark; SetGuiValue, which bindings use, stores a value without
    // it.
    m_UserValue = true;
    return true;
}

// Nothing thrown by the write may leave this method: it is called from slots, and Qt does not
// support exceptions passing through signal delivery.
void CFeatureWidget::_WriteToNode(const std::function<void()>& write) {
    CPortHint::Clear();  // a hint with the success below is this write's own
    try {
        write();
        emit SigWriteSuccess(m_pNode);
    } catch (...) {
        _EmitCurrentWriteFailure();
    }
}

void CFeatureWidget::_EmitCurrentWriteFailure() {
    QString full;
    const QString text = DescribeCurrentException(&full);
    ZV_WARNING << full;
    emit SigWriteFailed(m_pNode, text);
}

// The callback may run in another thread than the GUI, so the flag is shared under m_Mutex with
// the timer's slot.
void CFeatureWidget::__NodeCallback(GenApi::INode*) {
    // GenApi holds the node map's lock here: touch nothing but the flag.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_NodeChanged = true;
}

void CFeatureWidget::__SlotUpdateNodeValue() {
    {
        // The inner block frees the mutex before OnNodeCallback. A refresh reads the node and may
        // need the node map's lock; if it kept m_Mutex meanwhile, a callback holding that lock and
        // waiting for m_Mutex would deadlock with it.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_NodeChanged) {
            return;
        }
    }
    OnNodeCallback(m_pNode);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_NodeChanged = false;
}

void CFeatureWidget::__Uninit() {
    try {
        m_pTimer->stop();
        if (m_CallbackHandle != 0) {
            GenApi::Deregister(m_CallbackHandle);
            // Zeroed so that a second call does not deregister the same handle twice.
            m_CallbackHandle = 0;
        }
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

namespace {

bool UpperContains(std::string name, const std::vector<const char*>& keys) {
    // The name is a copy, changed in place. The unsigned char parameter matters because toupper is
    // undefined for negative values. "GevCurrentIPAddress" becomes "GEVCURRENTIPADDRESS", which
    // contains "IPADDRESS".
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return name.find(key) != std::string::npos; });
}

}  // namespace

// A producer's failure travels as "{code}{function:line[n]}{category:message}", the category
// being "TLError", "TL Error" or "USB3 Vision Error" by producer: the user reads the message.
QString WithoutProducerFrame(const QString& text) {
    // "{-5}{Open:line[42]}{TLError:Device lost}" becomes "Device lost". The greedy group runs to
    // the last closing brace, so a message with braces of its own stays whole. Text without such a
    // frame is returned unchanged.
    static const QRegularExpression frame(R"(\{-?\d+\}\{[^{}]*:line\[\d+\]\}\{[^{}:]*:(.*)\})");
    QString shown = text;
    return shown.replace(frame, "\\1");
}

QString ProducerHintText(const QString& text) {
    static const QRegularExpression mtu(R"(The packet size (\d+) is larger than the MTU (\d+) of the host adapter)");
    const QRegularExpressionMatch match = mtu.match(text);
    if (!match.hasMatch()) {
        return WithoutProducerFrame(text);
    }
    // For a packet size of 9000 and an MTU of 1500, %1 becomes 9000 and both places of %2 become
    // 1500.
    return QObject::tr("The packet size %1 is larger than the MTU %2 of the host adapter: such packets arrive only as "
                       "IP fragments, or never. Set GevSCPSPacketSize to %2 or less, or raise the adapter's MTU.")
        .arg(match.captured(1), match.captured(2));
}

bool IsIPFeatureName(const std::string& name) {
    return UpperContains(name, {"IPADDRESS", "SUBNETMASK", "GATEWAY"});
}

bool IsMACFeatureName(const std::string& name) {
    return UpperContains(name, {"MACADDRESS"});
}

// Goes one level down to the nodes this one reads, then up to the features built on them. If A and
// B both read R, asking for A finds A and B above R and returns B. The node must not be null, and
// a feature sharing two children with it is listed twice.
GenApi::NodeList_t GetAffectedFeatures(GenApi::INode* node) {
    GenApi::NodeList_t affected;
    GenApi::NodeList_t children;
    node->GetChildren(children, GenApi::ctReadingChildren);
    const GenApi::gcstring ownName = node->GetName();
    for (GenApi::INode* child : children) {
        if (child == nullptr) {
            continue;
        }
        GenApi::NodeList_t parents;
        child->GetChildren(parents, GenApi::ctParentNodes);
        for (GenApi::INode* parent : parents) {
            // Guru is the highest level shown to users, so the comparison drops Invisible nodes.
            // Categories are dropped because they group features and hold no value.
            if (parent != nullptr && parent->GetVisibility() <= GenApi::Guru && parent->IsFeature() &&
                parent->GetPrincipalInterfaceType() != GenApi::intfICategory && parent->GetName() != ownName) {
                affected.push_back(parent);
            }
        }
    }
    return affected;
}

std::vector<std::string> GetAffectedFeatureNames(GenApi::INode* node) {
    std::vector<std::string> names;
    for (GenApi::INode* feature : GetAffectedFeatures(node)) {
        names.push_back(feature->GetName().c_str());
    }
    return names;
}

QString DescribeCurrentException(QString* fullText) {
    QString full;
    QString shown;
    try {
        // Rethrows the exception in flight so that the clauses below can sort it by type. Outside
        // a catch block this would end the program.
        throw;
    } catch (const GenICam::GenericException& e) {
        // This clause has to stand before std::exception, from which GenericException derives, or
        // the shorter description would be lost.
        full = e.what();
        shown = QString::fromLatin1(e.GetDescription());
    } catch (const CZvException& e) {
        full = e.what();
        shown = QString::fromStdString(e.GetDescription());
    } catch (const std::exception& e) {
        full = shown = e.what();
    } catch (...) {
        full = shown = QObject::tr("Unknown exception");
    }
    if (fullText != nullptr) {
        *fullText = full;
    }
    // Only the shown text loses the producer's frame; the full text keeps code and source position
    // for the log.
    return WithoutProducerFrame(shown);
}

// The flag outlives the failed constructor, so CFeatureWidgetFactory::CreateWidget reads it after
// building an editor and then resets it.
void FailConstruction(const QString& text) {
    MainSpace::SetConstructSuccess(false);
    MainSpace::SetConstructErrorText(text);
}
