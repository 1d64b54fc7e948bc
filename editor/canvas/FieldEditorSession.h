#pragma once

#include "editor/canvas/CanvasEnvironment.h"
#include "editor/canvas/Suggestions.h"

#include <QGraphicsProxyWidget>
#include <QObject>
#include <QPointer>
#include <optional>

class QGraphicsScene;
class QListWidget;

namespace lattiscope::editor {

// The one real editor widget of a canvas, opened over a painted field while the user edits
// it and closed when it loses focus, so thousands of fields cost no widgets.
class FieldEditorSession : public QObject {
public:
    FieldEditorSession(CanvasEnvironment& env, QGraphicsScene& scene);
    ~FieldEditorSession() override;

    // Opens the editor over an input's field, whose rectangle is given in graph units.
    void begin(int64_t nodeId, const QString& inputId, FieldKind kind, const QRectF& rect);
    void end();
    bool isEditing() const { return proxy_ != nullptr; }
    std::optional<std::pair<int64_t, QString>> target() const;
    // Moves along with the field, or ends when the field is gone.
    void follow(std::optional<QRectF> rect);

    QWidget* editor() const;
    QListWidget* suggestionList() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpSuggestions(QWidget* control, const SuggestionsFn& source, const QRectF& rect);
    void showSuggestions();
    // The arrows walk the offered names and Enter takes the one marked; false for a key the
    // text gets.
    bool pickWithKey(int key);
    void choose(const QString& text);

    CanvasEnvironment& env_;
    QGraphicsScene& scene_;
    SuggestionCache cache_;
    QPointer<QGraphicsProxyWidget> proxy_, listProxy_;
    QListWidget* list_ = nullptr;
    int64_t nodeId_ = 0;
    QString inputId_;
    QStringList suggestions_;
    bool textChanged_ = false;
    bool ending_ = false;
};

} // namespace lattiscope::editor
