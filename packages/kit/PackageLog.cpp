/*
 * Hands out one logging category per package id, made on the first request and kept in a static
 * map for the program's life.
 */
#include "packages/kit/PackageEnvironment.h"

#include <QByteArray>
#include <QMutex>
#include <map>
#include <memory>

namespace lattiscope {

const QLoggingCategory& packageLog(const char* id) {
    struct Entry {
        QByteArray name; // the category keeps a pointer to its name
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex mutex;
    static std::map<QByteArray, Entry> categories;
    // The mutex lets packages ask for their category from any thread.
    QMutexLocker lock(&mutex);
    // try_emplace adds an entry only for a new id, so asking for "obs" twice gives the same
    // "lattiscope.obs" category.
    auto [it, added] = categories.try_emplace(QByteArray(id));
    if (added) {
        it->second.name = "lattiscope." + QByteArray(id);
        // The category keeps a pointer to the name stored in the map entry, and std::map never
        // moves its entries.
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.constData());
    }
    return *it->second.category;
}

} // namespace lattiscope
