#pragma once

#include "FileOutcome.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class StrongKeyCache;

// One image file the user selected: prepares it for the viewer, decrypting a
// protected file of either format into the view file (ViewFile.h) and asking for
// the privacy key as often as the key it holds is refused. It never writes the
// selected file.
// What the key dialog says when the key typed in it did not open the file.
QString KeyDidNotOpenNotice();

class clsKestFile
{
public:
    // messageParent becomes the parent of the message boxes the object shows.
    // keys keeps the keys derived for strongly protected ("002") files, so that a
    // session that shows many of them derives once (SessionKeys::strongKeys());
    // nullptr derives the key for each file.
    explicit clsKestFile(QWidget *messageParent = nullptr, StrongKeyCache *keys = nullptr);
    // Wipes the key held, unless a copy of it is still held elsewhere.
    ~clsKestFile();

    QImage Picture() const;
    void setPicture(const QImage &picture);
    // The key tried first on a protected file; replaced by what the user types when
    // the key dialog has to ask.
    QString PrivacyKey() const;
    void setPrivacyKey(const QString &key);
    QString FileType() const;
    void setFileType(const QString &fileType);
    QString Path() const;
    void setPath(const QString &path);
    QString Extension() const;
    void setExtension(const QString &extension);
    // The full path of the image file. Setting it derives Extension with
    // SplitFilePath; a path it cannot split (the empty one) leaves Extension as it was.
    QString filename() const;
    void setFilename(const QString &fullPath);
    QString Name() const;
    void setName(const QString &name);

    // Always false; whether the file is protected is decided where it matters, by
    // IsEncryptedFile.
    bool IsEncrypted() const;

    // Reads a JPG, GIF or BMP file (decrypting it first when protected) into Picture
    // and returns it; a null image for other types and on failure. The view file is
    // emptied afterwards in every case.
    QImage LoadImage();
    // The name of a file the viewer can show: filename itself when the file is not
    // protected, else the view file after decrypting into it. 0 on success, -1 when
    // the user cancelled the key dialog (TempFileName becomes ""), or an error number
    // (TempFileName is left as it was, a message was shown).
    int CreateTempFile(QString &TempFileName);
    // Why the last CreateTempFile or LoadImage could not prepare the image, for the
    // window to tell the user; None when it could. The results above keep their
    // meanings: a file that cannot be read still yields its own name (the viewer
    // then shows nothing), a failed decryption the view file. Among the reasons:
    // NotFound, NameNotRepresentable (a name that lost its bytes in a listing),
    // NotRegularFile (a FIFO, device or folder under the name), TooLargeToShow (an
    // image, plain or protected, longer than the viewer reads; a protected one is
    // then not decrypted), NoPlaceInMemory (the view file would be on disk: the name
    // yielded is ""), KeyRefused (the key dialog was cancelled), Damaged (cut short,
    // or a "002" file that failed authentication: nothing of it is shown),
    // NewerVersion (a protected file of a format version this build does not know:
    // no key is asked for).
    FailureReason LastFailure() const { return m_lastFailure; }

private:
    // Decrypts filename into the view file, asking for another key while the one
    // held is refused. True when the user cancelled. Sets m_lastFailure.
    bool decryptAskingForKey();
    // For a file that is not protected: why the viewer will not show it, or None.
    FailureReason plainFileFailure(FailureReason readFailure) const;
    void showFailureMessage() const;

    QPointer<QWidget> m_messageParent;
    StrongKeyCache *m_keys = nullptr;
    QString m_name;
    QString m_filename;
    QString m_extension;
    QString m_path;
    QString m_fileType;
    QString m_privacyKey;
    QImage m_picture;
    FailureReason m_lastFailure = FailureReason::None;
};

// Splits a full path at the last "/" and the last "." of the whole text, so a dot
// in a folder name counts when the file name has none ("my.pics/photo" gives the
// extension "pics/photo"), and a name whose only dot is its first character has no
// extension. Directory (with its trailing "/") and base name are trimmed of blanks
// and cut at a NUL character. drive receives the first character when the path
// holds a ":" after its first character, else "". Returns the base name, or "ERROR"
// for an empty path; the outputs are written only on success, all together.
QString SplitFilePath(const QString &fullPath, QString &directory, QString &baseName, QString &extension,
                      QString *drive = nullptr);
