#pragma once

class QWidget;

namespace lattiscope {

class Package;

// The MIDI package's settings panel: whether MIDI could be reached, and the current ports.
QWidget* createMidiPanel(Package& package, QWidget* parent);

} // namespace lattiscope
