// The sentences the lock and unlock commands show: one file's outcome, and the
// summary of a folder job.

#include "LockOutcomeText.h"

#include <QTest>

// Both enums go into QTest data columns and QFETCH, which store values in a QVariant, so each must
// be declared as a metatype.
Q_DECLARE_METATYPE(FailureReason)
Q_DECLARE_METATYPE(LockAction)

namespace {

FileOutcome failed(FailureReason reason)
{
    return FileOutcome{reason, false};
}

const FileOutcome kDone{FailureReason::None, false};

} // namespace

class TestLockOutcomeText : public QObject
{
    Q_OBJECT

private slots:
    void oneFile_data();
    void oneFile();
    void everyReasonHasItsOwnWords();
    void folderSummary_data();
    void folderSummary();
};

void TestLockOutcomeText::oneFile_data()
{
    QTest::addColumn<LockAction>("action");
    QTest::addColumn<FailureReason>("reason");
    // Becomes the second field of the FileOutcome built in oneFile, the flag for a file whose
    // other names still hold the plain image.
    QTest::addColumn<bool>("otherNamesKeepPlain");
    QTest::addColumn<QString>("text");
    // Expected value of needsBox: every failure row and the locked-with-plain-links row expect
    // true; plain successes expect false.
    QTest::addColumn<bool>("box");

    const auto L = LockAction::Lock;
    const auto U = LockAction::Unlock;
    using R = FailureReason;
    QTest::newRow("locked") << L << R::None << false << "beach.jpg is locked." << false;
    QTest::newRow("unlocked") << U << R::None << false << "beach.jpg is unlocked." << false;
    // Only a lock with plain copies under other names earns the extra clause and a box; the
    // matching unlock row below reads just like a plain unlock.
    QTest::newRow("locked, other names keep the plain image")
        << L << R::None << true << "beach.jpg is locked, but its other names (hard links) still hold the plain image."
        << true;
    QTest::newRow("unlocked, other names") << U << R::None << true << "beach.jpg is unlocked." << false;
    QTest::newRow("already protected") << L << R::AlreadyProtected << false << "beach.jpg is already protected."
                                       << true;
    QTest::newRow("not protected") << U << R::NotProtected << false << "beach.jpg is not protected." << true;
    QTest::newRow("read-only") << L << R::ReadOnly << false << "beach.jpg could not be locked: the file is read-only."
                               << true;
    QTest::newRow("read-only, unlock") << U << R::ReadOnly << false
                                       << "beach.jpg could not be unlocked: the file is read-only." << true;
    QTest::newRow("disk full") << L << R::DiskFull << false << "beach.jpg could not be locked: the disk is full."
                               << true;
    QTest::newRow("folder") << L << R::FolderNotWritable << false
                            << "beach.jpg could not be locked: its folder does not allow changes." << true;
    QTest::newRow("key refused") << U << R::KeyRefused << false
                                 << "beach.jpg could not be unlocked: the privacy key does not open it." << true;
    QTest::newRow("changed") << L << R::ChangedMeanwhile << false
                             << "beach.jpg could not be locked: another program changed it while it was being locked."
                             << true;
    // Unlike the other failures, this sentence opens with "The name of" and puts the verb inside
    // the reason, so both actions are checked.
    QTest::newRow("name not text")
        << L << R::NameNotRepresentable << false
        << "The name of beach.jpg is not valid text: it cannot be shown or locked until it is renamed." << true;
    QTest::newRow("name not text, unlock")
        << U << R::NameNotRepresentable << false
        << "The name of beach.jpg is not valid text: it cannot be shown or unlocked until it is renamed." << true;
    QTest::newRow("gone") << U << R::NotFound << false
                          << "beach.jpg could not be unlocked: the file is not there any more." << true;
    QTest::newRow("other") << L << R::Other << false
                           << "beach.jpg could not be locked: the system reported an error." << true;
}

void TestLockOutcomeText::oneFile()
{
    QFETCH(LockAction, action);
    QFETCH(FailureReason, reason);
    QFETCH(bool, otherNamesKeepPlain);
    QFETCH(QString, text);
    QFETCH(bool, box);
    // The name is fixed as beach.jpg, so each row's text varies only with the action, the reason
    // and the links flag.
    const OutcomeNotice notice = FileOutcomeNotice(action, QStringLiteral("beach.jpg"),
                                                   FileOutcome{reason, otherNamesKeepPlain});
    QCOMPARE(notice.text, text);
    QCOMPARE(notice.needsBox, box);
}

void TestLockOutcomeText::everyReasonHasItsOwnWords()
{
    // A reason that fell through to the words of another would tell the person
    // something untrue.
    QHash<QString, int> seen;
    // Every integer from NotFound up to, but not including, Other is cast to a reason, so the
    // check covers that span only; Other is checked on its own after the loop.
    for (int r = int(FailureReason::NotFound); r < int(FailureReason::Other); ++r) {
        const QString words = ReasonText(FailureReason(r), LockAction::Lock);
        // The failure message is the repeated sentence itself, showing which wording two reasons
        // share.
        QVERIFY2(!seen.contains(words), qPrintable(words));
        seen.insert(words, r);
    }
    QVERIFY(!seen.contains(ReasonText(FailureReason::Other, LockAction::Lock)));
}

void TestLockOutcomeText::folderSummary_data()
{
    // Each file of the job as "reason" (None, AlreadyProtected, ReadOnly, ...) with
    // "+links" for a file whose other names keep the plain image.
    QTest::addColumn<LockAction>("action");
    // Number of files the job listed; it shows only in the "Cancelled after N of M files" opening,
    // while the counts come from the reasons added.
    QTest::addColumn<int>("listed");
    QTest::addColumn<QList<FailureReason>>("reasons");
    QTest::addColumn<int>("linked"); // index of the file with plain copies, -1 for none
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("subfolders"); // of the folder, which the job did not enter
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("box");

    using R = FailureReason;
    const auto L = LockAction::Lock;
    const auto U = LockAction::Unlock;
    // 18 successes plus 2 already protected make the 20 listed files, giving "Locked 18 files; 2
    // were already protected."
    QList<R> eighteenAndTwo(18, R::None);
    eighteenAndTwo << R::AlreadyProtected << R::AlreadyProtected;
    QTest::newRow("all went well") << L << 20 << eighteenAndTwo << -1 << false << 0
                                   << "Locked 18 files; 2 were already protected." << false;
    // With counts of one the words turn singular: "1 file" and "1 was".
    QTest::newRow("one of each") << L << 2 << QList<R>{R::None, R::AlreadyProtected} << -1 << false << 0
                                 << "Locked 1 file; 1 was already protected." << false;
    // A zero success count is still written out in the plural, and no clause appears for kinds
    // with no files.
    QTest::newRow("empty folder") << L << 0 << QList<R>{} << -1 << false << 0 << "Locked 0 files." << false;
    QTest::newRow("unlock, some not protected") << U << 3 << QList<R>{R::None, R::NotProtected, R::NotProtected}
                                                << -1 << false << 0 << "Unlocked 1 file; 2 were not protected." << false;
    // The already-protected file is only counted; the two failures are also named by index (f1,
    // f3) after a blank line, in the order they were added.
    QTest::newRow("failures named with reasons")
        << L << 4 << QList<R>{R::None, R::ReadOnly, R::AlreadyProtected, R::NameNotRepresentable} << -1 << false << 0
        << "Locked 1 file; 1 was already protected; 2 could not be locked.\n\n"
           "f1.jpg: the file is read-only.\n"
           "f3.jpg: its name is not valid text; it cannot be locked until it is renamed."
        << true;
    QTest::newRow("unlock, key refused") << U << 2 << QList<R>{R::KeyRefused, R::None} << -1 << false << 0
                                         << "Unlocked 1 file; 1 could not be unlocked.\n\n"
                                            "f0.jpg: the privacy key does not open it."
                                         << true;
    // No file failed, yet the note about f1's other names still needs a box.
    QTest::newRow("plain copies under other names")
        << L << 2 << QList<R>{R::None, R::None} << 1 << false << 0
        << "Locked 2 files.\n\nf1.jpg: locked, but its other names (hard links) still hold the plain image." << true;
    QList<R> thirteenFailures(13, R::DiskFull);
    QString firstTen;
    // Each listed line begins with its own newline, so adding one more before firstTen leaves the
    // blank line after the counts.
    for (int i = 0; i < 10; ++i)
        firstTen += QStringLiteral("\nf%1.jpg: the disk is full.").arg(i);
    // Of 13 failures, only f0 to f9 are named; the other 13 - 10 = 3 are given as "and 3 more."
    QTest::newRow("the first ten, then how many more")
        << L << 13 << thirteenFailures << -1 << false << 0
        << "Locked 0 files; 13 could not be locked.\n" + firstTen + "\nand 3 more." << true;
    // Stopped after 3 of 20 listed files with nothing failed: the cancel opening is added, yet no
    // box is needed.
    QTest::newRow("cancelled, nothing failed") << L << 20 << QList<R>{R::None, R::None, R::AlreadyProtected} << -1
                                               << true << 0
                                               << "Cancelled after 3 of 20 files. Locked 2 files; 1 was already "
                                                  "protected."
                                               << false;
    QTest::newRow("cancelled with a failure")
        << U << 5 << QList<R>{R::Unreadable} << -1 << true << 0
        << "Cancelled after 1 of 5 files. Unlocked 0 files; 1 could not be unlocked.\n\n"
           "f0.jpg: the file cannot be read."
        << true;
    // The subfolders it did not enter are told after the counts, in the note or the box.
    QTest::newRow("one subfolder not entered") << L << 2 << QList<R>{R::None, R::None} << -1 << false << 1
                                               << "Locked 2 files. 1 subfolder was not entered." << false;
    // The subfolder sentence follows the counts on the same line, before the blank line and the
    // named failures.
    QTest::newRow("subfolders not entered, with a failure")
        << U << 2 << QList<R>{R::KeyRefused, R::None} << -1 << false << 3
        << "Unlocked 1 file; 1 could not be unlocked. 3 subfolders were not entered.\n\n"
           "f0.jpg: the privacy key does not open it."
        << true;
    QTest::newRow("cancelled, subfolders not entered")
        << L << 20 << QList<R>{R::None} << -1 << true << 2
        << "Cancelled after 1 of 20 files. Locked 1 file. 2 subfolders were not entered." << false;
}

void TestLockOutcomeText::folderSummary()
{
    QFETCH(LockAction, action);
    QFETCH(int, listed);
    QFETCH(QList<FailureReason>, reasons);
    QFETCH(int, linked);
    QFETCH(bool, stopped);
    QFETCH(int, subfolders);
    QFETCH(QString, text);
    QFETCH(bool, box);

    // Subfolders are set before any file is added and setStopped after all of them, matching the
    // order of a running job.
    FolderJobSummary summary(action, listed);
    summary.setSubfoldersNotEntered(subfolders);
    for (int i = 0; i < reasons.size(); ++i)
        summary.add(QStringLiteral("f%1.jpg").arg(i), FileOutcome{reasons[i], i == linked});
    if (stopped)
        summary.setStopped();
    // processed counts the files added, not the listed total, so a stopped job reports fewer than
    // it listed.
    QCOMPARE(summary.processed(), reasons.size());
    // In every row hasProblems must agree with needsBox, so the two stay tied together.
    QCOMPARE(summary.hasProblems(), box);
    const OutcomeNotice notice = summary.notice();
    QCOMPARE(notice.text, text);
    QCOMPARE(notice.needsBox, box);
}

// Only text is compared, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLockOutcomeText)
#include "tst_lockoutcometext.moc"
