/*
 * Runs the List Files and List Folders nodes through an embedded host against a fresh temporary
 * folder, checking that files and folders come back in separate outputs, that nothing found gives
 * empty lists, and that a missing path fails the node. Each test makes its entries with makeFile
 * and makeFolder, then names() adds a node, reads one output, deletes the node and sorts what it
 * got.
 */
#include "LogCapture.h"
#include "PackageHarness.h"
#include "apps/common/EmbeddedHost.h"
#include "packages/fs/fs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// The FS nodes through the real host, listing a real temporary folder.
struct FsNodesTest : PackageHarness {
    EmbeddedHost host;
    Package& fs = use(createFsPackage, {.host = &host.bridge()});
    QTemporaryDir folder;

    void makeFile(const QString& name) {
        // Opening for writing creates the file empty; it is closed when file leaves scope.
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void makeFolder(const QString& name) { ASSERT_TRUE(QDir(folder.path()).mkdir(name)); }

    // The names a node lists in the path, sorted (the system's order is its own); nothing
    // when the node failed.
    std::optional<QStringList> names(const QString& schema, const QString& output,
                                     const QString& path) {
        Node* node = add(schema);
        set(node, "path", path);
        Value listed = outputAfter({node}, node, output);
        graph.deleteNode(node->id());
        // An absent output means the node failed, reported as nullopt apart from an empty list.
        if (listed.isAbsent()) return std::nullopt;
        QStringList out;
        for (const Value& name : listed.toList()->items())
            out << name.toStringValue();
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(FsNodesTest, FilesAndFoldersAreListedApart) {
    makeFile("a.txt");
    makeFile("b.wav");
    makeFolder("sounds");
    makeFolder("clips");
    EXPECT_EQ(names("List Files", "files", folder.path()), QStringList({"a.txt", "b.wav"}));
    EXPECT_EQ(names("List Folders", "folders", folder.path()), QStringList({"clips", "sounds"}));
}

TEST_F(FsNodesTest, EmptyResultsAreEmptyLists) {
    EXPECT_EQ(names("List Files", "files", folder.path()), QStringList());
    makeFile("only.txt");
    EXPECT_EQ(names("List Folders", "folders", folder.path()), QStringList());
}

TEST_F(FsNodesTest, AMissingFolderFailsTheNodeWithTheHostsMessage) {
    LogCapture log;
    QString missing = folder.filePath("missing");
    EXPECT_EQ(names("List Files", "files", missing), std::nullopt);
    // The host's error text is logged once with the missing path.
    EXPECT_EQ(log.matching("cannot list " + missing).size(), 1) << log.all().toStdString();
}
