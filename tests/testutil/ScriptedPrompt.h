#pragma once

// Answers privacy key requests from a script instead of the key dialog.

#include "KeyPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace testutil {

// An answer that cancels the request.
inline const QString kCancel = QStringLiteral("<cancel>");
// An answer that gives no key and is no cancel either: result 1, which no dialog
// gives but a caller must still not take for a key.
inline const QString kNeitherKeyNorCancel = QStringLiteral("<result 1>");

// Answers key requests while it lives, one answer from the script each (kCancel
// cancels; an exhausted script cancels too, so a test that asks too often still
// ends), and records what each request offered. Afterwards requests go to the
// real dialog again.
class ScriptedPrompt
{
public:
    explicit ScriptedPrompt(QStringList answers = {}) : m_answers(std::move(answers))
    {
        setKeyPrompt([this](QString &key, const KeyRequest &request) {
            prefills << key;
            doubleEntries << request.doubleEntry;
            subjects << request.subject;
            notices << request.notice;
            if (onRequest)
                onRequest();
            const QString answer = m_answers.isEmpty() ? kCancel : m_answers.takeFirst();
            if (answer == kCancel) {
                key.clear();
                return 2;
            }
            if (answer == kNeitherKeyNorCancel) {
                key.clear();
                return 1;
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
        subjects.clear();
        notices.clear();
    }

    // The key each request offered, and whether it asked for the key twice.
    QStringList prefills;
    QList<bool> doubleEntries;
    // The lines each request asked the dialog to show above the key boxes.
    QStringList subjects;
    QStringList notices;
    // Runs at every request, before it is answered.
    std::function<void()> onRequest;

private:
    QStringList m_answers;
};

} // namespace testutil
