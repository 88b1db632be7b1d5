#pragma once

// What the main window's tests share: answering key requests and message boxes,
// keeping the run's settings and view file away from the user's, and opening the
// window and clicking a file the way a user does.

#include "FileListBox.h"
#include "KeyPrompt.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace mainwindow_test {

inline const QString kCancel = QStringLiteral("<cancel>");

// Answers key requests from a script (kCancel cancels; an exhausted script
// cancels too) and records what each request offered.
class ScriptedPrompt
{
public:
    explicit ScriptedPrompt(QStringList answers = {}) : m_answers(std::move(answers))
    {
        setKeyPrompt([this](QString &key, bool doubleEntry) {
            prefills << key;
            doubleEntries << doubleEntry;
            if (onRequest)
                onRequest();
            const QString answer = m_answers.isEmpty() ? kCancel : m_answers.takeFirst();
            if (answer == kCancel) {
                key.clear();
                return 2;
            }
            key = answer;
            return 0;
        });
    }
    ~ScriptedPrompt() { setKeyPrompt({}); }
    ScriptedPrompt(const ScriptedPrompt &) = delete;
    ScriptedPrompt &operator=(const ScriptedPrompt &) = delete;

    void answerNext(const QStringList &answers) { m_answers = answers; }
    void forget()
    {
        prefills.clear();
        doubleEntries.clear();
    }

    QStringList prefills;
    QList<bool> doubleEntries;
    // Runs at every request, before it is answered.
    std::function<void()> onRequest;

private:
    QStringList m_answers;
};

// Answers every message box that comes up while it lives, with the button given
// (OK unless told otherwise), and keeps their titles and texts.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            titles << box->windowTitle();
            texts << box->text();
            buttons << box->standardButtons();
            if (beforeAnswer)
                beforeAnswer(box);
            if (QAbstractButton *button = box->button(m_answer))
                button->click();
            else
                box->accept();
        });
        m_timer.start(20);
    }
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::StandardButtons> buttons;
    // Runs while the box is up, before it is answered.
    std::function<void(QMessageBox *)> beforeAnswer;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Settings go to a configuration folder of the run's own, and the view file, where
// it is not in memory, to a runtime folder of its own (mode 0700, as Qt wants it).
inline void isolateUserFolders(const QTemporaryDir &config, const QTemporaryDir &runtime)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

// A shown, active window.
inline std::unique_ptr<frmMain> openMainWindow()
{
    auto window = std::make_unique<frmMain>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

inline FileListBox *fileList(frmMain &window)
{
    return window.findChild<FileListBox *>("File1");
}

// A left click on the named file of the list.
inline void clickFile(frmMain &window, const QString &name)
{
    FileListBox *files = fileList(window);
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    files->scrollToItem(found.first());
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
}

} // namespace mainwindow_test
