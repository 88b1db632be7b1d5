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

// Answers key requests while it lives, one answer from the script each (kCancel
// cancels; an exhausted script cancels too, so a test that asks too often still
// ends), and records what each request offered. Afterwards requests go to the
// real dialog again.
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

    // The key each request offered, and whether it asked for the key twice.
    QStringList prefills;
    QList<bool> doubleEntries;
    // Runs at every request, before it is answered.
    std::function<void()> onRequest;

private:
    QStringList m_answers;
};

} // namespace testutil
