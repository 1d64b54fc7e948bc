#pragma once

#include "editor/canvas/ValueField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace lattiscope::editor {

// Holds one field editor and takes every key press and shortcut for itself, so typing in
// a field never triggers an editor shortcut.
class KeyContainer : public QWidget {
public:
    KeyContainer(QWidget* control, QWidget* parent = nullptr);
    QWidget* control() const { return control_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
};

class BoolEditor : public QCheckBox {
public:
    BoolEditor(bool value, WriteValue write);
};

// Writes on every keystroke.
class StringEditor : public QLineEdit {
public:
    StringEditor(const QString& value, WriteValue write);
};

// Digits only, with up and down buttons; a wheel notch steps it while it has focus.
class IntEditor : public QWidget {
public:
    IntEditor(int64_t value, WriteValue write);
    QLineEdit* lineEdit() const { return edit_; }
    void step(int64_t by);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();

    QLineEdit* edit_;
    int64_t start_;
    WriteValue write_;
};

// Written on Enter or when focus leaves, in its normal form.
class FloatEditor : public QLineEdit {
public:
    FloatEditor(double value, WriteValue write);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void commit();

    double current_;
    WriteValue write_;
};

class EnumEditor : public QComboBox {
public:
    EnumEditor(const EnumType& type, const Value& value, WriteValue write);
};

} // namespace lattiscope::editor
