// Decoding ahead: the images next to the one on show are decoded on worker threads
// and kept in memory, so that going to one of them shows it without decoding; a
// large image that is not kept is decoded off the window's thread, so the window
// stays responsive meanwhile. Nothing here asks for a key or shows a message: that
// stays with choosing a file (frmMain_Browse.cpp).

#include "frmMain.h"

#include "DecodeService.h"
#include "FileAccess.h"
#include "DecodedImageCache.h"
#include "EncodedImage.h"
#include "FileIdentity.h"
#include "FileListBox.h"
#include "ImageDisplay.h"
#include "ImageZoom.h"
#include "LockOutcomeText.h"
#include "MemoryDecryption.h"
#include "Prefetcher.h"
#include "SessionKeys.h"
#include "StrongFormat.h"
#include "ViewFile.h"
#include "modCrypto.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThread>

#include <utility>

namespace {

// A file whose format can hold frames to play: its bytes may be needed to play it.
bool MayPlayFrames(const QByteArray &bytes)
{
    QByteArray data = bytes; // shared; QBuffer wants a non-const array
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).supportsAnimation();
}

// Overwrites bytes of a decrypted file unless someone else still holds them (who
// then does it), and lets go of them.
void DropPlainBytes(QByteArray &bytes)
{
    if (bytes.isDetached())
        bytes.fill('\0');
    bytes = QByteArray();
}

// How a protected file's key is used: a "002" file needs its strong key, which the
// session's cache holds once it was derived for the file's salt (a click on it, or
// on a file locked in the same job).
struct KeyUse
{
    bool strong = false;
    StrongKey derived; // cleared when not derived yet
};

KeyUse keyUseOf(const QString &path, const QString &text, const StrongKeyCache &keys)
{
    KeyUse use;
    QByteArray header;
    FailureReason reason = FailureReason::None;
    const FileDescriptor fd = openRegularFile(path, &reason);
    if (!fd || !readAt(fd.get(), 0, kHeaderSize, &header, &reason)
        || ProtectedVersionOf(header) != ProtectedVersion::Strong) {
        return use;
    }
    use.strong = true;
    StrongHeader parsed;
    if (ParseStrongHeader(header, &parsed) == StrongStatus::Ok)
        use.derived = keys.cached(text, parsed.kdf);
    return use;
}

} // namespace

std::optional<StrongHeader> frmMain::StrongHeaderOf(const QString &path)
{
    QByteArray header;
    FailureReason reason = FailureReason::None;
    const FileDescriptor fd = openRegularFile(path, &reason);
    StrongHeader parsed;
    if (!fd || !readAt(fd.get(), 0, kHeaderSize, &header, &reason)
        || ProtectedVersionOf(header) != ProtectedVersion::Strong
        || ParseStrongHeader(header, &parsed) != StrongStatus::Ok)
        return std::nullopt;
    return parsed;
}

void frmMain::ConnectAhead()
{
    // A file may ask for seconds of work and a gigabyte of memory per key check: the
    // person is asked first, on this thread. Elsewhere (a folder job's worker) such a
    // file is passed over, and the job's summary says why.
    m_keys.strongKeys().setSlowCheck([this](const StrongLimits &limits) {
        return QThread::currentThread() == thread() && ConfirmSlowKeyCheck(limits);
    });
    m_imageCache = std::make_unique<DecodedImageCache>(qint64(m_cacheMiB) << 20);
    m_decoder = std::make_unique<DecodeService>();
    Prefetcher::Source source;
    source.isProtected = [](const QString &path) { return IsEncryptedFile(path); };
    source.readerFor = [this](const QString &path, const std::optional<QString> &given) {
        return ProtectedReaderFor(path, given);
    };
    source.keyIdentityAtHand = [this] {
        const std::optional<QString> key = KeyAtHand();
        return key ? m_keys.identityOf(*key) : QByteArray();
    };
    // Connected to the decoder first, it keeps each result before the window shows it.
    m_prefetcher = std::make_unique<Prefetcher>(*m_imageCache, *m_decoder, std::move(source));
    connect(m_decoder.get(), &DecodeService::decoded, this, &frmMain::ShowDecodeResult);
    connect(IV, &ImageDisplay::detailWanted, this, &frmMain::FetchDetail);
    IV->setDetailOnRequest(true);
}

void frmMain::setCacheMiB(int mebibytes)
{
    if (mebibytes <= 0)
        return;
    m_cacheMiB = mebibytes;
    SetCacheBudget();
}

void frmMain::SetCacheBudget()
{
    m_imageCache->setBudget(qint64(m_cacheMiB) << 20);
}

std::optional<QString> frmMain::KeyAtHand() const
{
    if (QString session = SessionKey(); !session.isEmpty())
        return session;
    return std::nullopt;
}

QString frmMain::ShownKey() const
{
    return m_keys.showingKeyText();
}

Prefetcher::ProtectedAccess frmMain::ProtectedReaderFor(const QString &path,
                                                        const std::optional<QString> &given) const
{
    const std::optional<QString> key = given ? given : KeyAtHand();
    if (!key || key->isEmpty())
        return {};
    // Deriving a strong key takes a third of a second and 128 MiB: never on this
    // thread for a file nobody asked for, and not on a worker beside the decodes
    // either. Such a neighbour waits until a click derived its key. A key given
    // for the file on show is derived by the worker if need be.
    KeyUse use = keyUseOf(path, *key, m_keys.strongKeys());
    // Outside a session the derived keys live for one command and are wiped at its
    // end, whoever still holds them: only a session's keys are lent to workers, and
    // the session's end stops those workers before it wipes them.
    if (m_privacyMode != 1)
        use.derived = StrongKey();
    if (use.strong && use.derived.isCleared() && !given)
        return {};
    Prefetcher::ProtectedAccess access;
    access.keyIdentity = m_keys.identityOf(*key);
    access.read = [path, text = *key, derived = use.derived](qint64 length) {
        return DecryptToMemory(path, text, nullptr, derived, length, &DecodeService::stopRequested);
    };
    return access;
}

bool frmMain::ShowFromMemory(const QString &path, const QString &firstKey)
{
    const FileIdentity identity = FileIdentity::of(path);
    if (!identity.isValid())
        return false;
    // An image of a protected file is kept with the name of the key that opened it,
    // and found only by the same key: with any other key the file is opened as
    // usual, trying the key and asking for one that opens it.
    const std::optional<DecodedImageCache::Entry> kept =
        m_imageCache->find(path, identity, IV->nextImageTarget(), m_keys.identityOf(firstKey));
    if (!kept)
        return false;
    IV->showDecoded(path, kept->image, kept->fullSize);
    IV->setZoomCode(m_zoomMode);
    m_shownSource = path;
    if (kept->isProtected)
        m_keys.setShowingKeyText(firstKey);
    emit imageOnShow(path);
    return true;
}

void frmMain::ShowPrepared(const QString &path, const QString &displayable, bool isProtected)
{
    const QByteArray keyIdentity = isProtected ? m_keys.identityOf(ShownKey()) : QByteArray();
    const DecodeTarget target = IV->nextImageTarget();
    m_shownSource = path;
    DropPlainBytes(m_awaitedBytes);
    const QSize size = QImageReader(displayable).size();
    if (!size.isValid() || qint64(size.width()) * size.height() <= m_pixelsShownAtOnce) {
        IV->showFile(displayable);
        IV->setZoomCode(m_zoomMode);
        const QImage image = IV->decodedImage();
        if (!image.isNull())
            m_imageCache->insert({path, FileIdentity::of(path), image, IV->imageSize(), isProtected, keyIdentity});
        if (IV->hasImage())
            emit imageOnShow(path);
        return;
    }
    DecodeJob job;
    job.path = path;
    job.identity = FileIdentity::of(path);
    job.target = target;
    job.isProtected = isProtected;
    job.keyIdentity = keyIdentity;
    if (isProtected) {
        // The view file is emptied as soon as this returns, so its plain bytes go to
        // the worker: the in-memory view file itself, mapped and without a copy (it is
        // emptied when the decode is done), or else a copy in memory, wiped after the
        // decode.
        std::shared_ptr<const QByteArray> taken = ViewFile::takeInMemory();
        if (taken && !MayPlayFrames(*taken)) {
            job.heldBytes = std::make_shared<std::shared_ptr<const QByteArray>>(std::move(taken));
        } else {
            QByteArray plain;
            if (taken) {
                plain = QByteArray(taken->constData(), taken->size());
                taken.reset();
            } else if (QFile view(displayable); view.open(QIODevice::ReadOnly)) {
                plain = view.readAll();
            }
            // A file that plays frames is played by the pane from memory: its bytes
            // stay here until the worker has read its first frame.
            if (MayPlayFrames(plain))
                m_awaitedBytes = plain;
            auto held = std::make_shared<QByteArray>(std::move(plain));
            job.readBytes = [held] { return std::exchange(*held, QByteArray()); };
        }
    }
    // A JPEG gets a quick picture first (QuickPreview.h): at 100% and 200% the part
    // the pane shows from the top left corner, where a new image starts.
    job.wantsPreview = true;
    if (const double scale = ImageZoom::codeScale(target.zoomCode); scale > 0)
        job.previewVisible = (QSizeF(target.paneSize) / scale).toSize();
    m_showTicket = m_decoder->decodeForShow(std::move(job));
    m_showTarget = target;
    m_showTicketIsDetail = false;
    m_previewTicket = 0;
    m_awaitedFullSize = QSize();
}

void frmMain::ShowDecodeResult(const DecodedImage &result)
{
    if (!result.forShow || result.ticket != m_showTicket || result.path != m_shownSource)
        return;
    const bool previewOnShow = m_previewTicket == result.ticket;
    if (result.isPreview) {
        // A quick picture stands in for an image not on show yet, never for more
        // detail of one that is.
        if (m_showTicketIsDetail)
            return;
        IV->showPart(result.path, result.image, result.region, result.fullSize);
        if (!previewOnShow)
            IV->setZoomCode(m_zoomMode);
        if (IV->hasImage() && IV->shownFile() == result.path) {
            m_previewTicket = result.ticket;
            m_awaitedFullSize = result.fullSize;
        }
        return;
    }
    m_showTicket = 0;
    m_previewTicket = 0;
    if (m_showTicketIsDetail || (previewOnShow && !result.image.isNull())) {
        // The view stays where the preview, or the less detailed frame, had it.
        IV->showDetail(IV->shownFile(), result.image);
        DropPlainBytes(m_awaitedBytes);
        if (previewOnShow)
            emit imageOnShow(result.path);
        return;
    }
    if (result.isAnimated && !result.isProtected) {
        // A file that plays frames is played by the pane, which reads it itself.
        IV->showFile(result.path);
    } else if (result.isAnimated && !m_awaitedBytes.isEmpty()) {
        // A protected one's view file is gone: the pane plays it from its plain bytes.
        IV->showBytes(result.path, m_awaitedBytes);
    } else if (result.image.isNull() && result.tooLarge) {
        IV->showNotice(ViewFailureNotice(FailureReason::TooLargeToShow));
    } else {
        IV->showDecoded(result.path, result.image, result.fullSize);
    }
    DropPlainBytes(m_awaitedBytes);
    IV->setZoomCode(m_zoomMode);
    if (IV->hasImage())
        emit imageOnShow(result.path);
}

void frmMain::FetchDetail(const DecodeTarget &target)
{
    const QString path = m_shownSource;
    if (path.isEmpty() || !IV->hasImage())
        return;
    if (m_showTicket != 0
        && servesTarget(decodeSizeFor(m_awaitedFullSize, m_showTarget), m_awaitedFullSize, target)) {
        // The decode on its way serves this zoom too (a quick picture on show asks for
        // the whole image, which is coming): starting another would throw it away.
        // Only a new zoom or pane needs the neighbours planned again.
        if (target == m_showTarget)
            return;
    } else if (const std::optional<DecodedImageCache::Entry> kept = m_imageCache->find(
                   path, FileIdentity::of(path), target, m_keys.identityOf(ShownKey()))) {
        IV->showDetail(IV->shownFile(), kept->image);
    } else if (std::optional<DecodeJob> job = m_prefetcher->jobFor(
                   path, target, ShownKey().isEmpty() ? std::nullopt : std::optional<QString>(ShownKey()))) {
        const bool previewOnShow = m_showTicket != 0 && m_previewTicket == m_showTicket;
        m_showTicket = m_decoder->decodeForShow(std::move(*job));
        m_showTarget = target;
        m_showTicketIsDetail = true;
        // The image asked for comes with this decode now; the preview stands in till then.
        m_previewTicket = previewOnShow ? m_showTicket : 0;
        if (!previewOnShow)
            m_awaitedFullSize = QSize();
    }
    // The zoom or the pane changed: the neighbours are wanted at the new detail too.
    PlanAhead();
}

void frmMain::PaneCleared()
{
    // Nothing awaited comes on show after the pane was emptied (Esc, another folder
    // or file, a command): the decode for show is no longer wanted.
    if (m_showTicket != 0) {
        m_decoder->cancelShow();
        m_showTicket = 0;
    }
    m_previewTicket = 0;
    DropPlainBytes(m_awaitedBytes);
    CancelKeyCheck();
}

void frmMain::LoadFullDetail()
{
    const QString path = m_shownSource;
    const QImage held = IV->decodedImage();
    if (path.isEmpty() || held.isNull())
        return;
    // The pane's size as the image is turned; upright when not.
    const QSize full = IV->imageSize();
    if (held.size() == full || held.size() == full.transposed())
        return;
    const FileIdentity identity = FileIdentity::of(path);
    const QString key = ShownKey();
    if (const std::optional<DecodedImageCache::Entry> kept =
            m_imageCache->find(path, identity, {ImageDisplay::Zoom100, {}}, m_keys.identityOf(key))) {
        IV->showDetail(IV->shownFile(), kept->image);
        return;
    }
    QByteArray bytes;
    if (IsEncryptedFile(path)) {
        if (key.isEmpty())
            return;
        bytes = DecryptToMemory(path, key);
    } else {
        bytes = ReadRegularFile(path, EncodedImage::kLargestFileBytes);
    }
    EncodedImage encoded;
    if (encoded.loadBytes(std::move(bytes)))
        IV->showDetail(IV->shownFile(), encoded.decode());
}

void frmMain::PlanAhead()
{
    const int row = File1->currentRow();
    if (row < 0)
        return;
    QStringList listing;
    listing.reserve(File1->ListCount());
    for (int i = 0; i < File1->ListCount(); ++i)
        listing.append(ListedFilePath(File1->List(i)));
    if (listing != m_prefetcher->listing())
        m_prefetcher->setListing(listing);
    m_prefetcher->imageShown(row, m_travel, IV->nextImageTarget());
}

void frmMain::ForgetImage(const QString &path)
{
    if (path == m_shownSource)
        m_showTicket = 0;
    m_prefetcher->forget(path);
}

void frmMain::ForgetImages()
{
    m_showTicket = 0;
    m_prefetcher->clear();
}

void frmMain::ForgetProtectedImages()
{
    // Returns once no worker reads with a key of the session any more: the keys can
    // then be wiped.
    m_prefetcher->forgetProtected();
    // The pane is cleared with the session: nothing awaited comes on show after it.
    m_decoder->cancelShow();
    m_showTicket = 0;
    m_shownSource.clear();
    m_keys.clearShowingKey();
    CancelKeyCheck();
}
