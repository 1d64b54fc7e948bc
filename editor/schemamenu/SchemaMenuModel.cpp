/*
 * Builds the flat list of items the schema menu shows. An optional leading entry comes first. Then
 * each package with matching schemas gets a group header, followed by its schemas when the group
 * is open. Packages are sorted by name once. With a suggestion pin, only schemas that have a
 * fitting pin are kept, each with the pin it would connect through. The constructor, setSearch and
 * toggleGroup all end in rebuild, which keeps the active index in range.
 */
#include "editor/schemamenu/SchemaMenuModel.h"

#include "core/engine/Core.h"
#include "core/graph/Pin.h"
#include "core/schemas/NodeSchema.h"
#include "core/schemas/Package.h"

#include <QCollator>
#include <algorithm>

namespace lattiscope::editor {

MenuSuggestion suggestionFor(const Pin& pin) {
    MenuSuggestion suggestion;
    suggestion.isOutput = !pin.isInput();
    // Lowercased so it compares with the summary variants "exec", "data" and "scope".
    suggestion.variant = pin.variant().toLower();
    if (auto* input = pinAs<DataInput>(&pin)) suggestion.type = summarizeType(input->type());
    if (auto* output = pinAs<DataOutput>(&pin)) suggestion.type = summarizeType(output->type());
    return suggestion;
}

bool schemaMatches(const QString& packageName, const QString& schemaName, const QString& search) {
    QString package = packageName.toLower(), schema = schemaName.toLower();
    const QStringList tokens = search.toLower().split(' ', Qt::SkipEmptyParts);
    for (const QString& token : tokens)
        if (!package.startsWith(token) && !schema.contains(token)) return false;
    return true;
}

SchemaMenuModel::SchemaMenuModel(const Core& core, std::optional<MenuSuggestion> suggestion)
    : suggestion_(std::move(suggestion)) {
    std::vector<const Package*> packages;
    for (const auto& package : core.packages())
        packages.push_back(package.get());
    QCollator collator;
    // Locale-aware order; the stable sort keeps the core's order among packages with equal names.
    std::stable_sort(packages.begin(), packages.end(), [&](const Package* a, const Package* b) {
        return collator.compare(a->name(), b->name()) < 0;
    });
    for (const Package* package : packages) {
        std::vector<Candidate> candidates;
        for (const auto& schema : package->schemas()) {
            if (!suggestion_) {
                candidates.push_back({schema.get(), std::nullopt});
            } else if (auto fitting = fits(*schema)) {
                candidates.push_back({schema.get(), *fitting});
            }
        }
        packages_.emplace_back(package, std::move(candidates));
    }
    rebuild();
}

// An empty outer optional means the schema does not fit. Otherwise the inner value is the pin the
// new node would connect through.
std::optional<std::optional<SummaryPin>> SchemaMenuModel::fits(const NodeSchema& schema) const {
    // Only schemas made as ordinary nodes (with a kind) are offered for a pin.
    if (!schema.kind) return std::nullopt;
    const MenuSuggestion& s = *suggestion_;
    // A data pin whose type cannot be summarised fits no schema.
    if (s.variant == "data" && !s.type) return std::nullopt;
    SchemaIOSummary summary = summarizeSchema(schema);
    // A dragged output needs an input on the new node, and a dragged input needs an output.
    const auto& searched = s.isOutput ? summary.inputs : summary.outputs;
    auto first = std::find_if(searched.begin(), searched.end(),
                              [&](const SummaryPin& pin) { return pin.variant == s.variant; });
    if (first == searched.end()) return std::nullopt;
    // Data pins in a summary always carry a type, because summarizePin drops those without one.
    if (s.variant == "data" && !summaryTypesCompatible(*first->type, *s.type)) return std::nullopt;
    return std::optional<SummaryPin>(*first);
}

bool SchemaMenuModel::groupsOpenByDefault() const {
    // Groups start open while a search or a suggestion narrows the list, and closed otherwise.
    return !search_.isEmpty() || suggestion_;
}

void SchemaMenuModel::setSearch(const QString& text) {
    bool defaultBefore = groupsOpenByDefault();
    search_ = text;
    // Whenever the default changes, every group returns to it.
    if (groupsOpenByDefault() != defaultBefore) groupOpen_.clear();
    // Item indices change with the search, so the old active index would point at a different
    // item.
    active_.reset();
    rebuild();
}

void SchemaMenuModel::toggleGroup(const Package* package) {
    auto it = groupOpen_.find(package);
    // An untoggled group counts as being in the default state, so the first toggle flips it away
    // from that default.
    bool open = it == groupOpen_.end() ? groupsOpenByDefault() : it->second;
    groupOpen_[package] = !open;
    rebuild();
}

void SchemaMenuModel::rebuild() {
    items_.clear();
    // The leading default item appears only when the search is empty and there is no suggestion.
    if (search_.isEmpty() && !suggestion_) items_.push_back({});
    for (const auto& [package, candidates] : packages_) {
        std::vector<const Candidate*> matching;
        for (const auto& candidate : candidates)
            if (schemaMatches(package->name(), candidate.schema->name, search_))
                matching.push_back(&candidate);
        // Packages with no matching schema get no header at all.
        if (matching.empty()) continue;
        auto it = groupOpen_.find(package);
        bool open = it == groupOpen_.end() ? groupsOpenByDefault() : it->second;
        // The header is listed even when closed, so the group can still be opened.
        items_.push_back({SchemaMenuItem::Kind::Group, package, nullptr, open, std::nullopt});
        if (!open) continue;
        for (const Candidate* candidate : matching)
            items_.push_back({SchemaMenuItem::Kind::Schema, package, candidate->schema, false,
                              candidate->fitting});
    }
    // For example, an active index of 7 is cleared when the new list has 5 items.
    if (active_ && *active_ >= items_.size()) active_.reset();
}

void SchemaMenuModel::next() {
    if (items_.empty()) return;
    // With 5 items, index 4 goes to 0. With no active item, the first one becomes active.
    active_ = active_ ? (*active_ + 1) % items_.size() : 0;
}

void SchemaMenuModel::previous() {
    if (items_.empty()) return;
    // From index 0, or with no active item, the last item becomes active.
    active_ = active_ && *active_ > 0 ? *active_ - 1 : items_.size() - 1;
}

} // namespace lattiscope::editor
