#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace lattiscope::editor {

// The pieces package settings panels are made of, so every panel looks and behaves alike.

// A read-only table of rows with these column titles; the last column may hold buttons.
QTableWidget* panelTable(const QStringList& columns);
// A button whose action runs after the click is over, while its panel exists: actions that
// rebuild the panel may delete the button that was clicked.
QPushButton* panelButton(QWidget* panel, const QString& text, std::function<void()> action);

// The colour in which panels say what failed.
inline constexpr const char* kFailureStyle = "color: #e57373;";
// Why something failed, in that colour, wrapped to the panel's width (a long reason must not
// widen the panel past its area) and selectable, to copy into a search.
QLabel* failureLabel(const QString& reason);

// "Remove": asks "Remove <what>?" first, and runs the removal after the click only when the
// user agrees. Every instance and account a panel lists goes through it.
QPushButton* removeButton(QWidget* panel, const QString& what, std::function<void()> remove,
                          const QString& text = "Remove");

// Why each of a panel's actions last failed, kept across the panel's rebuilds and shown next
// to the action's button until the action is tried again. Actions are named by the panel
// ("enable:<account>" …).
class ActionFailures {
public:
    void failed(const QString& action, const QString& why) { reasons_[action] = why; }
    void cleared(const QString& action) { reasons_.remove(action); }
    // The reason, in the failure colour, to put beside the action's button; nullptr while
    // the action has not failed.
    QLabel* note(const QString& action) const;

private:
    QHash<QString, QString> reasons_;
};

// Widgets side by side, the first one stretching.
QHBoxLayout* panelRow(std::initializer_list<QWidget*> widgets);

// A text field with a "Submit" button (Return submits too); an empty text is not submitted.
enum class FieldEcho { Shown, Masked }; // keys and tokens are masked
QHBoxLayout* submitRow(QWidget* owner, const QString& placeholder, FieldEcho echo,
                       std::function<void(const QString& text)> submit);

// A titled section of a settings panel whose body is built afresh after each change, on the
// loop's next turn: the change may come from a widget of the body being replaced.
class PanelSection : public QWidget {
public:
    PanelSection(const QString& title, QWidget* parent);
    void rebuildLater();

protected:
    // Fills the emptied body; subclasses call rebuild() once at the end of their constructor.
    virtual void build(QVBoxLayout* layout) = 0;
    void rebuild();
    QWidget* body() const { return body_; }

private:
    QWidget* body_;
};

} // namespace lattiscope::editor
