/*
 * Checks that a PersistedSetting reads its value from a KeyValueStore through a codec, uses its
 * default when the stored text does not decode, writes the whole encoded value back on set and
 * update, and removes the key on clear. portsCodec supplies a decode and encode pair for a list of
 * ports. expectReads writes each text under one key and builds a fresh setting to read it. The
 * last test puts two stores on one directory to show that interleaved updates from both are all
 * kept.
 */
#include "packages/kit/PersistedSetting.h"

#include "core/services/KeyValueStore.h"

#include <QTemporaryDir>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace lattiscope;

namespace {

// A list of ports, as the WebSocket server package keeps them.
SettingCodec<std::vector<int64_t>> portsCodec() {
    // The decoder returns either the list or a reason. The first bad element ends decoding, so a
    // partly valid list gives no list at all: for "[8080, \"x\"]" it stops at the second item.
    return {[](const boost::json::value& json) -> std::variant<std::vector<int64_t>, QString> {
                if (!json.is_array()) return QString("expected a list of ports");
                std::vector<int64_t> ports;
                for (const auto& item : json.as_array()) {
                    // boost::json keeps a fractional number as a double, so a value like 80.5 is
                    // refused here as well as a string.
                    if (!item.is_int64()) return QString("a port is not a whole number");
                    ports.push_back(item.as_int64());
                }
                return ports;
            },
            [](const std::vector<int64_t>& ports) {
                // Ports are encoded as a JSON array in their list order, so a decode of the
                // encoded text gives back the same list.
                boost::json::array json;
                for (int64_t port : ports)
                    json.push_back(port);
                return boost::json::value(json);
            }};
}

} // namespace

// What each stored text reads as through the codec (the default when it is malformed).
template <typename T>
void expectReads(SettingCodec<T> codec, T fallback,
                 const std::vector<std::pair<const char*, T>>& cases) {
    // One store and one directory serve every case. A new setting is built after each write, so
    // each case reads the text just stored and not a value kept from an earlier case.
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    for (const auto& [stored, read] : cases) {
        SCOPED_TRACE(stored);
        store.set("setting", stored);
        PersistedSetting<T> setting(&store, "setting", fallback, codec);
        EXPECT_EQ(setting.value(), read);
    }
}

TEST(PersistedSetting, AMalformedStoredValueIsIgnoredAndTheDefaultUsed) {
    // The default {1} equals no valid case, so a fallback cannot pass for a decoded value.
    expectReads<std::vector<int64_t>>(portsCodec(), {1},
                                      {
                                          {"[8080, 9000]", {8080, 9000}},
                                          {"{\"port\": 8080}", {1}}, // wrong shape
                                          {"[8080, \"x\"]", {1}},    // wrong member
                                          {"[8080,", {1}},           // not JSON
                                      });
}

// The second setting is built on the same store, which shows that the change reached the store and
// was not only held in memory.
TEST(PersistedSetting, AChangeRewritesTheWholeValue) {
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    PersistedSetting<std::vector<int64_t>> ports(&store, "wsPorts", {}, portsCodec());
    ports.set({8080});
    // update changes the current value in place and persists the result, [8080] becoming
    // [8080,9000].
    ports.update([](std::vector<int64_t>& p) { p.push_back(9000); });
    EXPECT_EQ(store.get("wsPorts"), "[8080,9000]");
    PersistedSetting<std::vector<int64_t>> again(&store, "wsPorts", {}, portsCodec());
    EXPECT_EQ(again.value(), (std::vector<int64_t>{8080, 9000}));
}

// Clearing removes the key from the store and does not write a null, so a later read finds no
// stored text and gets the default.
TEST(PersistedSetting, ClearingRemovesTheKeyAndRestoresTheDefault) {
    QTemporaryDir dir;
    KeyValueStore store(dir.path());
    PersistedSetting<std::optional<QString>> address(&store, "GoXLR_WS", std::nullopt,
                                                     optionalTextCodec());
    address.set(QString("ws://127.0.0.1:14564/api/websocket"));
    // Optional text is stored as a JSON string, quotes included.
    EXPECT_EQ(store.get("GoXLR_WS"), "\"ws://127.0.0.1:14564/api/websocket\"");
    address.clear();
    EXPECT_EQ(address.value(), std::nullopt);
    EXPECT_EQ(store.get("GoXLR_WS"), std::nullopt);
}

// A port stored as the bare number an earlier version wrote ("8080") reads as it was.
TEST(PersistedSetting, AnOptionalPortReadsTheBareNumberAndIgnoresAnythingElse) {
    // The default here is nullopt, so a stored "null" and a text that fails to decode both read
    // the same. Only the bare integer gives a number, while a fraction, a quoted number and text
    // that is not JSON all fall back.
    expectReads<std::optional<int64_t>>(optionalWholeNumberCodec(), std::nullopt,
                                        {{"8080", 8080},
                                         {"null", std::nullopt},
                                         {"80.5", std::nullopt},
                                         {"\"8080\"", std::nullopt},
                                         {"port", std::nullopt}});
}

// Two programs on one store (a desktop and the runner each with its setting read at start):
// each changes its own member and neither loses the other's.
TEST(PersistedSetting, TwoProgramsChangingOneSettingKeepEachOthersChanges) {
    // Two stores on one directory act as two programs sharing the same file.
    QTemporaryDir dir;
    KeyValueStore desktopStore(dir.path()), runnerStore(dir.path());
    PersistedSetting<std::vector<QString>> desktop(&desktopStore, "addresses", {}, textListCodec());
    PersistedSetting<std::vector<QString>> runner(&runnerStore, "addresses", {}, textListCodec());
    auto add = [](const QString& item) {
        return [item](std::vector<QString>& list) { list.push_back(item); };
    };
    desktop.update(add("ws://a"));
    runner.update(add("ws://b"));
    desktop.update(add("ws://c"));
    const std::vector<QString> all{"ws://a", "ws://b", "ws://c"};
    EXPECT_EQ(desktop.value(), all);
    // A setting built fresh on desktop's store reads the same three entries.
    EXPECT_EQ(
        PersistedSetting<std::vector<QString>>(&desktopStore, "addresses", {}, textListCodec())
            .value(),
        all);
    // A third store opened afterwards shows the merged list as compact JSON.
    KeyValueStore reopened(dir.path());
    EXPECT_EQ(reopened.get("addresses"), QString(R"(["ws://a","ws://b","ws://c"])"));
}
