/*
 * Keeps two key prompts and one frame in function-local statics and sends each key request to one
 * prompt: one set by setKeyPrompt takes over from the program's own.
 */
#include "KeyPrompt.h"

#include <utility>

namespace {

KeyPrompt &installedPrompt()
{
    static KeyPrompt prompt;
    return prompt;
}

KeyPrompt &programPrompt()
{
    static KeyPrompt prompt;
    return prompt;
}

KeyPromptFrame &programFrame()
{
    static KeyPromptFrame frame;
    return frame;
}

} // namespace

int PromptForKey(QString &key, const KeyRequest &request)
{
    const KeyPrompt &prompt = installedPrompt() ? installedPrompt() : programPrompt();
    // With neither prompt set, the key is emptied and the request reports a cancel.
    if (!prompt) {
        key.clear();
        return kKeyCancelled;
    }
    const auto ask = [&] { return prompt(key, request); };
    // The program's frame, when set, wraps whichever prompt was chosen, the installed one
    // included.
    return programFrame() ? programFrame()(ask) : ask();
}

int PromptForKey(QString &key, bool doubleEntry, NewKeyText allowed)
{
    KeyRequest request;
    request.doubleEntry = doubleEntry;
    request.allowed = allowed;
    return PromptForKey(key, request);
}

void setKeyPrompt(KeyPrompt prompt)
{
    installedPrompt() = std::move(prompt);
}

void setProgramKeyPrompt(KeyPrompt prompt, KeyPromptFrame frame)
{
    programPrompt() = std::move(prompt);
    programFrame() = std::move(frame);
}
