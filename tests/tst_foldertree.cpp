/*
 * Tests a folder tree widget that shows a QFileSystemModel through a QTreeView it holds as a
 * child: turning typed paths into folders, selecting a folder from code, choosing one with the
 * mouse or keyboard, and leaving hidden folders and files out. initTestCase builds one temporary
 * folder layout that every test shares, while init creates a fresh, shown widget for each test and
 * cleanup destroys it. QFileSystemModel fills in folder contents in the background, so checks on
 * listings and layout wait with QTRY_ until they hold. Programmatic selection must not emit
 * folderChosen, while a click or an arrow key must.
 */
#include "FolderTreeView.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

class TestFolderTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void locateFolder_data();
    void locateFolder();
    void selectFolderExpandsParentsWithoutChoosing();
    void selectFolderLeavesMissingPathAlone();
    void clickChoosesFolder();
    void keyboardChoosesFolder();
    void hiddenFoldersAndFilesAreLeftOut();

private:
    // Joins relative onto m_root as given, so path("a/b/") keeps its trailing slash for the tests
    // that need it.
    QString path(const QString &relative) const { return m_root + '/' + relative; }
    QTreeView *treeView() const { return m_tree->findChild<QTreeView *>(); }
    QFileSystemModel *model() const { return qobject_cast<QFileSystemModel *>(treeView()->model()); }
    QModelIndex indexOf(const QString &folder) const { return model()->index(folder); }
    // The names of the folders the tree lists under folder.
    QStringList listedUnder(const QString &folder) const;
    bool isInView(const QString &folder) const;

    QTemporaryDir m_tmp;
    QString m_root;
    std::unique_ptr<FolderTreeView> m_tree;
};

void TestFolderTree::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_root = QDir::cleanPath(m_tmp.path());
    QDir root(m_root);
    // The layout: a/b/c, a/b2, z and .hidden/inner, plus the empty files file.txt at the root and
    // a/picture.png; opening a QFile for writing creates each file.
    for (const char *folder : {"a/b/c", "a/b2", "z", ".hidden/inner"})
        QVERIFY(root.mkpath(folder));
    for (const char *file : {"file.txt", "a/picture.png"}) {
        QFile f(root.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

void TestFolderTree::init()
{
    m_tree = std::make_unique<FolderTreeView>();
    m_tree->resize(300, 200);
    m_tree->show();
    // Waiting for exposure gives the view real geometry, which visualRect and the clicks depend
    // on.
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
}

void TestFolderTree::cleanup()
{
    m_tree.reset();
}

// rowCount covers only the rows loaded so far, hence the callers' QTRY_ checks; sorting makes the
// result independent of row order.
QStringList TestFolderTree::listedUnder(const QString &folder) const
{
    QStringList names;
    const QModelIndex parent = indexOf(folder);
    for (int row = 0; row < model()->rowCount(parent); ++row)
        names << model()->index(row, 0, parent).data().toString();
    names.sort();
    return names;
}

bool TestFolderTree::isInView(const QString &folder) const
{
    // An item that is not laid out, e.g. under a collapsed parent, has an empty rect; otherwise it
    // counts as in view when its centre lies inside the viewport.
    const QRect item = treeView()->visualRect(indexOf(folder));
    return !item.isEmpty() && treeView()->viewport()->rect().contains(item.center());
}

void TestFolderTree::locateFolder_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("located"); // empty: not found

    QTest::newRow("folder") << path("a/b") << path("a/b");
    QTest::newRow("trailing separator") << path("a/b/") << path("a/b");
    QTest::newRow("dots and doubled separators") << path("a//b/../b2/.") << path("a/b2");
    // A relative path is taken from the working folder, which locateFolder() sets to m_root for
    // the call.
    QTest::newRow("relative to the working folder") << "a/b/c" << path("a/b/c");
    QTest::newRow("hidden folder") << path(".hidden") << path(".hidden");
    QTest::newRow("root") << "/" << "/";
    // A missing path, a file and empty input all give no result: only existing folders are
    // located.
    QTest::newRow("missing") << path("a/missing") << QString();
    QTest::newRow("file") << path("file.txt") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFolderTree::locateFolder()
{
    QFETCH(QString, given);
    QFETCH(QString, located);
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_root));
    const std::optional<QString> found = m_tree->locateFolder(given);
    // The working folder is restored right after the call, before any check that could end the
    // test early, so the change never reaches other tests.
    QDir::setCurrent(workingFolder);

    if (located.isEmpty()) {
        QVERIFY(!found.has_value());
    } else {
        QVERIFY(found.has_value());
        QCOMPARE(*found, located);
    }
}

void TestFolderTree::selectFolderExpandsParentsWithoutChoosing()
{
    QSignalSpy chosen(m_tree.get(), &FolderTree::folderChosen);
    // A fresh tree starts with the root selected.
    QCOMPARE(m_tree->selectedFolder(), QStringLiteral("/"));

    m_tree->selectFolder(path("a/b/c/"));
    QCOMPARE(m_tree->selectedFolder(), path("a/b/c"));

    // The parents stay expanded and the folder stays in view while they load.
    QTRY_COMPARE(listedUnder(path("a")), QStringList({"b", "b2"}));
    QTRY_VERIFY(isInView(path("a/b/c")));
    // Walks up from a/b via QFileInfo::path until "/", requiring each ancestor to be expanded,
    // while c itself stays collapsed.
    for (QString folder = path("a/b"); folder != "/"; folder = QFileInfo(folder).path())
        QVERIFY2(treeView()->isExpanded(indexOf(folder)), qPrintable(folder));
    QVERIFY(!treeView()->isExpanded(indexOf(path("a/b/c"))));
    QCOMPARE(m_tree->selectedFolder(), path("a/b/c"));
    // Selecting from code emits no folderChosen.
    QCOMPARE(chosen.count(), 0);
}

void TestFolderTree::selectFolderLeavesMissingPathAlone()
{
    m_tree->selectFolder(path("a"));
    // Neither a missing path nor a file moves the selection away from a.
    m_tree->selectFolder(path("a/missing"));
    m_tree->selectFolder(path("file.txt"));
    QCOMPARE(m_tree->selectedFolder(), path("a"));
}

void TestFolderTree::clickChoosesFolder()
{
    QSignalSpy chosen(m_tree.get(), &FolderTree::folderChosen);
    m_tree->selectFolder(path("a"));
    treeView()->expand(indexOf(path("a")));
    QTRY_COMPARE(listedUnder(path("a")), QStringList({"b", "b2"}));
    treeView()->scrollTo(indexOf(path("a/b2")));
    QTRY_VERIFY(isInView(path("a/b2")));

    const QRect item = treeView()->visualRect(indexOf(path("a/b2")));
    // visualRect is in viewport coordinates; mouseClick on the window handle takes window
    // coordinates, so the point is mapped to the widget first.
    const QPoint inWindow = treeView()->viewport()->mapTo(m_tree.get(), item.center());
    QTest::mouseClick(m_tree->windowHandle(), Qt::LeftButton, {}, inWindow);

    // One click emits folderChosen once, carrying the clicked folder's path.
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), path("a/b2"));
    QCOMPARE(m_tree->selectedFolder(), path("a/b2"));
}

void TestFolderTree::keyboardChoosesFolder()
{
    // The window must be active and the tree focused for keys sent to the window to reach it.
    m_tree->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_tree.get()));
    m_tree->setFocus();
    QSignalSpy chosen(m_tree.get(), &FolderTree::folderChosen);
    m_tree->selectFolder(path("a/b"));
    // Waits until a's children are loaded and a/b2 sits directly below the collapsed a/b, so
    // Key_Down lands on it.
    QTRY_COMPARE(treeView()->indexBelow(indexOf(path("a/b"))), indexOf(path("a/b2")));

    // Sent to the window, the keys reach the tree through the focus.
    QTest::keyClick(m_tree->windowHandle(), Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), path("a/b2"));
    QTest::keyClick(m_tree->windowHandle(), Qt::Key_Up);
    // Each arrow key emits folderChosen again, unlike selectFolder.
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(1).at(0).toString(), path("a/b"));
    QCOMPARE(m_tree->selectedFolder(), path("a/b"));
}

void TestFolderTree::hiddenFoldersAndFilesAreLeftOut()
{
    m_tree->selectFolder(m_root);
    treeView()->expand(indexOf(m_root));
    treeView()->expand(indexOf(path("a")));
    QTRY_COMPARE(listedUnder(m_root), QStringList({"a", "z"}));
    QTRY_COMPARE(listedUnder(path("a")), QStringList({"b", "b2"}));
    // Once a has nothing left to fetch no more rows can arrive, so the root listing checked next
    // is final: .hidden and file.txt stay out.
    QVERIFY(!model()->canFetchMore(indexOf(path("a"))));
    QCOMPARE(listedUnder(m_root), QStringList({"a", "z"}));
}

QTEST_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
