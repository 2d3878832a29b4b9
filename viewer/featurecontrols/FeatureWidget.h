// The base of every node editor of the feature tree: binding to one node, the value the editor
// holds, a node callback that only marks a change and a 200 ms timer that refreshes from it.
#pragma once

#include <GenApi/GenApi.h>

#include <mutex>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QTimer;

// The record a command editor offers to its owners before it executes the command.
struct CFeatureInfo {
    std::string FeatureName;
    bool handled = false;
};

class CFeatureWidget : public QWidget {
    Q_OBJECT
public:
    explicit CFeatureWidget(QWidget* parent = nullptr);
    ~CFeatureWidget() override;

    bool Init(GenApi::INode* node, QString& errorText);
    QVariant GetGuiValue() const { return m_GuiValue; }
    // Whether the user gave the editor a value since it was bound; an editor merely opened
    // and closed has nothing to write.
    bool HasUserValue() const { return m_UserValue; }
    // Whether the keyboard focus lies in the editor; only then do the wheel and the keys change it.
    bool HoldsKeyboardFocus() const;
    // Gives the keyboard focus to the first inner widget that takes it; false when none does.
    bool FocusFirstInnerWidget();

    virtual void _DoCommitGuiValue() {}
    virtual void OnNodeCallback(GenApi::INode* node) { (void)node; }

signals:
    void SigWriteFailed(const GenApi::INode* node, QString text);
    void SigWriteSuccess(const GenApi::INode* node);
    // Receivers must be connected directly: the handled flag is read when the emission returns.
    void SigFilterCommand(CFeatureInfo& info);

protected:
    virtual bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText);
    bool event(QEvent* event) override;
    // A double-click on the inner widgets steps nothing, and the wheel only with the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool _FilterCommand(CFeatureInfo& info);
    bool IsBound() const { return m_Bound; }
    GenApi::INode* GetNode() const { return m_pNode; }
    void SetGuiValue(const QVariant& value) { m_GuiValue = value; }
    // Lays the one inner widget out alone, without margins; false when the layout is missing.
    bool _SetInnerWidget(QWidget* inner);
    // Construction: lays the inner widget out and connects its signal to the editor's slot; a
    // missing widget or layout, or a failed connection, is the editor's construction failure.
    void _BuildInnerWidget(QWidget* inner, const char* signal, const char* slot, const char* connectWarning,
                           const QString& failureText);
    // Binding's first steps: a missing node, or one of another kind, gives null and the error text.
    template <class Interface>
    Interface* _CastNode(GenApi::INode* node, QString& errorText, const QString& wrongKindText) {
        if (node == nullptr) {
            _RefuseNode(errorText, tr("Invalid Parameter"));
            return nullptr;
        }
        auto* typed = dynamic_cast<Interface*>(node);
        if (typed == nullptr) {
            _RefuseNode(errorText, wrongKindText);
        }
        return typed;
    }
    static void _RefuseNode(QString& errorText, const QString& text);
    // Refresh of the pick editors: bind again to the same node, writing nothing.
    void _Rebind(GenApi::INode* node);
    // A write path's first step: false while unbound, else the value becomes the GUI value,
    // taken from the user.
    bool _TakeGuiValue(const QVariant& value);
    // Runs the editor's own write and reports it: SigWriteSuccess, or SigWriteFailed with the
    // description of what GenApi or the camera threw.
    void _WriteToNode(const std::function<void()>& write);
    // Inside a catch block of a write path: warning and SigWriteFailed with the description.
    void _EmitCurrentWriteFailure();

private slots:
    void __SlotUpdateNodeValue();

private:
    void __NodeCallback(GenApi::INode* node);
    void __Uninit();

    QVariant m_GuiValue;
    bool m_Bound = false;
    bool m_UserValue = false;
    GenApi::CallbackHandleType m_CallbackHandle = 0;
    GenApi::INode* m_pNode = nullptr;
    QTimer* m_pTimer = nullptr;
    bool m_NodeChanged = false;
    bool m_PressedInside = false;
    std::mutex m_Mutex;
};

bool IsIPFeatureName(const std::string& name);
bool IsMACFeatureName(const std::string& name);
GenApi::NodeList_t GetAffectedFeatures(GenApi::INode* node);
std::vector<std::string> GetAffectedFeatureNames(GenApi::INode* node);

// A producer's failure as the user reads it: its message without the code and source position.
QString WithoutProducerFrame(const QString& text);
// A producer's hint after a successful call in the viewer's words, with what to do, where the
// viewer knows it (the GigE producer's packet size above the adapter's MTU); else its message.
QString ProducerHintText(const QString& text);

// Inside a catch block: the text a user is shown for the exception in flight (the description
// of a GenICam or client-library error, what() of another standard exception, else "Unknown
// exception"); fullText receives the text for the log.
QString DescribeCurrentException(QString* fullText = nullptr);

// Reports a constructor's failure through the process-wide construct flag and text.
void FailConstruction(const QString& text);

// Ends a binding or write function: the exception in flight becomes the error text, logged.
#define ZV_CATCH_AS_ERROR_TEXT(errorText)                \
    catch (...) {                                        \
        QString fullText_;                               \
        errorText = DescribeCurrentException(&fullText_); \
        ZV_WARNING << fullText_;                         \
        return false;                                    \
    }
