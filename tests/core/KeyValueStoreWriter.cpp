// Child process for the store's crash test: writes rounds of self-checking values until it is
// killed, reporting each finished round on stdout.
#include "core/services/KeyValueStore.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    lattiscope::KeyValueStore store(QString::fromLocal8Bit(argv[1]));
    for (int round = 0;; ++round) {
        for (int key = 0; key < 20; ++key) {
            // "<round>:" then a filler whose length depends on the round, so a torn value
            // cannot pass the check.
            QString value =
                QString::number(round) + ":" + QString(1000 + round % 500, QChar('a' + key));
            store.set("key-" + QString::number(key), value);
        }
        std::printf("%d\n", round);
        std::fflush(stdout);
    }
}
