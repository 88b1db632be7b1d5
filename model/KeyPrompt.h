#pragma once

#include <QString>
#include <functional>

// What a new key, asked for twice to lock, may be made of. The compatible format
// takes the key through a single-byte code page, so a key with any other character
// is refused there; the strong format takes the typed text as it is.
enum class NewKeyText { CodePage, AnyText };

// One request for a privacy key: how it is asked, and the lines the dialog shows
// above the key boxes (each left out when empty).
struct KeyRequest {
    // Twice, both entries matching (to lock), or once.
    bool doubleEntry = false;
    NewKeyText allowed = NewKeyText::CodePage;
    // What the key is for: what is being locked, and in which format.
    QString subject;
    // About the key itself: the last one typed did not open the file, or the key
    // filled in is the session's.
    QString notice;
};

// The results of a request, as frmPrivacyKeyDialog::GetKey gives them.
inline constexpr int kKeyGiven = 0;
inline constexpr int kKeyCancelled = 2;

// Every request for a privacy key goes through here, so tests can answer it.
// A prompt behaves like frmPrivacyKeyDialog::GetKey: key is the pre-fill and
// receives the answer ("" on cancel); the result is kKeyGiven for a key given,
// kKeyCancelled for cancel. request is what the dialog would show.
using KeyPrompt = std::function<int(QString &key, const KeyRequest &request)>;

// Every request goes to the prompt installed by setKeyPrompt (tests), else to the
// program's own (setProgramKeyPrompt: the key dialog, installed by the window, as
// this layer knows no dialogs); with neither, the request is cancelled.
int PromptForKey(QString &key, const KeyRequest &request);
// The same with nothing to say beside the question.
int PromptForKey(QString &key, bool doubleEntry, NewKeyText allowed = NewKeyText::CodePage);
// Installs a prompt; an empty one gives the requests back to the program's own.
void setKeyPrompt(KeyPrompt prompt);
// Installs the program's own prompt, and what the program does around every request,
// whichever prompt answers it (lifting the hourglass while the person is asked).
using KeyPromptFrame = std::function<int(const std::function<int()> &ask)>;
void setProgramKeyPrompt(KeyPrompt prompt, KeyPromptFrame frame = {});
