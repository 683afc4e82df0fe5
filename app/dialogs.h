// Every message box and the file dialog go through this interface, so that tests can
// answer for the operator and read what was shown. UI thread only; owned by FlasherApp.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // The answer a question gives to Enter, and the button that has the focus when it opens (so
    // that Space gives it too).
    enum class Default { yes, no };
    // True when the operator answers Yes.
    virtual bool ask_yes_no(const QString& title, const QString& text, Default default_answer) = 0;
    // True when the operator answers OK.
    virtual bool ask_ok_cancel(const QString& title, const QString& text) = 0;
    // The chosen path, or empty when the operator cancels. `filters` in Qt's form,
    // the first one selected.
    virtual QString open_file(const QString& title, const QStringList& filters) = 0;
};

// The toolkit's own modal boxes and file dialog, over `parent`.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text, Default default_answer) override;
    bool ask_ok_cancel(const QString& title, const QString& text) override;
    QString open_file(const QString& title, const QStringList& filters) override;

private:
    QWidget* parent_;
};
