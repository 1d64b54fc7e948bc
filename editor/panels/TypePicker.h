#pragma once

#include "core/values/Type.h"
#include "editor/panels/PopupList.h"
#include "editor/panels/TypeReplace.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace lattiscope::editor {

class EditorContext;

// A type as nested chips. Clicking a chip (or Enter on it) opens the choices for that
// chip; the chosen type replaces the chip within the whole type, which goes to onChange.
class TypePicker : public QWidget {
public:
    explicit TypePicker(EditorContext& context, QWidget* parent = nullptr);

    // Rebuilds the chips when the type differs from the shown one.
    void setType(TypePtr type);
    // Opens the choices for the chip at `depth` (0 is the whole type).
    void openChoices(size_t depth);
    bool isOpenAt(size_t depth) const { return openDepth_ == depth; }

    std::function<void(TypePtr)> onChange;

private:
    std::vector<PopupEntry> choices(size_t depth);

    EditorContext& context_;
    TypePtr type_;
    QWidget* chips_ = nullptr;
    std::optional<size_t> openDepth_;
};

} // namespace lattiscope::editor
