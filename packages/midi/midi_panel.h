#pragma once

class QWidget;

namespace lattiscope {

class MidiPackage;

// The MIDI package's settings panel: whether MIDI could be reached, and the current ports.
QWidget* createMidiPanel(MidiPackage& midi, QWidget* parent);

} // namespace lattiscope
