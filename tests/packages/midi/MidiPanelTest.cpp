/*
 * Checks the texts the MIDI editor panel shows as the package's MIDI access moves from requesting,
 * to denied, to granted. It uses an in-memory MIDI backend whose reachability the test switches.
 * The panel is built through the panel registry's factory for MidiPackage::kName. Each expectation
 * waits on the event loop for the package's access state before it reads the panel. The helper
 * gathers the texts of the panel's visible labels, buttons and list items.
 */
#include "EventLoop.h"
#include "MemoryMidiBackend.h"
#include "apps/common/EmbeddedHost.h"
#include "core/engine/Core.h"
#include "packages/midi/midi.h"
#include "packages/midi/midi_panel.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace lattiscope;
using namespace lattiscope::testing;

namespace {

// Texts come out as labels, then buttons, then list items, each group in findChildren order, so
// expected lists must follow that order. isVisibleTo judges visibility relative to the panel, so
// the panel never has to be shown on screen.
QStringList visibleTexts(QWidget& panel) {
    QStringList out;
    for (auto* label : panel.findChildren<QLabel*>())
        if (label->isVisibleTo(&panel)) out << label->text();
    for (auto* button : panel.findChildren<QPushButton*>())
        if (button->isVisibleTo(&panel)) out << button->text();
    for (auto* list : panel.findChildren<QListWidget*>())
        for (int i = 0; i < list->count(); ++i)
            if (list->isVisibleTo(&panel)) out << list->item(i)->text();
    return out;
}

} // namespace

// Without the system's MIDI the panel says so and offers to ask again; once MIDI can be
// reached, "Retry" shows the ports.
TEST(MidiPanel, DeniedAccessOffersRetryThenShowsThePorts) {
    auto backend = std::make_shared<MemoryMidiBackend>();
    backend->setUnreachable("no sequencer");
    backend->setPorts({{"Keys"}, {"Synth"}});
    EmbeddedHost host{{.midiBackend = backend}};
    Core core;
    auto& midi = static_cast<MidiPackage&>(
        core.registerPackage([&](Core&) { return createMidiPackage({.host = &host.bridge()}); }));
    editor::PanelRegistry panels;
    registerMidiPanel(panels);
    // The registry entry is a factory called with the package and a null parent. The widget has no
    // parent, so the unique_ptr is its only owner.
    std::unique_ptr<QWidget> panel((*panels.find(MidiPackage::kName))(midi, nullptr));
    EXPECT_EQ(visibleTexts(*panel), QStringList({"Requesting MIDI Access..."}));
    ASSERT_TRUE(waitFor([&] { return midi.accessState() == MidiPackage::AccessState::Denied; }));
    EXPECT_EQ(visibleTexts(*panel), QStringList({"MIDI Access Denied ", "Retry"}));

    // With the unreachable reason cleared, the next access attempt succeeds. The click on the
    // panel's only button, Retry, starts that attempt.
    backend->setUnreachable(std::nullopt);
    panel->findChild<QPushButton*>()->click();
    ASSERT_TRUE(waitFor([&] { return midi.accessState() == MidiPackage::AccessState::Granted; }));
    EXPECT_EQ(visibleTexts(*panel), QStringList({"Inputs", "Outputs", "Keys", "Synth"}));
}
