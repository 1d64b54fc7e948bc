#pragma once

#include "core/runs/RunPolicy.h"

#include <QWidget>
#include <functional>

namespace lattiscope {
class Node;
} // namespace lattiscope

namespace lattiscope::editor {

class DropDown;
class EditorContext;
class TextField;
class ValueEditorSlot;

// How an event node's runs start: its mode, the lane it shares, its cooldown and debounce,
// how many events its queue holds, and the output whose values each get the policy apart.
// Each change is an undo step.
class RunPolicyEditor : public QWidget {
public:
    RunPolicyEditor(EditorContext& context, int64_t graphId, int64_t nodeId,
                    QWidget* parent = nullptr);
    // Shows the node's policy as it stands.
    void refresh();

private:
    Node* node() const;
    // One undo step changing the node's policy as `edit` says, when it changes anything.
    void change(const std::function<void(RunPolicy&)>& edit);

    EditorContext& context_;
    int64_t graphId_, nodeId_;
    DropDown* mode_;
    TextField* lane_;
    ValueEditorSlot* cooldown_;
    ValueEditorSlot* debounce_;
    ValueEditorSlot* maxWaiting_;
    DropDown* key_;
    QStringList keyIds_; // the key choices' output ids, "" first (no key)
};

} // namespace lattiscope::editor
