#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace lumiro {

// What a file dialog asks for: its title, the type filters ("Database (*.db);;All files (*)"),
// the extension added when the user types none, a proposed file name and the start folder.
struct FileDialogRequest {
    QString title;
    QString filter;
    QString default_suffix;
    QString proposed_name;
    QString start_dir;
};

// Which answer Enter gives. No, unless what Yes does can be undone.
enum class DefaultAnswer { no, yes };

// Every message box, yes/no question and file dialog of the program goes
// through this interface, so that tests can answer them without a modal box.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void info(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text,
                            DefaultAnswer by_default = DefaultAnswer::no) = 0;
    // A box with one button per choice; the index of the one pressed, or -1
    // when the box was closed without a choice.
    virtual int choose(const QString& title, const QString& text, const QStringList& choices) = 0;
    virtual std::optional<QString> open_file(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> save_file(const FileDialogRequest& request) = 0;
    // A password typed into a box that hides it; none when the box was cancelled.
    virtual std::optional<QString> ask_password(const QString& title, const QString& text) = 0;
};

// The real boxes and dialogs, modal to the given window.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }

    void info(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text,
                    DefaultAnswer by_default = DefaultAnswer::no) override;
    int choose(const QString& title, const QString& text, const QStringList& choices) override;
    std::optional<QString> open_file(const FileDialogRequest& request) override;
    std::optional<QString> save_file(const FileDialogRequest& request) override;
    std::optional<QString> ask_password(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace lumiro
